/*
 * Shows notification records as 400 px wide cards in a scrolling stack. buildContent() makes one
 * AlertCard for each entry, and a card fixes its own height from its texts while it is
 * constructed, which lets buildContent() add up the heights and size the scroll area at once.
 * placement() gives the rectangle in the window from a size hint under the same 450 px limit, so
 * the two limits have to change together. A card's close button hands its record to
 * handleRemoveNotification().
 */
#include "shared_ui/components/overlays/custom_app_alert_modal.h"

#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/styles/app_colors.h"
#include "zorp_exception/core/zorp_exception_helper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A label that elides instead of growing (a text too long fades out).
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
    // Plain text is chosen before the text is set, so that characters such as angle brackets show
    // as they are and are not read as rich text.
    setTextFormat(Qt::PlainText);
    setText(full_);
    setToolTip(QString());
  }
  // A minimum width of 0 lets the layout make the label narrower than its text.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    // Elides from full_ and not from text(), which may already be shortened, so the words come
    // back when the label widens.
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
  }

 private:
  QString full_;
};

// A wrapped text that breaks inside a word where the word alone is wider than the line, so that no part
// of a long unbroken text (a path, a code) is cut at the card's edge.
class AnywhereWrapLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // Counts what lines() gives for the width inside the margins, just as paintEvent() does, so the
  // reserved height and the drawn text agree. Four lines at a spacing of 17 px, without margins,
  // need 68 px.
  int heightForWidth(int width) const override {
    const QMargins m = contentsMargins();
    return static_cast<int>(lines(width - m.left() - m.right()).size()) * fontMetrics().lineSpacing() +
           m.top() + m.bottom();
  }
  // Splits at the line feeds first, then lets QTextLayout break each paragraph. If ten letters fit
  // the width, an unbroken word of fifteen gives a line of ten and a line of five.
  QStringList lines(int width) const {
    QStringList out;
    const QString all = text();
    for (const QString& paragraph : all.split(QLatin1Char('\n'))) {
      QTextLayout layout(paragraph, font());
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it is set before the line's range is
        // read and before the next createLine(), which goes on where this line ends. The limit of
        // 1 keeps the width positive when the margins use up the label.
        line.setLineWidth(std::max(1, width));
        out << paragraph.mid(line.textStart(), line.textLength()).trimmed();
      }
      layout.endLayout();
      if (paragraph.isEmpty()) out << QString();
    }
    return out;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QRect box = contentsRect();
    int y = box.top();
    for (const QString& line : lines(box.width())) {
      p.drawText(QRect(box.left(), y, box.width(), fontMetrics().lineSpacing()),
                 Qt::AlignLeft | Qt::AlignVCenter, line);
      y += fontMetrics().lineSpacing();
    }
  }
};

