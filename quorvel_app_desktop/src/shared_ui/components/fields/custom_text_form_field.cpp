/*
 * Implements a form field with formatting, validation and delayed change reports, a plain search
 * box, and a field that proposes entries in a list. User edits in the form field pass through
 * userChanged, which formats and validates at once, while tick hands the latest value to onChanged
 * later. setText validates a non-empty text but reports nothing. applying_ marks changes the field
 * makes itself, and elidedFrom_ holds the whole text while a disabled field shows a shortened one.
 * The auto-complete box wraps a form field and keeps its list as a child of the window.
 */
#include "shared_ui/components/fields/custom_text_form_field.h"

#include "quorvel_async/scheduler.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/tooltips/custom_tooltip_overlay.h"
#include "shared_ui/helpers/icon_helper.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

// scan repeats for a field with a positive callback period; pendingTick is the single shot used
// when the period is zero or less. A field uses one or the other.
struct CustomTextFormField::Timers {
  quorvel::ScopedTimer scan;
  quorvel::ScopedTimer pendingTick;
};

// Rebuilds the text from its digits at each edit. With the mask "##/##", "123" becomes "12/3" and
// "12345" becomes "12/34", the surplus digit being dropped.
TextInputFormatter maskFormatter(const QString& mask) {
  return [mask](const QString& typed) {
    QString digits;
    for (QChar c : typed) {
      if (c.isDigit()) digits += c;
    }
    // Digits already placed by the mask's own literals are taken again only where they are '#'.
    QString out;
    int d = 0;
    for (QChar m : mask) {
      // Stopping before the next literal leaves "12" without a trailing slash, so deleting back
      // over the separator works.
      if (d >= digits.size()) break;
      if (m == '#')
        out += digits[d++];
      else
        out += m;
    }
    return out;
  };
}

// The filter sees the whole text, not just the last key, so unwanted characters in pasted text go
// as well.
TextInputFormatter filterFormatter(std::function<bool(QChar)> allow) {
  return [allow = std::move(allow)](const QString& typed) {
    QString out;
    for (QChar c : typed) {
      if (allow(c)) out += c;
    }
    return out;
  };
}

