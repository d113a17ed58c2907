/*
 * Builds small headings and captions from TextBlock labels, some with a thin coloured line. The
 * constructors do the work: they lay out child widgets that belong to their Qt parent and store
 * pointers for the accessors. Options are read once during construction, so a later change of text
 * goes through the returned blocks.
 */
#include "shared_ui/components/display/custom_message_divider.h"

#include "shared_ui/styles/app_colors.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QWidget* lineWidget(const QColor& color, int thickness, QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setObjectName(QStringLiteral("underline"));
  line->setFixedHeight(thickness);
  line->setAttribute(Qt::WA_StyledBackground);
  // HexArgb keeps the transparency: QColor(0xD2, 0xD2, 0xD2, 0x24) becomes #24d2d2d2, while a
  // plain RGB name would draw the line opaque.
  line->setStyleSheet(QStringLiteral("background: %1;").arg(color.name(QColor::HexArgb)));
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return line;
}

}  // namespace

CustomGraphIndicator::CustomGraphIndicator(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  title_ = new TextBlock({.text = title,
                          .style = {.pixelSize = 14, .color = AppColors::lightGrey},
                          .maxLines = 2,
                          .alignment = Qt::AlignCenter},
                         this);
  l->addWidget(title_, 0, Qt::AlignVCenter);
}

CustomSimpleUnderlineTitle::CustomSimpleUnderlineTitle(Options options, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(options.margin);
  l->setSpacing(0);
  title_ = new TextBlock({.text = options.title, .style = options.style}, this);
  l->addWidget(title_);
  // Without a colour line_ stays null, so a caller of line() has to allow for that.
  if (options.lineColor) {
    l->addSpacing(4);
    line_ = lineWidget(*options.lineColor, 1, this);
    l->addWidget(line_);
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// TextBlock places its lines by the alignment it is given: the default AlignCenter centres them
// vertically as well, while a horizontal flag alone leaves them at the top. With the default 16 px
// style the minimum height is 8 * 16 = 128 px.
CustomMessageInfo::CustomMessageInfo(Options options, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  message_ =
      new TextBlock({.text = options.message, .style = options.style, .alignment = options.alignment}, this);
  // The text sits in the middle of a line box 8 times the font size.
  setMinimumHeight(8 * options.style.pixelSize);
  l->addWidget(message_);
}

CustomPageTitleInfo::CustomPageTitleInfo(Options options, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(options.margin);
  title_ = new TextBlock({.text = options.title, .style = options.style}, this);
  l->addWidget(title_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

CustomMessageDivider::CustomMessageDivider(Options options, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(options.margin);
  column->setSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  title_ = new TextBlock({.text = options.title,
                          .style = options.titleStyle,
                          .maxLines = 2,
                          .overflow = TextBlock::Overflow::fade},
                         this);
  // Maximum caps the title at its natural width, so spare room goes to the line; it may still
  // shrink, since TextBlock's minimum width hint is 0. In a 300 px row the gap and the line's
  // minimum take 80 px, which leaves the title at most 220 px before it wraps.
  title_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  row->addWidget(title_, 0, Qt::AlignVCenter);
  row->addSpacing(40);
  line_ = lineWidget(options.lineColor, options.lineThickness, this);
  line_->setMinimumWidth(40);
  row->addWidget(line_, 1, Qt::AlignVCenter);
  column->addLayout(row);
  subtitle_ = new TextBlock({.text = options.subtitle,
                             .style = {.pixelSize = 16, .color = AppColors::grey},
                             .maxLines = 2,
                             .overflow = TextBlock::Overflow::fade},
                            this);
  column->addWidget(subtitle_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}
