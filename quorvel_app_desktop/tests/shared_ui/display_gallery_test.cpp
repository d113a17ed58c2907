/*
 * Fills windows with the shared widgets in typical states and renders them to pictures. Each test
 * first puts a virtual scheduler in place, then builds its widgets from fixed data, shows them,
 * lets scheduled work and Qt's own events run, and grabs the windows as images. The checks are
 * narrow: the grabs are not null, pictures have loaded, one banner has the right geometry, and
 * labels show plain text. The look itself is for a person to judge, from PNG files written when
 * QUORVEL_SHOT_DIR is set.
 */
#include "platform/services/file_service.h"
#include "platform/services/http_service.h"
#include "shared_ui/components/cards/custom_banner_university.h"
#include "shared_ui/components/cards/custom_news_card.h"
#include "shared_ui/components/cards/custom_university_course_card.h"
#include "shared_ui/components/cards/video_thumbnail.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/custom_banner_component.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/components/dropdowns/custom_hearing_protection_dropdown.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/helpers/network_image_cache.h"
#include "shared_ui/styles/styles_box.h"

#include "date_time_helper.h"
#include "domain/models/note_model.h"
#include "domain/models/notification_model.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"
#include "shared_ui/components/cards/custom_user_activities_card.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/dialogs/custom_note_modal.h"
#include "shared_ui/components/overlays/custom_overlay_modal.h"
#include "shared_ui/components/sound_player/audio_player.h"
#include "shared_ui/components/sound_player/custom_sound_player.h"
#include "shared_ui/components/tabs/custom_vertical_tabs.h"
#include "shared_ui/components/tiles/custom_tiles.h"

#include "quorvel_async/virtual_scheduler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// One box decoration with its name, for a look.
class DecorationSample : public QWidget {
 public:
  // The size is fixed because paintEvent draws at fixed coordinates: the box covers y 10 to 54 and
  // the caption the 16 px below it, ending at 70, the widget's height. Change one and the other
  // must follow.
  DecorationSample(BoxDecoration d, QString name) : d_(std::move(d)), name_(std::move(name)) {
    setFixedSize(180, 70);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    d_.paint(p, QRectF(12, 10, 156, 44));
    // The pen is set after the decoration has used the same painter, so a pen it may leave behind
    // does not colour the caption.
    p.setPen(Qt::white);
    p.drawText(QRect(12, 54, 156, 16), Qt::AlignCenter, name_);
  }

 private:
  BoxDecoration d_;
  QString name_;
};

// A plain aggregate, filled by position: {"5745", ...} puts its first string in ca, the second in
// manufacturer and the third in name. Reordering the fields silently changes what the braces in
// the first gallery mean.
struct GalleryProtector {
  QString ca;
  QString manufacturer;
  QString name;
};

// Writes a 480 x 270 test picture and returns the same path, so that the call can stand where an
// image address is needed. The gradient fill covers the whole image, which matters because a new
// QImage starts with undefined pixels.
QString writeThumbnail(const QString& path) {
  QImage img(480, 270, QImage::Format_ARGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 480, 270);
  g.setColorAt(0, QColor(0x2A, 0x4D, 0x69));
  g.setColorAt(1, QColor(0xEB, 0x6E, 0x2A));
  p.fillRect(img.rect(), g);
  p.setPen(QPen(Qt::white, 6));
  p.drawLine(0, 200, 480, 120);
  // The painter has to finish before the image is saved: it is still active on img until then.
  p.end();
  img.save(path);
  return path;
}

// Sends the enter event straight to the widget, so the hover look does not depend on where the
// real pointer is. sendEvent delivers at once and takes no ownership, which is why the event can
// live on the stack.
void hover(QWidget* w) {
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(w, &e);
}

// Every label shows its text as plain text (the test's own labels too, see testLabel).
QLabel* testLabel(const QString& text) {
  auto* l = new QLabel;
  // Qt's default format guesses whether a text is markup. Setting it to plain keeps the label
  // literal and lets it pass expectPlainLabels.
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  return l;
}