// A password field never uses the tooltip form of errors, because its suffix is taken by the
// visibility switch; its message appears in the line below. The editors, suffix holder and error
// label must exist before setEnable and runValidation are called at the end.
CustomTextFormField::CustomTextFormField(Options options, QWidget* parent)
    : QWidget(parent),
      o_(std::move(options)),
      isPasswordInvisible_(o_.isPassword),
      isTooltipError_(o_.isPassword ? false : o_.isTooltipError),
      timers_(std::make_unique<Timers>()) {
  setObjectName(QStringLiteral("customTextFormField"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("fieldBox"));
  // The box's fill and focus underline are painted from eventFilter.
  box->installEventFilter(this);
  row_ = new QHBoxLayout(box);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);

  if (o_.prefixImage || o_.isSearch) {
    auto* prefix = new QLabel(box);
    prefix->setObjectName(QStringLiteral("fieldPrefix"));
    prefix->setPixmap(
        IconHelper::build(o_.isSearch ? QStringLiteral("search") : *o_.prefixImage, 64, o_.prefixImageSize));
    prefix->setContentsMargins(o_.prefixPadding);
    if (!o_.isSearch) prefix->setStyleSheet(QStringLiteral("border-right: 1px solid rgba(255,255,255,51);"));
    row_->addWidget(prefix);
  }

  const bool multiline = o_.maxLines > 1 || o_.keyboardType == KeyboardType::multiline;
  const QMargins pad =
      isTooltipError_ ? (multiline ? QMargins(10, 16, 10, 16) : QMargins(10, 0, 10, 0)) : o_.contentPadding;
  const QString style = QStringLiteral("background: transparent; border: none; color: %1;")
                            .arg(o_.textColor.name(QColor::HexArgb));
  if (multiline) {
    multi_ = new QPlainTextEdit(box);
    multi_->setPlainText(o_.initialText);
    multi_->setPlaceholderText(o_.hint);
    multi_->setStyleSheet(style);
    multi_->setFont(o_.font);
    multi_->setContentsMargins(pad);
    // As low as a line where its caller gives it little height: the text scrolls inside.
    multi_->setMinimumHeight(24);
    multi_->installEventFilter(this);
    connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
      // setPlainText emits textChanged too, so the flag keeps changes made by the field itself
      // from counting as user edits.
      if (applying_) return;
      // A multi-line box has no length limit of its own: what goes past it is dropped.
      if (o_.maxLength && multi_->toPlainText().size() > *o_.maxLength) {
        applying_ = true;
        // Replacing the text resets the cursor, so its position is saved and capped first. With a
        // limit of 5, typing X after "ab" in "abcde" gives "abXcd" with the cursor still at 3: the
        // end is lost, not the typed letter.
        QTextCursor c = multi_->textCursor();
        const int pos = std::min(c.position(), *o_.maxLength);
        multi_->setPlainText(multi_->toPlainText().left(*o_.maxLength));
        c = multi_->textCursor();
        c.setPosition(pos);
        multi_->setTextCursor(c);
        applying_ = false;
      }
      userChanged(multi_->toPlainText());
    });
    row_->addWidget(multi_, 1);
  } else {
    line_ = new QLineEdit(box);
    line_->setText(o_.initialText);
    line_->setPlaceholderText(o_.hint);
    line_->setFrame(false);
    line_->setStyleSheet(style);
    line_->setFont(o_.font);
    line_->setTextMargins(pad);
    if (o_.maxLength) line_->setMaxLength(*o_.maxLength);
    if (o_.isPassword) line_->setEchoMode(QLineEdit::Password);
    if (o_.keyboardType == KeyboardType::number) line_->setInputMethodHints(Qt::ImhDigitsOnly);
    line_->installEventFilter(this);
    // textEdited reports the user's edits only; setText on the line does not trigger it.
    connect(line_, &QLineEdit::textEdited, this, [this](const QString& t) { userChanged(t); });
    row_->addWidget(line_, 1);
  }
  suffixHolder_ = new QWidget(box);
  auto* suffixRow = new QHBoxLayout(suffixHolder_);
  suffixRow->setContentsMargins(0, 0, 8, 0);
  row_->addWidget(suffixHolder_);
  column->addWidget(box, 1);

  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName(QStringLiteral("fieldError"));
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setStyleSheet(QStringLiteral("color: #FC0000; font-size: 12px;"));
  errorLabel_->setVisible(false);
  column->addWidget(errorLabel_);

  if (o_.isPassword) {
    switch_ = new CustomHoverIconButton(
        {.icon = QStringLiteral("viewPassword"),
         .onTap =
             [this] {
               isPasswordInvisible_ = !isPasswordInvisible_;
               if (line_) line_->setEchoMode(isPasswordInvisible_ ? QLineEdit::Password : QLineEdit::Normal);
               switch_->setIcon(isPasswordInvisible_ ? QStringLiteral("viewPassword")
                                                     : QStringLiteral("hidePassword"));
             },
         .size = 64,
         .forceSize = 20},
        suffixHolder_);
    switch_->setObjectName(QStringLiteral("passwordSwitch"));
    suffixRow->addWidget(switch_);
  }
  setEnable(o_.isEnable);
  // An empty start is not judged, so a fresh required field shows no error until text comes in or
  // validate() is called.
  if (!o_.initialText.isEmpty()) runValidation(o_.initialText);
  // A single line defaults to 65 px, plus 18 px for the message when errors stand below: 83 px in
  // all. A multi-line field without a height stays free to grow.
  const int h = o_.height.value_or(multiline ? 0 : 65);
  if (h > 0) setFixedHeight(isTooltipError_ ? h : h + 18);
  if (h > 0 && !isTooltipError_) {
    // The room of the message below stays empty while there is none; the box keeps its own height.
    box->setFixedHeight(h);
    column->addStretch(1);
  }
  applyWidth();
}

// A field that does not shrink has exactly fieldWidth(); one that shrinks takes that as its upper
// limit and follows its parent below it.
void CustomTextFormField::applyWidth() {
  if (!o_.shrinks) {
    setFixedWidth(fieldWidth());
    return;
  }
  setMinimumWidth(0);
  setMaximumWidth(fieldWidth());
  setSizePolicy(QSizePolicy::Expanding, sizePolicy().verticalPolicy());
}

