/*
 * Checks small display pieces on their own: preview links, box decorations, loading indicators,
 * text blocks, tooltips and the hearing protection dropdown. Most of it compares computed values
 * such as rectangles, shown lines or list indexes, so few tests show a window. Decorations are
 * painted into an image and read back pixel by pixel, and the open dropdown is inspected through
 * its real popup. The link settings are static, so the test that changes them puts the old ones
 * back.
 */
#include "i18n/translations.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/components/display/text_block.h"
#include "shared_ui/components/dropdowns/custom_hearing_protection_dropdown.h"
#include "shared_ui/helpers/plain_label.h"
#include "shared_ui/helpers/thumb_helper.h"
#include "shared_ui/styles/styles_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

TEST(ThumbHelperTest, WatchLinksGiveThePreviewImageAndOtherLinksStayAsTheyAre) {
  // The identifier after "v=" has 11 characters, and so has the one used with the changed settings
  // below.
  const QString watch = "https://www.youtube.com/watch?v=AbCdEfGhIjK";
  EXPECT_EQ(ThumbHelper::getPreviewThumbnailMinResolution(watch),
            "https://img.youtube.com/vi/AbCdEfGhIjK/0.jpg");
  EXPECT_EQ(ThumbHelper::getPreviewThumbnailMaxResolution(watch),
            "https://img.youtube.com/vi/AbCdEfGhIjK/maxresdefault.jpg");
  // Trailing parameters after the identifier do not change it.
  EXPECT_EQ(ThumbHelper::getPreviewThumbnailMinResolution(watch + "&t=42s"),
            "https://img.youtube.com/vi/AbCdEfGhIjK/0.jpg");
  for (const QString link : {"", "https://example.com/image.png", "/home/user/picture.jpg",
                             // the site address without room for an identifier
                             "https://www.youtube.com/watch"}) {
    EXPECT_EQ(ThumbHelper::getPreviewThumbnailMinResolution(link), link) << link.toStdString();
    EXPECT_EQ(ThumbHelper::getPreviewThumbnailMaxResolution(link), link) << link.toStdString();
  }
  // The addresses are settings.
  const ThumbHelper::Settings before = ThumbHelper::settings();
  // The settings are shared by the whole process; the copy taken above is restored at the end so
  // that later tests see the usual addresses.
  ThumbHelper::setSettings(
      {.siteAddress = "https://videos.test.lan/", .previewAddress = "http://127.0.0.1/vi/"});
  EXPECT_EQ(ThumbHelper::getPreviewThumbnailMinResolution("https://videos.test.lan/watch?v=12345678901"),
            "http://127.0.0.1/vi/12345678901/0.jpg");
  // With another site address set, the earlier watch link is an ordinary link and comes back
  // unchanged.
  EXPECT_EQ(ThumbHelper::getPreviewThumbnailMinResolution(watch), watch);
  ThumbHelper::setSettings(before);
}

TEST(StylesBoxTest, CardSelectDiffersOnlyInItsBorderColour) {
  BoxDecoration off = StylesBox::cardSelect(false);
  const BoxDecoration on = StylesBox::cardSelect(true);
  EXPECT_EQ(on.borderColor, QColor(0xF6, 0x8B, 0x51));
  EXPECT_EQ(off.borderColor, QColor(0x2C, 0x2C, 0x2C));
  // With the one expected difference levelled out, comparing the whole decoration catches a
  // difference in any field that its equality covers.
  off.borderColor = on.borderColor;
  EXPECT_EQ(off, on);
}

TEST(StylesBoxTest, DecorationsPaintTheirFillBorderAndCorners) {
  // The box covers x 5 to 34 and y 5 to 24, so (5, 5) and (5, 24) are its corner pixels at the
  // left, and the black around it shows wherever a corner is rounded off.
  QImage img(40, 30, QImage::Format_ARGB32);
  img.fill(Qt::black);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&img);
    StylesBox::defaultGraphIndicator().paint(p, QRectF(5, 5, 30, 20));
  }
  EXPECT_EQ(img.pixelColor(20, 15), QColor(0x28, 0x27, 0x27));
  // Top corners are round, bottom corners square.
  EXPECT_NE(img.pixelColor(5, 5), QColor(0x28, 0x27, 0x27));
  EXPECT_EQ(img.pixelColor(5, 24), QColor(0x28, 0x27, 0x27));

  img.fill(Qt::black);
  {
    QPainter p(&img);
    StylesBox::cardSelect(true).paint(p, QRectF(5, 5, 30, 20));
  }
  // The orange border of a chosen option.
  const QColor edge = img.pixelColor(20, 5);
  // The border's red is 246 and its green 139. Lower bounds leave room for an edge pixel that is
  // blended with its surroundings.
  EXPECT_GT(edge.red(), 200);
  EXPECT_GT(edge.green(), 100);
}

