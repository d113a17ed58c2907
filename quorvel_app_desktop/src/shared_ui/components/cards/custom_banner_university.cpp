/*
 * Builds the learning page's banner and keeps its measures tied to the window. The constructor
 * lays out the text column and the still image once. From then on a WindowSizeFollower reports the
 * window's size to applyWindowSize, which resizes the banner, the image and the button. Colour
 * comes from paintEvent alone, which draws beneath the child widgets.
 */
#include "shared_ui/components/cards/custom_banner_university.h"

#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/cards/card_parts.h"
#include "shared_ui/components/cards/video_thumbnail.h"
#include "shared_ui/components/display/text_block.h"
#include "shared_ui/helpers/thumb_helper.h"
#include "shared_ui/helpers/window_size_follower.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

// The body reads banner_ and not the parameter, whose content has been moved away by then.
CustomBannerUniversity::CustomBannerUniversity(UniversityModel banner, NetworkImageCache* cache,
                                               QWidget* parent)
    : QWidget(parent), banner_(std::move(banner)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(40, 0, 20, 0);
  row->setSpacing(24);

  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  // This stretch and the one at the end share the spare height, which centres the column.
  left->addStretch(1);
  left->addWidget(card_parts::familyChip({84, 22}, 0.40, 2, this), 0, Qt::AlignLeft);
  left->addSpacing(12);
  title_ = new TextBlock({.text = banner_.title, .style = {.pixelSize = 24}, .maxLines = 2}, this);
  title_->setObjectName(QStringLiteral("bannerTitle"));
  left->addWidget(title_);
  left->addSpacing(6);
  left->addWidget(card_parts::iconText(QStringLiteral("duration"), 12, durationText(banner_),
                                       QStringLiteral("bannerDuration"), this),
                  0, Qt::AlignLeft);
  left->addSpacing(24);
  QFont buttonFont = font();
  buttonFont.setPixelSize(14);
  watch_ = new CustomButton({.title = QStringLiteral("Watch"),
                             .icon = QStringLiteral("arrowWatch"),
                             .iconAtEnd = true,
                             .backgroundColor = AppColors::accent,
                             .onTap = [] {},
                             .font = buttonFont,
                             .iconSize = 16},
                            this);
  watch_->setObjectName(QStringLiteral("bannerWatch"));
  left->addWidget(watch_, 0, Qt::AlignLeft);
  // These 24 px count as part of the centred group, so the visible parts sit 12 px above the true
  // middle.
  left->addSpacing(24);
  left->addStretch(1);
  row->addLayout(left, 1);

  thumbnail_ = new VideoThumbnail({.address = ThumbHelper::getPreviewThumbnailMaxResolution(banner_.url),
                                   .playIconSize = 100,
                                   .radius = 4,
                                   .onTap = [] {},
                                   .cache = cache},
                                  this);
  thumbnail_->setObjectName(QStringLiteral("bannerThumbnail"));
  row->addWidget(thumbnail_, 0, Qt::AlignVCenter | Qt::AlignRight);

  // Made after the thumbnail and the button, because the callback uses both pointers without a
  // null check.
  follower_ = new WindowSizeFollower(this, [this](const QSize& window) { applyWindowSize(window); });
}

QString CustomBannerUniversity::durationText(const UniversityModel& banner) {
  return QString::number(banner.finishVideo - banner.startVideo) + QStringLiteral(" min");
}

// In a 1440 x 900 window the banner is 324 high, the image 806 x 306 and the button 92 x 27;
// fractions are dropped. The image's height share must stay below the banner's, here leaving 9 px
// above and below it. The button is kept at 1 px or more, even for a window without size.
void CustomBannerUniversity::applyWindowSize(const QSize& window) {
  setFixedHeight(static_cast<int>(window.height() * 0.36));
  thumbnail_->setFixedSize(static_cast<int>(window.width() * 0.56), static_cast<int>(window.height() * 0.34));
  watch_->setFixedSize(std::max(1, static_cast<int>(window.width() * 0.064)),
                       std::max(1, static_cast<int>(window.height() * 0.03)));
}

void CustomBannerUniversity::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A copy, so that the alpha of 0.8 leaves the shared panel colour as it is.
  QColor band = AppColors::panel;
  band.setAlphaF(0.8F);
  p.fillRect(rect(), band);
}