// Shortens the text of a disabled line to its room and restores the whole text once the field is
// enabled. A null elidedFrom_ means the line already holds the whole text; otherwise measuring
// starts from elidedFrom_, so repeated fitting never shortens an already shortened text.
void CustomTextFormField::fitReadOnlyText() {
  if (!line_ || applying_) return;
  const QString whole = elidedFrom_.isNull() ? line_->text() : elidedFrom_;
  QString shown = whole;
  if (!o_.isEnable && !o_.isPassword) {
    const QMargins m = line_->textMargins();
    // A 200 px wide line with side margins of 10 px leaves 200 - 20 - 4 = 176 px.
    const int room = line_->contentsRect().width() - m.left() - m.right() - 4;
    shown = line_->fontMetrics().elidedText(whole, Qt::ElideRight, std::max(0, room));
  }
  const bool elided = shown != whole;
  elidedFrom_ = elided ? whole : QString();
  setToolTip(elided ? whole : QString());
  if (line_->text() != shown) {
    applying_ = true;
    line_->setText(shown);
    applying_ = false;
  }
}

// Defined here because the unique_ptr can delete Timers only where that type is complete.
CustomTextFormField::~CustomTextFormField() = default;

// A relative field takes 15 % of its window: 150 px in one 1000 px wide. While it has no window
// but itself, o_.width stands in for the window's width.
int CustomTextFormField::fieldWidth() const {
  if (o_.isRelativeWidth) {
    const QWidget* w = window();
    return static_cast<int>((w && w != this ? w->width() : o_.width) * 0.15);
  }
  return o_.width;
}

QSize CustomTextFormField::sizeHint() const { return {fieldWidth(), o_.height.value_or(65)}; }

QString CustomTextFormField::text() const {
  if (multi_) return multi_->toPlainText();
  return elidedFrom_.isNull() ? line_->text() : elidedFrom_;
}

void CustomTextFormField::setText(const QString& text) {
  applying_ = true;
  if (multi_)
    multi_->setPlainText(text);
  else
    line_->setText(text);
  // The flag and the old elided text are cleared before fitting: with the flag set fitReadOnlyText
  // returns at once, and with the old text it would put that back.
  applying_ = false;
  elidedFrom_ = QString();
  fitReadOnlyText();
  if (!text.isEmpty()) runValidation(text);
}

// A line is disabled, while a multi-line box becomes read-only and can still be scrolled. Fitting
// runs in both directions, to shorten or to restore the text.
void CustomTextFormField::setEnable(bool enable) {
  o_.isEnable = enable;
  if (line_) line_->setEnabled(enable);
  if (multi_) multi_->setReadOnly(!enable);
  fitReadOnlyText();
  update();
}

void CustomTextFormField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (o_.isRelativeWidth) {
    // The width follows the window: watched for resizes (the window may differ after a move).
    QWidget* w = window();
    if (w != this && w != sizedBy_) {
      if (sizedBy_) sizedBy_->removeEventFilter(this);
      sizedBy_ = w;
      w->installEventFilter(this);
    }
    applyWidth();
  }
  // A field can be shown many times, but its periodic timer is started once.
  if (started_) return;
  started_ = true;
  if (o_.callbackPeriodMs > 0) {
    timers_->scan = quorvel::Scheduler::instance().periodic(o_.callbackPeriodMs, [this] { tick(); });
  }
}

void CustomTextFormField::userChanged(const QString& raw) {
  QString value = raw;
  if (line_ && !o_.inputFormatters.empty()) {
    // Formatters run in their listed order, each on the result of the one before. They apply to
    // single-line fields.
    for (const auto& f : o_.inputFormatters) value = f(value);
    if (value != raw) {
      applying_ = true;
      line_->setText(value);
      applying_ = false;
    }
  }
  currentValue_ = value;
  hasChangedValue_ = true;
  hasTimerExpired_ = false;
  runValidation(value);
  // Several edits before the next turn of the event loop share one pending tick, so onChanged gets
  // just the last value.
  if (o_.callbackPeriodMs <= 0 && !timers_->pendingTick.isActive()) {
    // A zero period: the tick follows at the next turn of the event loop.
    timers_->pendingTick = quorvel::Scheduler::instance().singleShot(0, [this] { tick(); });
  }
}