TEST(DisplayTest, LoadingIndicatorIs28PixelsUnlessToldAndCentred) {
  CustomAppLoading loading;
  loading.resize(100, 60);
  // Centred in 100 by 60: (100 - 28) / 2 = 36 and (60 - 28) / 2 = 16.
  EXPECT_EQ(loading.indicatorRect(), QRect(36, 16, 28, 28));
  CustomAppLoading big({.size = 40});
  big.resize(40, 40);
  EXPECT_EQ(big.indicatorRect(), QRect(0, 0, 40, 40));
  EXPECT_EQ(CustomProgressBar().height(), 7);
  CustomLoadingShimmer shimmer;
  EXPECT_EQ(shimmer.size(), QSize(100, 20));
}

TEST(DisplayTest, TextBlocksCutAtTheirLineLimitAndShowMarkupAsText) {
  // 299 characters, far more than two lines of 120 pixels can hold.
  const QString longText = QString("word ").repeated(60).trimmed();
  TextBlock cut({.text = longText, .style = {.pixelSize = 14}, .maxLines = 2});
  cut.resize(120, 100);
  ASSERT_EQ(cut.shownLines().size(), 2);
  EXPECT_TRUE(cut.isCut());
  EXPECT_TRUE(cut.shownLines().last().endsWith(QChar(0x2026)));
  // The height follows the lines shown, not the full text, so a cut block asks for no empty room.
  EXPECT_EQ(cut.heightForWidth(120), 2 * QFontMetrics(cut.font()).lineSpacing());

  TextBlock fits({.text = "short", .maxLines = 2});
  fits.resize(200, 40);
  EXPECT_EQ(fits.shownLines(), QStringList{"short"});
  EXPECT_FALSE(fits.isCut());

  TextBlock oneLine({.text = longText, .maxLines = 1, .wrap = false, .overflow = TextBlock::Overflow::fade});
  oneLine.resize(80, 20);
  EXPECT_EQ(oneLine.shownLines().size(), 1);
  EXPECT_TRUE(oneLine.isCut());
  EXPECT_FALSE(oneLine.shownLines().first().endsWith(QChar(0x2026)));  // fades instead

  TextBlock markup({.text = "<b>bold</b> &amp;"});
  markup.resize(400, 40);
  // Tags and the entity come back letter for letter; nothing is read as markup.
  EXPECT_EQ(markup.shownLines(), QStringList{"<b>bold</b> &amp;"});

  // An empty-list message stands in a space 8 times its 16 px text.
  EXPECT_EQ(CustomMessageInfo({.message = "No data"}).minimumHeight(), 128);

  CustomMessageDivider divider({.title = longText, .subtitle = longText});
  EXPECT_EQ(divider.titleBlock()->options().maxLines, 2);
  EXPECT_EQ(divider.subtitleBlock()->options().maxLines, 2);
}

TEST(DisplayTest, ToolTipsThatLookLikeMarkupShowLiterally) {
  for (const QString text : {"<b>not bold</b>", "a < b and c > d", "plain"}) {
    const QString tip = plainToolTip(text);
    // Qt draws a tooltip as rich text when it looks like markup. A tip that does not must be
    // passed on unchanged; one that does has to be wrapped or escaped, so it is read back through
    // a document, as Qt would, and compared with the original.
    if (!Qt::mightBeRichText(tip)) {
      EXPECT_EQ(tip, text);
      continue;
    }
    QTextDocument doc;
    doc.setHtml(tip);
    EXPECT_EQ(doc.toPlainText(), text) << text.toStdString();
  }
  // The button must put its tooltip through the same treatment, not only the free function.
  CustomHoverIconButton button({.icon = "close", .tooltip = QStringLiteral("<i>x</i>")});
  QTextDocument doc;
  doc.setHtml(button.toolTip());
  EXPECT_EQ(doc.toPlainText(), "<i>x</i>");
}

// A minimal entry type for the dropdown, which is a template and works with these three fields.
struct Protector {
  QString ca;
  QString manufacturer;
  QString name;
};

