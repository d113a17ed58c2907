/*
 * Draws a course in one of two fixed layouts, chosen by recent_ when the card is built. That flag
 * decides the heights, the title size, the hover icon, the duration's unit and whether the number
 * of videos appears. The height stays fixed, while a WindowSizeFollower sets the width again from
 * the window's height. The card paints its own panel and the child widgets lie over it.
 */
#include "shared_ui/components/cards/custom_university_course_card.h"

#include "shared_ui/components/cards/card_parts.h"
#include "shared_ui/components/cards/video_thumbnail.h"
#include "shared_ui/components/display/text_block.h"
#include "shared_ui/helpers/thumb_helper.h"
#include "shared_ui/helpers/window_size_follower.h"
#include "shared_ui/styles/app_colors.h"
#include "shared_ui/styles/styles_box.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

CustomUniversityCourseCard::CustomUniversityCourseCard(UniversityModel course, bool isRecentlyAdded,
                                                       NetworkImageCache* cache, QWidget* parent)
    : QWidget(parent), course_(std::move(course)), recent_(isRecentlyAdded) {
  // Goes with the thumbnail's height below: after the image and the 12 px bottom margin, 98 px
  // (compact) or 105 px (large) remain for the badge row, the title and the gaps. Change the two
  // together.
  setFixedHeight(recent_ ? 295 : 372);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(10);

  // The large card passes 0 as icon size, which turns off the play icon but not the dark tint on
  // hover.
  thumbnail_ = new VideoThumbnail({.address = ThumbHelper::getPreviewThumbnailMaxResolution(course_.url),
                                   .playIconSize = recent_ ? 64 : 0,
                                   .radius = 4,
                                   .onTap = [] {},
                                   .cache = cache},
                                  this);
  thumbnail_->setObjectName(QStringLiteral("courseThumbnail"));
  // Only the height is fixed; the column has no side margins, so the image takes the card's full
  // width.
  thumbnail_->setFixedHeight(recent_ ? 185 : 255);
  column->addWidget(thumbnail_);

  auto* info = new QHBoxLayout;
  info->setContentsMargins(12, 0, 12, 0);
  info->setSpacing(12);
  info->addWidget(card_parts::familyChip({86, 22}, 0.46, 3, this));
  info->addWidget(card_parts::iconText(QStringLiteral("duration"), 12, durationText(course_, recent_),
                                       QStringLiteral("courseDuration"), this));
  if (!recent_) {
    info->addWidget(card_parts::iconText(QStringLiteral("videos"), 16, videoCountText(course_),
                                         QStringLiteral("courseVideos"), this));
  }
  info->addStretch(1);
  column->addLayout(info);

  title_ = new TextBlock({.text = course_.title,
                          .style = {.pixelSize = recent_ ? 16 : 18},
                          .maxLines = 1,
                          .wrap = false,
                          .overflow = TextBlock::Overflow::fade},
                         this);
  title_->setObjectName(QStringLiteral("courseTitle"));
  title_->setContentsMargins(0, 0, 0, 0);
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(12, 0, 12, 0);
  titleRow->addWidget(title_);
  column->addLayout(titleRow);
  // Takes up the height left over, so that the rows stay packed under the image.
  column->addStretch(1);

  // In a window 900 px high the compact card is 286 px wide and the large one 376 px. The window's
  // width plays no part.
  const double share = recent_ ? 0.318 : 0.4188;
  // The share is captured by value, since the callback outlives this constructor.
  follower_ = new WindowSizeFollower(
      this, [this, share](const QSize& window) { setFixedWidth(static_cast<int>(window.height() * share)); });
}

QString CustomUniversityCourseCard::durationText(const UniversityModel& course, bool isRecentlyAdded) {
  return QString::number(course.startVideo - course.finishVideo) +
         (isRecentlyAdded ? QStringLiteral(" min") : QStringLiteral(" horas"));
}

// A course without a video count reads "0 vídeos".
QString CustomUniversityCourseCard::videoCountText(const UniversityModel& course) {
  return QString::number(course.numVideos.value_or(0)) + QStringLiteral(" vídeos");
}

// The panel has the same 4 px radius as the thumbnail, so their upper corners coincide.
void CustomUniversityCourseCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  BoxDecoration card;
  card.fill = AppColors::panel;
  card.radii = BoxDecoration::circular(4);
  card.paint(p, QRectF(rect()));
}
