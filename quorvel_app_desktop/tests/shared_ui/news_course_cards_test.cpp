/*
 * Tests the news card, the course card and the university banner: their sizes, texts, thumbnails,
 * hover state and clicks. The fixture replaces the shared thumbnail settings with test addresses,
 * paints a small local picture, and holds a window 1000 pixels high from which course card and
 * banner sizes follow. Tests build their cards, show them and check at once, without waiting for
 * the event loop, so local pictures have to be loaded by then.
 */
#include "platform/services/file_service.h"
#include "platform/services/http_service.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/cards/custom_banner_university.h"
#include "shared_ui/components/cards/custom_news_card.h"
#include "shared_ui/components/cards/custom_university_course_card.h"
#include "shared_ui/components/cards/video_thumbnail.h"
#include "shared_ui/components/display/text_block.h"
#include "shared_ui/helpers/network_image_cache.h"
#include "shared_ui/helpers/thumb_helper.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Cards load their images from local files here. Video links point at a site whose previews lie on
// a closed loopback port, and the cache folder lies outside the test's application folder, so a
// download is refused before it starts: nothing goes to the network.
class CardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are shared by the whole process. They are saved before the change so that
    // TearDown can put them back for later tests.
    before_ = ThumbHelper::settings();
    ThumbHelper::setSettings(
        {.siteAddress = "https://videos.test.lan/", .previewAddress = "http://127.0.0.1:9/vi/"});
    QImage img(64, 36, QImage::Format_ARGB32);
    img.fill(Qt::darkCyan);
    image_ = dir_.filePath("thumb.png");
    img.save(image_);
    window_.resize(1280, 1000);
  }
  void TearDown() override { ThumbHelper::setSettings(before_); }
  QString labelText(QWidget* root, const QString& name) {
    auto* l = root->findChild<QLabel*>(name);
    // The marker makes a failed comparison show that the label is absent and not merely empty.
    return l ? l->text() : QStringLiteral("<missing>");
  }
  static void hover(QWidget* w, bool inside) {
    // The event is sent straight to the widget, so the real mouse pointer plays no part. Entering
    // needs a QEnterEvent because Qt's enter handler takes that type, while leaving works with a
    // plain event.
    QEvent::Type type = inside ? QEvent::Enter : QEvent::Leave;
    if (inside) {
      QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QCoreApplication::sendEvent(w, &e);
    } else {
      QEvent e(type);
      QCoreApplication::sendEvent(w, &e);
    }
  }

  ThumbHelper::Settings before_;
  // The order matters: each service is built from the one declared before it. The window comes
  // last and is destroyed first, taking its child cards with it while the cache still exists.
  QTemporaryDir dir_;
  QString image_;
  FileService files_{dir_.filePath("docs")};
  HttpService http_{&files_};
  NetworkImageCache cache_{&http_, dir_.filePath("cache")};
  QWidget window_;
};

// The two times are passed on as given. Course cards are tested with the larger one first and the
// banner with the larger one last.
UniversityModel course(std::int64_t start, std::int64_t finish, const QString& url) {
  UniversityModel m;
  m.title = "Measuring noise at work";
  m.startVideo = start;
  m.finishVideo = finish;
  m.numVideos = 16;
  m.url = url;
  return m;
}

TEST_F(CardsTest, CourseCardsShowTheirVariantsDurationAndWidth) {
  struct Case {
    bool recent;
    int height;
    int width;  // share of the window's height 1000
    QString duration;
    int thumbnailHeight;
  };
  // The same times, 24 and 19, give a difference of 5, which the compact card reads as minutes and
  // the large one as hours.
  for (const Case& c : {Case{true, 295, 318, "5 min", 185}, Case{false, 372, 418, "5 horas", 255}}) {
    auto* card = new CustomUniversityCourseCard(course(24, 19, image_), c.recent, &cache_, &window_);
    window_.show();
    card->show();
    EXPECT_EQ(card->height(), c.height);
    EXPECT_EQ(card->width(), c.width);
    EXPECT_EQ(labelText(card, "courseDuration"), c.duration);
    EXPECT_EQ(card->thumbnail()->height(), c.thumbnailHeight);
    EXPECT_TRUE(card->thumbnail()->isLoaded());
    EXPECT_EQ(card->titleBlock()->text(), "Measuring noise at work");
    EXPECT_EQ(card->findChild<QLabel*>("courseVideos") != nullptr, !c.recent);
    // Only the compact card shows the play icon on hover.
    hover(card->thumbnail(), true);
    EXPECT_EQ(card->thumbnail()->onHover(), c.recent);
    hover(card->thumbnail(), false);
    EXPECT_FALSE(card->thumbnail()->onHover());
    // Removes the card from the shared window before the next variant is built there.
    delete card;
  }
  EXPECT_EQ(labelText(new CustomUniversityCourseCard(course(24, 19, image_), false, &cache_, &window_),
                      "courseVideos"),
            "16 vídeos");
  // The width follows the window.
  auto* card = new CustomUniversityCourseCard(course(8, 0, image_), true, &cache_, &window_);
  card->show();
  window_.resize(1280, 500);
  // The compact card was 318 wide at a window height of 1000, so half the height gives 159.
  EXPECT_EQ(card->width(), 159);
}

