/*
 * Shows a news item as a row of fixed height over a thin divider and reports left clicks through
 * one callback. A click reaches that callback by two ways: the thumbnail takes the clicks on
 * itself and forwards them, while the card's own mouse handlers serve the rest. The image and the
 * sub-text are built only when the item has them, and a null thumbnail_ also tells paintEvent to
 * draw no shadow.
 */
#include "shared_ui/components/cards/custom_news_card.h"

#include "shared_ui/components/cards/video_thumbnail.h"
#include "shared_ui/components/display/text_block.h"
#include "shared_ui/helpers/thumb_helper.h"
#include "shared_ui/styles/app_colors.h"
#include "shared_ui/styles/styles_box.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// With the 1 px divider and no spacing the card comes to 141 px.
constexpr int kRowHeight = 140;
// Used by both the row and the divider, so that their edges line up.
constexpr int kSide = 40;
}  // namespace

CustomNewsCard::CustomNewsCard(NewsModel news, std::function<void()> onTap, NetworkImageCache* cache,
                               QWidget* parent)
    : QWidget(parent), news_(std::move(news)), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* rowBox = new QWidget(this);
  rowBox->setFixedHeight(kRowHeight);
  auto* row = new QHBoxLayout(rowBox);
  row->setContentsMargins(kSide, 0, kSide, 0);
  row->setSpacing(0);
  // The gap of 28 px belongs to this branch too: without an image the text starts right at the
  // side margin.
  if (!news_.imageUrl.isEmpty()) {
    thumbnail_ = new VideoThumbnail({.address = ThumbHelper::getPreviewThumbnailMinResolution(news_.imageUrl),
                                     .playIconSize = 64,
                                     .radius = 4,
                                     .onTap =
                                         [this] {
                                           // The thumbnail accepts left presses and releases, so
                                           // they do not travel on to the card; without this call
                                           // a click on the image would do nothing.
                                           if (onTap_) onTap_();
                                         },
                                     .cache = cache},
                                    rowBox);
    thumbnail_->setObjectName(QStringLiteral("newsThumbnail"));
    thumbnail_->setFixedSize(170, 100);
    row->addWidget(thumbnail_, 0, Qt::AlignVCenter);
    row->addSpacing(28);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  // Together with the stretch after the texts this centres them vertically, with or without a
  // sub-text.
  texts->addStretch(1);
  text_ = new TextBlock(
      {.text = news_.text, .style = {.pixelSize = 18, .weight = QFont::Light}, .maxLines = 1, .wrap = false},
      rowBox);
  text_->setObjectName(QStringLiteral("newsText"));
  texts->addWidget(text_);
  // A news item without sub-text shows its text alone.
  if (!news_.subtext.isEmpty()) {
    texts->addSpacing(10);
    subtext_ = new TextBlock(
        {.text = news_.subtext, .style = {.pixelSize = 14, .color = AppColors::grey}, .maxLines = 3}, rowBox);
    subtext_->setObjectName(QStringLiteral("newsSubtext"));
    texts->addWidget(subtext_);
  }
  texts->addStretch(1);
  row->addLayout(texts, 1);
  column->addWidget(rowBox);

  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  auto* dividerRow = new QHBoxLayout;
  dividerRow->setContentsMargins(kSide, 0, kSide, 0);
  divider->setObjectName(QStringLiteral("newsDivider"));
  divider->setAttribute(Qt::WA_StyledBackground);
  QColor line = AppColors::grey;
  line.setAlphaF(0.4F);
  // HexArgb keeps the alpha in the colour's name: 0.4 becomes the leading 66 in "#66rrggbb". The
  // plain name() would lose it and give a solid line.
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(line.name(QColor::HexArgb)));
  dividerRow->addWidget(divider);
  column->addLayout(dividerRow);
}

void CustomNewsCard::paintEvent(QPaintEvent*) {
  if (!thumbnail_) return;
  // The thumbnail is a raised card: its shadow lies under it.
  QPainter p(this);
  BoxDecoration raised;
  raised.fill = AppColors::panel;
  raised.radii = BoxDecoration::circular(4);
  raised.shadow = BoxDecoration::Shadow{QColor(0, 0, 0, 90), {0, 1}, 3, 0};
  // The thumbnail's geometry is relative to the row box, so the box's position is added to get
  // card coordinates. In the 140 px row the 170 x 100 image lies at (40, 20).
  raised.paint(p, QRectF(thumbnail_->geometry().translated(thumbnail_->parentWidget()->pos())));
}

// Accepting the left press makes the card receive the matching release; other buttons are ignored
// and go on to the parent.
void CustomNewsCard::mousePressEvent(QMouseEvent* event) {
  event->setAccepted(event->button() == Qt::LeftButton);
}

// A release outside the card does not count, so a click can be called off by dragging away.
void CustomNewsCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}