TEST(HearingProtectionDropdownTest, ShowsTheCatalogueEquivalentAndReportsTheCatalogueEntry) {
  using Dropdown = CustomHearingProtectionDropdown<Protector>;
  const std::vector<Protector> catalogue = {
      {"N/A", "N/A", "N/A"}, {"5745", "3M", "1100"}, {"29176", "3M", "1270"}, {"11882", "Honeywell", "Pomp"}};
  struct Case {
    Protector given;
    int shown;
  };
  for (const Case& c :
       {Case{{"29176", "3M", "old name"}, 2},  // by certificate number, not the first 3M
        Case{{"99999", "3M", "unknown"}, 1},   // else the first of its manufacturer
        Case{{"N/A", "N/A", "N/A"}, 0}, Case{{"1", "Nobody", "x"}, -1}}) {  // none is its equivalent
    // The order of the rules shows in the numbers: "29176" finds index 2 although index 1 is also
    // 3M, while the unknown "99999" falls back to index 1. With neither match the result is -1.
    EXPECT_EQ(Dropdown::currentIndex(catalogue, c.given), c.shown) << c.given.ca.toStdString();
  }
  std::vector<QString> picked;
  Dropdown list(catalogue, {"N/A", "N/A", "N/A"}, [&](const Protector& p) { picked.push_back(p.ca); });
  EXPECT_EQ(list.height(), 40);
  // The placeholder entry is shown as a translated text instead of its literal "N/A".
  EXPECT_EQ(list.shownText(), t().components.customHearingDropDown.none);
  // An entry reads as certificate number and name; the manufacturer is left out.
  EXPECT_EQ(list.itemText(2), "29176 - 1270");
  list.pick(3);
  // The callback gets the catalogue's entry at the picked index, here the fourth.
  EXPECT_EQ(picked, std::vector<QString>{"11882"});
  // The list keeps showing what its caller passes until told otherwise.
  EXPECT_EQ(list.shownIndex(), 0);
  list.setEquipment(catalogue[3]);
  EXPECT_EQ(list.shownText(), "11882 - Pomp");
}

// The open list is the entries and nothing else: no empty blocks above or below them.
TEST(HearingProtectionDropdownTest, OpenListHoldsOnlyItsEntries) {
  std::vector<Protector> catalogue = {{"N/A", "N/A", "N/A"}};
  // Adds 13 models numbered 5741 to 5753, 14 entries with the placeholder, to give the open list
  // plenty of rows.
  for (int i = 1; i < 14; ++i)
    catalogue.push_back({QString::number(5740 + i), "3M", QStringLiteral("Model %1").arg(i)});
  QWidget window;
  window.resize(1280, 720);
  auto* list = new CustomHearingProtectionDropdown<Protector>(catalogue, catalogue[6], nullptr, &window);
  list->setGeometry(100, 300, 300, 40);
  window.show();
  list->showPopup();
  QApplication::processEvents();
  // The popup must be a window of its own; otherwise the search below would count the page's
  // widgets as well.
  QWidget* popup = list->view()->window();
  ASSERT_NE(popup, &window);
  ASSERT_TRUE(popup->isVisible());
  const QRect inPopup(list->view()->mapTo(popup, QPoint(0, 0)), list->view()->size());
  int blocks = 0;
  for (QWidget* child : popup->findChildren<QWidget*>()) {
    // The list's own parts (its viewport, its scroll bar) do not count.
    if (child == list->view() || list->view()->isAncestorOf(child) || !child->isVisible()) continue;
    // Widgets that contain the list are its frame and do not count, nor do strips of at most 2
    // pixels. What remains would be visible room above or below the entries.
    if (child->height() > 2 && !child->isAncestorOf(list->view())) ++blocks;
  }
  EXPECT_EQ(blocks, 0) << "something besides the entries takes room in the open list";
  EXPECT_LE(inPopup.top(), 2);
  // bottom() is the last row inside, so height - 3 allows 2 pixels beneath the list, the same as
  // above it.
  EXPECT_GE(inPopup.bottom(), popup->height() - 3);
  // 200 pixels for the entries plus those 2 at the top and 2 at the bottom.
  EXPECT_LE(popup->height(), 200 + 4);
  // A picture is written only when the variable names a folder, so an ordinary run leaves no
  // files.
  if (const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR"); !dir.isEmpty()) {
    popup->grab().save(dir + "/hearing_protection_open.png");
  }
  list->hidePopup();
}

}  // namespace
