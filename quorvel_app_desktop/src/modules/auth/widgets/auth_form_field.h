#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Puts the typed digits and letters into a mask: 9 takes one digit, A one letter, any other character
// of the mask is inserted as it stands. Input that does not fit its slot is dropped; the text ends
// after the last filled slot.
QString applyInputMask(const QString& mask, const QString& typed);

// A labelled line of input of the sign-in pages with its rule; the rule's text shows below the line and
// as its tooltip.
class AuthFormField : public QWidget {
  Q_OBJECT
 public:
  using Rule = std::function<std::optional<QString>(const QString&)>;
  struct Options {
    QString label;
    QString icon;
    bool hidden = false;
    int maxLength = 0;  // 0: no limit
    QString mask;       // empty: no mask
    Rule rule;
  };
  explicit AuthFormField(Options options, QWidget* parent = nullptr);

  QString text() const { return edit_->text(); }
  void setText(const QString& text);
  void setLabel(const QString& label);
  void setRule(Rule rule) { options_.rule = std::move(rule); }
  void setMask(const QString& mask);
  QLineEdit* edit() const { return edit_; }
  // Runs the rule and shows its text; true when the text passes.
  bool validate();
  QString errorText() const { return error_->text(); }

 Q_SIGNALS:
  void submitted();

 private:
  void onEdited(const QString& text);

  Options options_;
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* error_;
};