// Reports at most one change per tick: "a", "ab" and "abc" typed within one period give a single
// call with "abc". The flags are cleared before the callback, so an edit arriving during it is
// kept for the next tick.
void CustomTextFormField::tick() {
  hasTimerExpired_ = true;
  if (hasChangedValue_ && hasTimerExpired_) {
    hasChangedValue_ = false;
    hasTimerExpired_ = false;
    if (o_.onChanged) o_.onChanged(currentValue_);
  }
}

// The validator answers with a message for a fault and with no value for a valid text; without a
// validator any text is valid. The result is shown at once through refreshSuffix.
void CustomTextFormField::runValidation(const QString& text) {
  if (!o_.validator) {
    isValidated_ = true;
    validateMessage_.clear();
  } else {
    const auto message = o_.validator(text);
    isValidated_ = !message.has_value();
    validateMessage_ = message.value_or(QString());
  }
  refreshSuffix();
}

bool CustomTextFormField::validate() {
  // text() returns the whole text even while the line shows a shortened one, so the ellipsis is
  // never validated.
  runValidation(text());
  return isValidated_;
}

bool CustomTextFormField::showsMarker() const { return marker_ != nullptr; }

QString CustomTextFormField::errorLine() const {
  // isVisibleTo ignores whether the window is on screen, so the answer is also right before the
  // field is first shown.
  return errorLabel_->isVisibleTo(this) ? errorLabel_->text() : QString();
}

void CustomTextFormField::refreshSuffix() {
  errorLabel_->setText(validateMessage_);
  errorLabel_->setVisible(!isTooltipError_ && !isValidated_);
  // A password field carries its switch in the suffix, never the marker.
  if (o_.isPassword) return;
  // The marker is rebuilt at each validation to carry the current message. deleteLater acts only
  // later, so the old one is hidden first to free its place.
  if (marker_) {
    marker_->hide();
    marker_->deleteLater();
    marker_ = nullptr;
  }
  if (!isValidated_) {
    marker_ = new CustomErrorFieldTooltip(validateMessage_, suffixHolder_);
    suffixHolder_->layout()->addWidget(marker_);
  }
}

bool CustomTextFormField::eventFilter(QObject* watched, QEvent* event) {
  // The window, both kinds of editor and the box send their events here. Returning false lets an
  // event go on to its receiver.
  if (watched == sizedBy_ && event->type() == QEvent::Resize) {
    applyWidth();
    return false;
  }
  if (watched == line_ && event->type() == QEvent::Resize) {
    // The room for a shortened text depends on the editor's width, so it is fitted again at each
    // resize.
    fitReadOnlyText();
    return false;
  }
  if (watched == line_ && event->type() == QEvent::FocusIn && o_.selectsOnFocus) {
    // After the press that gave the focus has placed the cursor.
    QMetaObject::invokeMethod(line_, &QLineEdit::selectAll, Qt::QueuedConnection);
    return false;
  }
  if ((watched == line_ || watched == multi_) &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // The underline runs along the whole box, below the editor's own rect: the box repaints it.
    static_cast<QWidget*>(watched)->parentWidget()->update();
  }
  // The filter runs before the box handles its own paint event, and the editor and icons are child
  // widgets drawn above this fill.
  if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("fieldBox")) {
    auto* box = static_cast<QWidget*>(watched);
    QPainter p(box);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(box->rect()), 4, 4);
    p.fillPath(path, o_.fillColor);
    const bool focused = (line_ && line_->hasFocus()) || (multi_ && multi_->hasFocus());
    if (focused) p.fillRect(QRect(0, box->height() - 1, box->width(), 1), QColor(0xF6, 0x8B, 0x51));
    return false;
  }
  return QWidget::eventFilter(watched, event);
}

// Left empty because the drawing is done on the box, which leaves the message line below without a
// background.
void CustomTextFormField::paintEvent(QPaintEvent*) {}

CustomSearchFormField::CustomSearchFormField(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)) {
  setObjectName(QStringLiteral("customSearchFormField"));
  setFixedHeight(40);
  setMaximumWidth(400);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  auto* icon = new QLabel(this);
  icon->setPixmap(IconHelper::build(QStringLiteral("search"), 64, o_.iconSize));
  row->addWidget(icon);
  line_ = new QLineEdit(this);
  line_->setFrame(false);
  line_->setText(o_.initialText);
  line_->setPlaceholderText(o_.hint);
  line_->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
  line_->setStyleSheet(QStringLiteral("background: transparent; color: white; border: none;"));
  // textChanged also fires for changes made by code. The initial text was set before this
  // connection and is not reported; later changes are passed on at once, without a timer.
  connect(line_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (o_.onChanged) o_.onChanged(t);
  });
  row->addWidget(line_, 1);
}