// Searches all descendants, not just direct children, but sees only labels that exist at the time
// of the call, so call it once the widgets are built. Labels without text are skipped, since they
// have nothing that could be read as markup.
void expectPlainLabels(const QWidget& root) {
  for (const QLabel* label : root.findChildren<const QLabel*>()) {
    if (label->text().isEmpty()) continue;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
}

// Renders the display components, cards and banners to PNG under QUORVEL_SHOT_DIR for a look.
TEST(DisplayGallery, EveryDisplayComponentAndCardRendersToPng) {
  // Declared before the windows and so destroyed after them: the widgets go away while this
  // scheduler is still the installed one.
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  QTemporaryDir dir;
  FileService files(dir.filePath("docs"));
  HttpService http(&files);
  // The cache points to http and http to files, so they are declared in that order and torn down
  // in reverse. The cards that receive &cache belong to windows declared further down, which are
  // gone before it.
  NetworkImageCache cache(&http, dir.filePath("cache"));
  // The cards get a local file path as their picture address, so the gallery needs no picture from
  // the network.
  const QString image = writeThumbnail(dir.filePath("thumb.png"));

  QWidget page;
  page.setStyleSheet("background: #1E1E1E; color: white;");
  page.resize(1280, 1250);
  auto* l = new QVBoxLayout(&page);
  // The samples have no parent at first. Once the row is added to the layout installed on page,
  // page becomes their parent and deletes them; the other rows here work the same way.
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(new DecorationSample(StylesBox::defaultNewsBox(), "defaultNewsBox"));
  boxes->addWidget(new DecorationSample(StylesBox::cardSelect(false), "cardSelect(false)"));
  boxes->addWidget(new DecorationSample(StylesBox::cardSelect(true), "cardSelect(true)"));
  boxes->addWidget(new DecorationSample(StylesBox::defaultTableItem(), "defaultTableItem"));
  boxes->addWidget(new DecorationSample(StylesBox::defaultTableHeader(), "defaultTableHeader"));
  boxes->addWidget(new DecorationSample(StylesBox::defaultGraphIndicator(), "defaultGraphIndicator"));
  boxes->addWidget(new DecorationSample(StylesBox::defaultAddImage(), "defaultAddImage"));
  l->addLayout(boxes);

  auto* loaders = new QHBoxLayout;
  auto* loading = new CustomAppLoading;
  loading->setFixedSize(80, 60);
  loaders->addWidget(loading);
  auto* bigLoading = new CustomAppLoading({.size = 48, .color = QColor(0xEB, 0x6E, 0x2A)});
  bigLoading->setFixedSize(80, 60);
  loaders->addWidget(bigLoading);
  loaders->addWidget(new CustomLoadingShimmer);
  auto* indicator = new CustomGraphIndicator("Noise level against time of the whole measurement");
  // The title is much longer than 160 px can hold on one line, so the picture shows what the
  // indicator does with a long text.
  indicator->setFixedSize(160, 50);
  loaders->addWidget(indicator);
  auto* hearing = new CustomHearingProtectionDropdown<GalleryProtector>(
      {{"N/A", "N/A", "N/A"}, {"5745", "3M", "1100"}}, {"5745", "3M", "1100"}, nullptr);
  hearing->setFixedWidth(240);
  loaders->addWidget(hearing);
  loaders->addWidget(
      new CustomTextFormField({.hint = "Password", .initialText = "secret", .isPassword = true}));
  l->addLayout(loaders);
  l->addWidget(new CustomProgressBar);

  l->addWidget(new CustomSimpleUnderlineTitle({.title = "General settings"}));
  l->addWidget(new CustomPageTitleInfo({.title = "Registered devices", .margin = QMargins(0, 0, 0, 8)}));
  l->addWidget(new CustomMessageDivider(
      {.title = "University",
       .subtitle = QString("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ").repeated(6)}));
  l->addWidget(new CustomMessageInfo({.message = "No device connected"}));

  NewsModel news;
  news.text = "Firmware 1.4 for the Kavel with octave bands and a longer battery life";
  news.subtext = QString("The new version brings octave-band analysis to every dosimeter. ").repeated(4);
  news.imageUrl = image;
  auto* newsCard = new CustomNewsCard(
      news, [] {}, &cache);
  l->addWidget(newsCard);
  // A card without picture or subtext. Its tags are the point: under Qt's automatic format they
  // would vanish and the text turn bold, while plain text keeps them visible.
  NewsModel bare;
  bare.text = "<b>A text-only news item</b> (markup shown as it is)";
  l->addWidget(new CustomNewsCard(
      bare, [] {}, &cache));

  // Takes up the spare height, so the rows above are not spread over the 1250 px of the page.
  l->addStretch(1);

  page.show();
  // Two clocks are at work. Jobs on the virtual scheduler run when the test asks for them, here;
  // repaints and Qt timers need the real event loop, which qWait runs below.
  scheduler.runPending();
  hover(newsCard->thumbnail());
  QTest::qWait(50);

  // The learning banner and the image banner take window shares: each in a window of its own.
  QWidget bannerWindow;
  bannerWindow.setStyleSheet("background: #1E1E1E; color: white;");
  bannerWindow.resize(1280, 720);
  auto* bl = new QVBoxLayout(&bannerWindow);
  bl->setContentsMargins(0, 0, 0, 0);
  auto* courses = new QHBoxLayout;
  UniversityModel course;
  course.title = "Measuring occupational noise step by step, from calibration to the report";
  course.startVideo = 24;
  course.finishVideo = 19;
  course.numVideos = 16;
  course.url = image;
  auto* recent = new CustomUniversityCourseCard(course, true, &cache);
  courses->addWidget(recent, 0, Qt::AlignTop);
  courses->addWidget(new CustomUniversityCourseCard(course, false, &cache), 0, Qt::AlignTop);
  courses->setContentsMargins(20, 0, 20, 0);
  courses->setSpacing(20);
  courses->addStretch(1);
  // Copies the course with its picture and number of videos, but swaps the two video values: the
  // cards have 24 and 19, the banner 19 and 24.
  UniversityModel banner = course;
  banner.title = "Kavel in the field";
  banner.startVideo = 19;
  banner.finishVideo = 24;
  auto* learning = new CustomBannerUniversity(banner, &cache);
  bl->addWidget(learning);
  bl->addSpacing(20);
  bl->addLayout(courses);
  bl->addStretch(1);
  bannerWindow.show();
  hover(learning->thumbnail());
  hover(recent->thumbnail());

  QWidget imageWindow;
  imageWindow.setStyleSheet("background: #1E1E1E;");
  imageWindow.resize(640, 360);
  auto* il = new QVBoxLayout(&imageWindow);
  // Without layout margins the banner fills the window, so the rectangle expected below comes from
  // the banner alone.
  il->setContentsMargins(0, 0, 0, 0);
  auto* imageBanner = new CustomBannerComponent(image, &cache);
  il->addWidget(imageBanner);
  imageWindow.show();
  // Gives both windows time to load and paint their pictures; the isLoaded checks come after it
  // for that reason.
  QTest::qWait(50);

  EXPECT_TRUE(recent->thumbnail()->isLoaded());
  EXPECT_TRUE(imageBanner->image()->isLoaded());
  // The picture keeps 12 px free at the left and right and uses the full height: 640 - 2 * 12 =
  // 616 wide, 360 high.
  EXPECT_EQ(imageBanner->image()->geometry(), QRect(12, 0, 616, 360));
  const QImage all = page.grab().toImage();
  EXPECT_FALSE(all.isNull());
  expectPlainLabels(page);
  expectPlainLabels(bannerWindow);
  // With the variable unset or empty nothing is written, yet all checks above have run. The folder
  // must already exist, because saving an image does not create it.
  const QString shots = qEnvironmentVariable("QUORVEL_SHOT_DIR");
  if (!shots.isEmpty()) {
    all.save(shots + "/display_gallery.png");
    bannerWindow.grab().save(shots + "/banner_university.png");
    imageWindow.grab().save(shots + "/banner_component.png");
  }
}

// A player that only reports a length and a position, for a still picture.
class StillPlayer : public AudioPlayer {
 public:
  // Reports the state first, then the length, then a position about a third of the way in (31000
  // of 95000). The callbacks may be unset, hence the tests before each call. The path is ignored,
  // so no file is opened.
  void play(const QString&) override {
    state_ = State::playing;
    if (onState) onState(state_);
    if (onDuration) onDuration(95'000);
    if (onPosition) onPosition(31'000);
  }
  // Unlike play, these three change the state without calling onState, so a listener learns of it
  // only by asking state().
  void pause() override { state_ = State::paused; }
  void resume() override { state_ = State::playing; }
  void stop() override { state_ = State::stopped; }
  void seek(std::int64_t) override {}
  void setPlaybackRate(double) override {}
  State state() const override { return state_; }

 private:
  State state_ = State::stopped;
};

// The components made before the cards, which the first gallery leaves out.
TEST(DisplayGallery, TheOtherSharedComponentsRenderToPng) {
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  // Counted in milliseconds, as the ages below show: 3'600'000 is an hour and 86'400'000 a day.
  // The clock gets the value times 1000. Being constexpr, it is usable in the lambda without a
  // capture.
  constexpr std::int64_t kNow = 1'750'000'000'000;
  // Freezes the time before the cards are built, so that ages worked out from this clock do not
  // vary from run to run.
  DateTimeHelper::setClock([] { return kNow * 1000; });

  QWidget page;
  page.setStyleSheet("background: #1E1E1E; color: white;");
  page.resize(1280, 1500);
  auto* l = new QVBoxLayout(&page);

  auto* top = new QHBoxLayout;
  NoteModel withText("Cut 3", "Machine running at full load; the operator left the room for ten minutes.");
  NoteModel empty("Cut 4", "");
  top->addWidget(new CustomNoteModal(withText), 0, Qt::AlignTop);
  top->addWidget(new CustomNoteModal(empty), 0, Qt::AlignTop);
  // The ages are 2, 26 and 72 hours: within a day, just over one day, and several days.
  top->addWidget(
      new CustomUserActivitiesCard({RecentActivityModel(kNow - 2 * 3'600'000, "Report generated for Plant 2",
                                                        RecentActivitiesTypeEnum::report),
                                    RecentActivityModel(kNow - 26 * 3'600'000, "Device settings changed",
                                                        RecentActivitiesTypeEnum::config),
                                    RecentActivityModel(kNow - 3 * 86'400'000, "Firmware updated",
                                                        RecentActivitiesTypeEnum::updated)}),
      1, Qt::AlignTop);
  l->addLayout(top);

  // The player widget takes ownership of a StillPlayer, so the recording named here need not exist
  // and nothing is played.
  auto* sound =
      new CustomSoundPlayer([] {}, "/tmp/none.wav", "Cut 3 - recording", std::make_unique<StillPlayer>());
  sound->setFixedSize(540, 120);
  l->addWidget(sound);

  std::vector<QWidget*> tabTitles;
  for (const QString title : {"General settings", "Chart settings"}) {
    auto* label = testLabel(title);
    label->setStyleSheet("font-size: 18px; background: transparent;");
    tabTitles.push_back(label);
  }
  // The tab titles are finished widgets, while the pages are functions that build a widget when
  // called.
  auto* tabs = new CustomVerticalTabs({.tabs = tabTitles,
                                       .pages = {[] { return testLabel("General settings page"); },
                                                 [] { return testLabel("Chart settings page"); }}});
  tabs->setFixedHeight(160);
  l->addWidget(tabs);

  NotificationModel notification;
  notification.title = "New firmware";
  notification.message = "Version 1.4 is available for your Kavel.";
  l->addWidget(new CustomNotificationTile(notification, [] {}));
  l->addWidget(new CustomTileWithWidget({.title = "Language",
                                         .description = "Application language settings ",
                                         .trailing = testLabel("English")}));
  // The three lists go together by index and need the same length, five here. Company is the one
  // descending column, so both sort directions are in the picture.
  l->addWidget(new CustomTileTitles({.columns = {"Name", "Company", "Device", "Date", "Actions"},
                                     .onSortTaps = {[] {}, [] {}, [] {}, [] {}, [] {}},
                                     .orders = {Qt::AscendingOrder, Qt::DescendingOrder, Qt::AscendingOrder,
                                                Qt::AscendingOrder, Qt::AscendingOrder}}));

  auto* row = new QHBoxLayout;
  // Static storage keeps the entries alive beyond the test body, and so longer than the page with
  // the filter made from them.
  static std::vector<CheckBoxModel> checks = {{"Kavel", true}, {"Quavin", false}};
  row->addWidget(new CustomOverlayModal("Device", [] { return testLabel("content"); }), 0, Qt::AlignTop);
  auto* filter = new CustomFilterOverlayModal(checks, nullptr, nullptr, nullptr);
  row->addWidget(filter, 0, Qt::AlignTop);
  row->addWidget(
      new CustomAutoCompleteBox({.options = {"ACME", "Plant 2"}, .initialText = "AC", .hint = "Company"}), 0,
      Qt::AlignTop);
  row->addWidget(new CustomSimpleTextButton({.text = "Forgot password?", .onTap = [] {}}), 0, Qt::AlignTop);
  row->addWidget(
      new CustomHoverIconButton({.icon = "close", .tooltip = QStringLiteral("Close"), .forceSize = 24}), 0,
      Qt::AlignTop);
  row->addStretch(1);
  l->addLayout(row);
  l->addStretch(1);

  page.show();
  scheduler.runPending();
  QTest::qWait(20);

  // Has no parent and is a window of its own, so it appears neither in the grab of page nor in its
  // label check and needs both for itself.
  CustomAlertModal modal("Sign in", {testLabel("page body")}, Qt::white);
  modal.show();

  const QImage all = page.grab().toImage();
  EXPECT_FALSE(all.isNull());
  EXPECT_FALSE(modal.grab().isNull());
  expectPlainLabels(page);
  expectPlainLabels(modal);
  const QString shots = qEnvironmentVariable("QUORVEL_SHOT_DIR");
  if (!shots.isEmpty()) {
    all.save(shots + "/components_gallery.png");
    modal.grab().save(shots + "/alert_modal.png");
  }
  // The clock is shared by the whole process, so the frozen time must not reach later tests. The
  // EXPECT checks above do not leave the test when they fail; an ASSERT there would return early
  // and skip this line.
  DateTimeHelper::setClock({});
}

}  // namespace