// Its size is final once the constructor ends, so changing a text later would mean working out the
// height again.
class AlertCard : public QWidget {
 public:
  // Beside this column, the margins, icon and gap take 20 px each, which leaves 400 - 4 * 20 - 280
  // = 40 px for the close button.
  static constexpr int kTextWidth = 280;
  AlertCard(const ResponseStatusModel& record, const QString& detail, std::function<void()> onClose,
            QWidget* parent)
      : QWidget(parent) {
    setObjectName(QStringLiteral("alertCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(0);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconHelper::build(CustomAppAlertModal::statusIcon(record.status), 64, 20));
    icon->setFixedSize(20, 20);
    row->addWidget(icon);
    row->addSpacing(20);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new ElidedLabel(ZorpExceptionHelper::responseStatusEnumToString(record.status), this);
    title->setObjectName(QStringLiteral("alertTitle"));
    QFont f = title->font();
    f.setPixelSize(14);
    const bool ok = record.status == ResponseStatusEnum::success;
    f.setWeight(ok ? QFont::Normal : QFont::DemiBold);
    title->setFont(f);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, ok ? AppColors::success : AppColors::failure);
    title->setPalette(pal);
    title->setMaximumWidth(kTextWidth);
    column->addWidget(title);
    // Read after the font is set, since the hint depends on it.
    int textHeight = title->sizeHint().height();
    // The reason of a failure is read whole: it wraps, and the card grows past its 80 px for it. So is
    // the detail a success is given to tell (where a file went); its own message is no text for the user
    // (often a service's English words), so a success without a detail shows its title alone.
    const bool failed = record.status == ResponseStatusEnum::failed;
    // A warning or an info gets an empty text here and so shows its title alone.
    const QString text = failed ? ZorpExceptionHelper::getMessage(record) : ok ? detail : QString();
    if (failed || !text.isEmpty()) {
      auto* message = new AnywhereWrapLabel(this);
      message->setTextFormat(Qt::PlainText);
      message->setWordWrap(true);
      message->setText(text);
      message->setObjectName(failed ? QStringLiteral("alertMessage") : QStringLiteral("alertDetail"));
      QFont mf = message->font();
      mf.setPixelSize(14);
      mf.setWeight(QFont::Light);
      message->setFont(mf);
      QPalette mp = message->palette();
      mp.setColor(QPalette::WindowText, AppColors::textGrey);
      message->setPalette(mp);
      message->setFixedWidth(kTextWidth);
      column->addWidget(message);
      // The gap counts only when there is a second text. The height is asked for after setFont(),
      // because the line breaks and the line spacing follow the font.
      textHeight += column->spacing() + message->heightForWidth(kTextWidth);
    }
    // The 40 is the top and bottom margin together. Texts of 36 px give 76, raised to 80; texts of
    // 100 px give a card of 140.
    setFixedSize(400, std::max(80, textHeight + 40));
    row->addLayout(column, 1);
    auto* close = new CustomHoverIconButton({.icon = QStringLiteral("close"),
                                             .onTap = std::move(onClose),
                                             .size = 10,
                                             .iconPadding = QMargins(4, 4, 4, 4)},
                                            this);
    close->setObjectName(QStringLiteral("alertClose"));
    row->addWidget(close, 0, Qt::AlignTop);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect(), 4, 4);
    p.fillPath(path, AppColors::panel);
  }
};

}  // namespace

CustomAppAlertModal::CustomAppAlertModal(AppWrapCubit& cubit, QWidget* parent)
    : NotificationOverlayHost(cubit, parent) {
  setObjectName(QStringLiteral("customAppAlertModal"));
  // Called from this body because virtual calls made in the base constructor would not reach the
  // overrides of this class.
  start();
}

QString CustomAppAlertModal::statusIcon(ResponseStatusEnum status) {
  switch (status) {
    case ResponseStatusEnum::success:
      return QStringLiteral("successGreen");
    case ResponseStatusEnum::failed:
      return QStringLiteral("errorRed");
    case ResponseStatusEnum::warning:
      return QStringLiteral("warningGrey");
    case ResponseStatusEnum::info:
      return QStringLiteral("infoCut");
  }
  // Reached only by a value outside the four enumerators, which then gets the info icon.
  return QStringLiteral("infoCut");
}

QWidget* CustomAppAlertModal::buildContent(const std::vector<Entry>& entries) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // Starts one gap below zero because the loop adds a gap after each card, the last included: two
  // cards of 80 px give -8 + 88 + 88 = 168.
  int h = -layout->spacing();
  for (const Entry& e : entries) {
    // The callback captures its own copy of this handle, so it does not rely on the entries after
    // this call returns.
    SharedResponse record = e.record;
    auto* card = new AlertCard(
        *record, e.data.detail, [this, record] { handleRemoveNotification(record); }, column);
    layout->addWidget(card);
    h += card->height() + layout->spacing();
  }
  QScrollArea* scroll = transparentScrollArea(QStringLiteral("alertList"), column);
  scroll->setFixedHeight(std::min(450, h));
  return scroll;
}

framework::OverlayPlacement CustomAppAlertModal::placement() const {
  return [](const QSize& window, const QSize& hint) {
    const int h = std::min(450, hint.height());
    // The bottom edge stays 10 px above the window's, so a taller stack grows upwards. In a 1280 x
    // 720 window a hint of 168 px gives x = 860 and y = 542.
    return QRect(window.width() - 20 - 400, window.height() - 10 - h, 400, h);
  };
}