void CustomSearchFormField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 4, 4);
  p.fillPath(path, o_.fillColor);
}

QStringList CustomAutoCompleteBox::proposals(const QStringList& options, const QString& typed) {
  // Stored names keep the case they were typed in, so both sides are compared alike.
  const QString needle = typed.trimmed();
  QStringList out;
  for (const QString& o : options) {
    // An empty text matches every option, and the order of the options is kept. With "Factory" and
    // "Office", " fac " proposes "Factory".
    if (o.contains(needle, Qt::CaseInsensitive)) out << o;
  }
  return out;
}

CustomAutoCompleteBox::CustomAutoCompleteBox(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)) {
  setObjectName(QStringLiteral("customAutoCompleteBox"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  field_ = new CustomTextFormField({.hint = o_.hint,
                                    .initialText = o_.initialText,
                                    .shrinks = true,  // as wide as its parent allows
                                    .validator = o_.validator,
                                    .onChanged = o_.onChanged,
                                    .width = o_.optionsWidth,
                                    .isEnable = o_.isEnable,
                                    .height = o_.height},
                                   this);
  l->addWidget(field_);
  // The filter installed last is asked first, so this one sees Escape before the field's own
  // filter and the line.
  field_->lineEdit()->installEventFilter(this);
  connect(field_->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) { propose(t); });
}

// The list belongs to the window, not to this box, so it has to be deleted here. The filter goes
// first, so that events of the line during teardown no longer reach this object.
CustomAutoCompleteBox::~CustomAutoCompleteBox() {
  field_->lineEdit()->removeEventFilter(this);
  delete popup_;
}

void CustomAutoCompleteBox::closePopup() {
  if (popup_) popup_->hide();
}

void CustomAutoCompleteBox::hideEvent(QHideEvent* event) {
  // As a child of the window the list would stay on screen when the box is hidden, for example on
  // a page change.
  closePopup();
  QWidget::hideEvent(event);
}

bool CustomAutoCompleteBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_->lineEdit()) {
    const bool open = popup_ && popup_->isVisible();
    switch (event->type()) {
      case QEvent::FocusOut:
        closePopup();
        break;
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress:
        // Escape closes the open list only, not the dialog the field sits in.
        if (open && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          // Accepting the ShortcutOverride makes Qt deliver Escape as a key press instead of a
          // shortcut. The list closes only at that key press: closed earlier, it would no longer
          // count as open and the press would go on to the dialog.
          event->accept();
          if (event->type() == QEvent::KeyPress) closePopup();
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CustomAutoCompleteBox::propose(const QString& typed) {
  shown_ = proposals(o_.options, typed);
  // A text set by code in a field without focus updates shown_ but opens no list.
  if (!field_->lineEdit()->hasFocus() && !field_->lineEdit()->isModified()) return;
  if (!popup_) {
    auto* list = new QListWidget(window());
    list->setObjectName(QStringLiteral("autoCompleteOptions"));
    // A press on an entry leaves the focus in the field, so the field keeps its list until the choice.
    list->setFocusPolicy(Qt::NoFocus);
    list->setStyleSheet(
        QStringLiteral("QListWidget { background: #282727; color: white; border: none; } QListWidget::item { "
                       "height: 35px; }"));
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(item->text()); });
    popup_ = list;
  }
  auto* list = static_cast<QListWidget*>(popup_.data());
  list->clear();
  list->addItems(shown_);
  // The list's parent is the window, so the box's lower left corner is converted to window
  // coordinates.
  list->setGeometry(QRect(mapTo(window(), QPoint(0, height())), QSize(o_.optionsWidth, 145)));
  list->setVisible(!shown_.isEmpty());
  list->raise();
}

void CustomAutoCompleteBox::choose(const QString& entry) {
  // Setting the text runs propose, which fills the list again and, with the focus in the field,
  // shows it; hiding must therefore come after. The field's onChanged is not called for a choice,
  // so onSelected is its only report.
  field_->setText(entry);
  if (popup_) popup_->hide();
  if (o_.onSelected) o_.onSelected(entry);
}