TEST_F(CardsTest, BannerDurationRunsTheOtherWayAndItsMeasuresAreWindowShares) {
  // Here the start is taken from the finish: 24 - 19 = 5.
  EXPECT_EQ(CustomBannerUniversity::durationText(course(19, 24, "")), "5 min");
  auto* banner =
      new CustomBannerUniversity(course(19, 24, "https://videos.test.lan/watch?v=AbCdEfGhIjK"), &cache_);
  auto* layout = new QVBoxLayout(&window_);
  // The layout makes the banner a child of the window, which therefore deletes it.
  layout->addWidget(banner);
  window_.show();
  EXPECT_EQ(labelText(banner, "bannerDuration"), "5 min");
  EXPECT_EQ(banner->height(), 360);
  EXPECT_EQ(banner->thumbnail()->size(), QSize(716, 340));
  EXPECT_EQ(banner->watchButton()->size(), QSize(81, 30));
  // The value after v= in the link is joined to the preview address from SetUp, followed by the
  // large picture's file name.
  EXPECT_EQ(banner->thumbnail()->address(), "http://127.0.0.1:9/vi/AbCdEfGhIjK/maxresdefault.jpg");
  hover(banner->thumbnail(), true);
  EXPECT_TRUE(banner->thumbnail()->onHover());
}

TEST_F(CardsTest, NewsCardRunsOnTapOnceFromAnywhereAndShowsOnlyWhatItHas) {
  NewsModel news;
  news.text = "<b>New firmware</b>";
  news.subtext = "Kavel 1.4 adds octave bands";
  news.imageUrl = image_;
  int taps = 0;
  CustomNewsCard card(
      news, [&] { ++taps; }, &cache_);
  // The thumbnail is only 170x100, so at this size the click at (600,70) further down lands well
  // outside it.
  card.resize(900, 141);
  card.show();
  ASSERT_TRUE(card.thumbnail());
  EXPECT_EQ(card.thumbnail()->size(), QSize(170, 100));
  EXPECT_EQ(card.textBlock()->text(), "<b>New firmware</b>");  // never read as markup
  QTest::mouseClick(card.thumbnail(), Qt::LeftButton, {}, QPoint(10, 10));
  // The count must rise by exactly one per click. If both the child and the card acted on the same
  // click, it would rise by two.
  EXPECT_EQ(taps, 1);
  QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(600, 70));
  EXPECT_EQ(taps, 2);
  QTest::mouseClick(card.textBlock(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(taps, 3);

  NewsModel bare;
  bare.text = "Text only";
  CustomNewsCard plain(bare, nullptr, &cache_);
  // An empty image address or subtext leaves the part out altogether, so the accessors return null
  // and callers have to check.
  EXPECT_EQ(plain.thumbnail(), nullptr);
  EXPECT_EQ(plain.subtextBlock(), nullptr);
  QTest::mouseClick(&plain, Qt::LeftButton, {}, QPoint(10, 10));  // no callback: nothing happens
  // A video link's small preview is the news card's image.
  bare.imageUrl = "https://videos.test.lan/watch?v=AbCdEfGhIjK";
  CustomNewsCard video(bare, nullptr, &cache_);
  // The same link gave the banner maxresdefault.jpg; the news card asks for 0.jpg.
  EXPECT_EQ(video.thumbnail()->address(), "http://127.0.0.1:9/vi/AbCdEfGhIjK/0.jpg");
}

}  // namespace
