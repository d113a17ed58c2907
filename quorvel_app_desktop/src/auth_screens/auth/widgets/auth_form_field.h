#pragma once

#include <QLabel>
class QLineEdit;
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Puts the typed digits and letters into a mask: 9 takes one digit, A one letter, any other character
// of the mask is inserted as it stands. Input that does not fit its slot is dropped; the text ends
// after the last filled slot.
QString applyInputMask(const QString& mask, const QString& typed);

class CustomTextFormField;

// A labelled text field of the sign-in pages (the shared text field under a label) with its rule, whose
// text shows as the field's validation marker.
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
    int width = 364;
  };
  explicit AuthFormField(Options options, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  void setLabel(const QString& label);
  void setRule(Rule rule) { options_.rule = std::move(rule); }
  void setMask(const QString& mask);
  QLineEdit* edit() const;
  CustomTextFormField* field() const { return field_; }
  // Runs the rule and shows its text; true when the text passes.
  bool validate();
  // The rule's text after the last check, "" when it passed.
  QString errorText() const;

 Q_SIGNALS:
  void submitted();

 private:
  Options options_;
  QLabel* label_;
  CustomTextFormField* field_;
};
