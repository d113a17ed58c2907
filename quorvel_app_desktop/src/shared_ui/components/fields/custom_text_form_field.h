#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QHBoxLayout;
class CustomHoverIconButton;
class CustomErrorFieldTooltip;

// Turns a text as typed into the text the field keeps (masks and filters).
using TextInputFormatter = std::function<QString(const QString&)>;

// A mask where '#' takes one digit and every other character is put in as it stands once the digits
// reach it ("##h:## min" turns "0830" into "08h:30 min"). Non-digits typed are dropped.
TextInputFormatter maskFormatter(const QString& mask);
// Keeps only the characters that match the filter.
TextInputFormatter filterFormatter(std::function<bool(QChar)> allow);

// A single- or multi-line field with validation shown as a warning marker (and optionally under the
// field), a password switch, a prefix icon and a change callback paced by a periodic tick.
class CustomTextFormField : public QWidget {
  Q_OBJECT
 public:
  enum class KeyboardType { text, number, multiline };
  struct Options {
    QString hint;
    QFont font;
    QColor textColor = Qt::white;
    QColor hintColor = QColor(0x82, 0x82, 0x82);
    std::optional<QString> prefixImage;
    QColor fillColor = QColor(0x28, 0x27, 0x27);
    QString initialText;  // what the caller's controller holds when the field is made
    std::vector<TextInputFormatter> inputFormatters;
    bool isPassword = false;
    KeyboardType keyboardType = KeyboardType::text;
    bool isTooltipError = true;
    bool isSearch = false;
    bool isRelativeWidth = false;
    // `width` is the widest the field grows to; it shrinks with its row instead of being fixed.
    bool shrinks = false;
    std::optional<int> maxLength;
    std::function<std::optional<QString>(const QString&)> validator;
    std::function<void(const QString&)> onChanged;
    int width = 500;
    int maxLines = 1;
    bool isEnable = true;
    // Taking the focus selects the text the field holds, so that typing replaces it.
    bool selectsOnFocus = false;
    std::optional<int> height;
    int callbackPeriodMs = 0;
    int prefixImageSize = 24;
    QMargins prefixPadding{10, 0, 10, 0};
    QMargins contentPadding{12, 18, 12, 9};
  };

  explicit CustomTextFormField(Options options, QWidget* parent = nullptr);
  ~CustomTextFormField() override;

  QString text() const;
  // The caller's change of the controller: validated as it stands, without typing.
  void setText(const QString& text);
  void setEnable(bool enable);

  bool isValidated() const { return isValidated_; }
  const QString& validateMessage() const { return validateMessage_; }
  bool isPasswordInvisible() const { return isPasswordInvisible_; }
  bool isTooltipError() const { return isTooltipError_; }
  bool showsMarker() const;
  QString errorLine() const;
  QLineEdit* lineEdit() const { return line_; }
  CustomHoverIconButton* passwordSwitch() const { return switch_; }
  // Runs the validator on the current text (a form's validate-all).
  bool validate();

  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void userChanged(const QString& raw);
  void runValidation(const QString& text);
  void tick();
  void refreshSuffix();
  int fieldWidth() const;
  void applyWidth();
  // A read-only line too narrow for its text shows it elided, whole in the tooltip.
  void fitReadOnlyText();

  Options o_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* multi_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QWidget* suffixHolder_ = nullptr;
  CustomHoverIconButton* switch_ = nullptr;
  QPointer<CustomErrorFieldTooltip> marker_;
  QLabel* errorLabel_ = nullptr;

  bool isPasswordInvisible_;
  bool hasChangedValue_ = false;
  bool hasTimerExpired_ = false;
  bool isValidated_ = true;
  bool isTooltipError_;
  QString currentValue_;
  QString validateMessage_;
  bool applying_ = false;
  QString elidedFrom_;  // the whole text while the line shows it elided
  bool started_ = false;
  QPointer<QWidget> sizedBy_;  // the window a relative width is taken from
  struct Timers;               // the pacing timer and the zero-period tick
  std::unique_ptr<Timers> timers_;
};

// The search box of the list pages: each change is reported at once.
class CustomSearchFormField : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString hint;
    QColor fillColor = QColor(0x28, 0x27, 0x27);
    std::function<void(const QString&)> onChanged;
    int iconSize = 16;
    QString initialText;
  };
  explicit CustomSearchFormField(Options options, QWidget* parent = nullptr);
  QLineEdit* lineEdit() const { return line_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Options o_;
  QLineEdit* line_;
};

// A field that proposes the caller's entries containing the typed text.
class CustomAutoCompleteBox : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QStringList options;
    int optionsWidth = 300;
    int height = 40;
    std::function<void(const QString&)> onSelected;
    std::function<void(const QString&)> onChanged;
    std::function<std::optional<QString>(const QString&)> validator;
    bool isEnable = true;
    QString initialText;
    QString hint;
  };
  explicit CustomAutoCompleteBox(Options options, QWidget* parent = nullptr);

  // The entries proposed for a typed text, in list order.
  static QStringList proposals(const QStringList& options, const QString& typed);
  QStringList currentProposals() const { return shown_; }
  void choose(const QString& entry);
  CustomTextFormField* field() const { return field_; }
  QWidget* popup() const { return popup_; }
  ~CustomAutoCompleteBox() override;

 protected:
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void propose(const QString& typed);
  void closePopup();

  Options o_;
  CustomTextFormField* field_;
  // A child of the window, so that it floats over the rows below: it goes with this box.
  QPointer<QWidget> popup_;
  QStringList shown_;
};
