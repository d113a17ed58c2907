/*
 * Feeds responses into an AppWrapCubit and checks what two overlays on one window make of them:
 * alert cards at the bottom right and message bars at the top centre. A request becomes a visible
 * card only after a short delay on the virtual scheduler, so a test sends it, moves the clock on,
 * runs what is pending and then looks for widgets by object name. The same clock drives expiry,
 * which is why tests that show several batches advance it by 9 seconds to clear the earlier cards.
 * The checks cover identity, order, lifetime, texts, layout and which widget receives a press.
 */
#include "shared_ui/components/overlays/custom_app_alert_modal.h"
#include "shared_ui/components/overlays/custom_app_snack_bar_modal.h"

#include "layout_check.h"
#include "quorvel_async/virtual_scheduler.h"
#include "zorp_exception/core/zorp_exception_helper.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class OverlaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(1280, 720);
    window.show();
  }
  // Sends one alert and waits until its card is up. The clock stands 80 ms later afterwards, and
  // tests that measure lifetimes have to count that in.
  void alert(const ResponseStatusModel& r) {
    cubit.alert(r, AppAlertModel{});
    scheduler.advanceBy(80);
    scheduler.runPending();
  }
  // Leaves out hidden widgets that are still in the object tree. The order is that of the tree,
  // not of the screen, so a test that needs the top card sorts by position.
  QList<QWidget*> cards(const char* name) {
    QList<QWidget*> out;
    for (QWidget* w : window.findChildren<QWidget*>(name)) {
      if (w->isVisibleTo(&window)) out << w;
    }
    return out;
  }
  // The marker for a missing label tells it apart from an empty one, and spares the caller a null
  // check.
  QString labelText(QWidget* card, const char* name) {
    auto* l = card->findChild<QLabel*>(name);
    return l ? l->text() : QStringLiteral("<none>");
  }

  // The scheduler is installed before the cubit and the overlays are built, so they never see
  // another clock. The window is declared after the cubit and so destroyed before it.
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  AppWrapCubit cubit;
  QWidget window;
  CustomAppAlertModal* alerts = new CustomAppAlertModal(cubit, &window);
  CustomAppSnackBarModal* messages = new CustomAppSnackBarModal(cubit, &window);
};

TEST_F(OverlaysTest, RecordsAreTellByIdentityNotContents) {
  // Two records with equal contents still give two cards.
  alert(ResponseStatusModel{});
  alert(ResponseStatusModel{});
  EXPECT_EQ(alerts->notifications().size(), 2u);
  // The cubit takes a plain model, so the very same shared record can only be offered again by
  // handing it to the overlay directly. Being already listed, it adds nothing.
  const SharedResponse again = alerts->notifications().front().record;
  alerts->handleNewNotification(again, AppAlertModel{});
  scheduler.runPending();
  EXPECT_EQ(alerts->notifications().size(), 2u);
  EXPECT_EQ(cards("alertCard").size(), 2);
}

TEST_F(OverlaysTest, NewestAlertOnTopAndEachExpiresEightSecondsAfterItAppeared) {
  // A pass takes 80 + 1920 = 2000 ms, so the cards appear at 80, 2080 and 4080 ms and the loop
  // ends at 6000 ms.
  for (int i = 0; i < 3; ++i) {
    alert(ResponseStatusModel{.status = ResponseStatusEnum::failed,
                              .message = QStringLiteral("alert %1").arg(i)});
    scheduler.advanceBy(2000 - 80);
  }
  // Now 6 s after the first one appeared.
  ASSERT_EQ(alerts->notifications().size(), 3u);
  // The list has the newest record at its front and the oldest at its back.
  EXPECT_EQ(alerts->notifications().front().record->message, "alert 2");
  QList<QWidget*> shown = cards("alertCard");
  ASSERT_EQ(shown.size(), 3);
  // Sorted by height on the screen, so the first is the topmost card; this ties the order of the
  // records to what the user sees.
  std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) {
    return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
  });
  EXPECT_EQ(labelText(shown.front(), "alertMessage"), "alert 2");

  scheduler.advanceBy(2080);  // 8 s after the first appeared (80 ms after its request)
  // At 8080 ms the first card has had its 8 seconds; the other two last until 10080 and 12080 ms.
  ASSERT_EQ(alerts->notifications().size(), 2u);
  EXPECT_EQ(alerts->notifications().back().record->message, "alert 1");
  // Reaches 12080 ms, the very moment the last card runs out. The overlay's content goes with it
  // rather than staying behind empty.
  scheduler.advanceBy(4000);
  EXPECT_FALSE(alerts->hasNotifications());
  EXPECT_EQ(alerts->overlayContent(), nullptr);
}

TEST_F(OverlaysTest, AlertTitleAndSecondLineByStatus) {
  alert(ResponseStatusModel::fromAppCode(AppResponseCodesEnum::appNoInternetConnection));  // info
  alert(ResponseStatusModel::fromAppCode(AppResponseCodesEnum::deviceNotAvailable));       // failed
  const QList<QWidget*> shown = cards("alertCard");
  ASSERT_EQ(shown.size(), 2);
  QWidget* failedCard = nullptr;
  QWidget* infoCard = nullptr;
  // Only a failure has a message line, so its presence sorts the two cards. The conditional picks
  // which pointer is assigned; two cards of one kind would leave the other pointer null and stop
  // at the assertion below.
  for (QWidget* c : shown) (c->findChild<QLabel*>("alertMessage") ? failedCard : infoCard) = c;
  ASSERT_TRUE(failedCard && infoCard);
  EXPECT_EQ(labelText(infoCard, "alertTitle"),
            ZorpExceptionHelper::responseStatusEnumToString(ResponseStatusEnum::info));
  EXPECT_EQ(infoCard->findChild<QLabel*>("alertTitle")->palette().color(QPalette::WindowText),
            QColor(0xFC, 0, 0));
  const QString expected = ZorpExceptionHelper::getMessage(
      ResponseStatusModel::fromAppCode(AppResponseCodesEnum::deviceNotAvailable));
  EXPECT_FALSE(expected.isEmpty());
  // Accepts the whole message or a shortened one: without its last character, the ellipsis, a cut
  // label must still be the beginning of the full text.
  EXPECT_TRUE(expected.startsWith(labelText(failedCard, "alertMessage").chopped(1)) ||
              labelText(failedCard, "alertMessage") == expected);
}

// The reason of a failure is read whole: it wraps inside the card, which grows for it, and nothing of it
// is cut by the card or by the overlay.
TEST_F(OverlaysTest, AFailureTextWrapsWholeInItsCard) {
  const QStringList reasons = {
      QString::fromUtf8("Correo electr\u00f3nico o contrase\u00f1a incorrectos."),
      QString::fromUtf8(
          "E-mail ou senha incorretos. Verifique os dados digitados e tente novamente em alguns minutos."),
      // One unbroken word wider than the card: it breaks inside the word rather than at the card's edge.
      QString::fromUtf8(
          "ZorpExceptionCodesEnum.grpcUnavailableTheServiceIsCurrentlyUnavailableTryAgainLater"),
  };
  for (const QString& reason : reasons) {
    // None of these may expire before the checks: three alerts move the clock by only 240 ms.
    alert(ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault, reason));
  }
  const QList<QWidget*> shown = cards("alertCard");
  ASSERT_EQ(shown.size(), reasons.size());
  QWidget* list = alerts->overlayContent();
  for (QWidget* card : shown) {
    auto* message = card->findChild<QLabel*>("alertMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(reasons.contains(message->text())) << message->text().toStdString();
    // heightForWidth() is the height the wrapped text needs at the width the label really has; a
    // lower label would hide its last lines.
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << message->text().toStdString();
    // Its lines hold every character: room for the whole text's width.
    const int lines = message->heightForWidth(message->width()) / message->fontMetrics().lineSpacing();
    // Wrapping cannot make text narrower in total, so lines times width must reach at least the
    // length of the text on a single line.
    EXPECT_GE(lines * message->width(), message->fontMetrics().horizontalAdvance(message->text()))
        << message->text().toStdString();
    // The label's rectangle is mapped into the card before the comparison, since the two use
    // different origins.
    const QRect inCard(message->mapTo(card, QPoint(0, 0)), message->size());
    EXPECT_TRUE(card->rect().contains(inCard)) << message->text().toStdString();
    EXPECT_EQ(card->width(), 400);
    // 80 is the height of a card with a title alone; a longer text may only add to it.
    EXPECT_GE(card->height(), 80);
  }
  // Cards lie 8 pixels apart, so three of them add 16 to the sum of their heights. Past 450 the
  // column stops growing.
  int total = 8 * (static_cast<int>(shown.size()) - 1);
  for (QWidget* card : shown) total += card->height();
  EXPECT_EQ(list->height(), std::min(450, total)) << "the column is as high as its cards";

  // Pictures of the card with the unbroken text, in each language.
  scheduler.advanceBy(9000);
  for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
    // Lives for one pass of the loop, so the alert is built and drawn while this language is in
    // use.
    const layout_check::UseLocale use(locale);
    alert(ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault, reasons.last()));
    const QString suffix = locale == AppLocale::en   ? QStringLiteral("en")
                           : locale == AppLocale::br ? QStringLiteral("br")
                                                     : QStringLiteral("es");
    layout_check::shoot(&window, QStringLiteral("alert_long_failure_%1").arg(suffix));
    // Longer than a card's 8 seconds, so the next picture shows one card and not two.
    scheduler.advanceBy(9000);
  }
}

// A success that tells something of its own (where a file went) shows it whole under its title; a bare
// success, a warning and an info keep their title alone.
TEST_F(OverlaysTest, ASuccessShowsWhatItTellsUnderItsTitle) {
  const QString told = QStringLiteral(
      "File exported with success.\n/home/ana/Documents/Reports/Line 3 of the north press hall-14-05-09 "
      "02-03-2024.pdf");
  // Pairs what the caller passes as detail with what the card should show. The warning row passes
  // a text and expects none, which proves that the status decides and not merely whether a detail
  // was given.
  const struct {
    ResponseStatusModel record;
    QString given;   // the alert's detail
    QString detail;  // empty: no second line
  } cases[] = {
      {ResponseStatusModel{}, told, told},
      {ResponseStatusModel{}, {}, {}},
      // A success's own message is a service's words, not a text for the user.
      {ResponseStatusModel{.message = QStringLiteral("Successfully changed password")}, {}, {}},
      {ResponseStatusModel{.status = ResponseStatusEnum::warning, .message = QStringLiteral("careful")},
       told,
       {}},
      {ResponseStatusModel{.status = ResponseStatusEnum::info, .message = QStringLiteral("note")}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.message.toStdString());
    // Goes to the cubit directly, because the fixture's helper always sends an empty AppAlertModel
    // and could not carry the detail.
    cubit.alert(c.record, AppAlertModel{.detail = c.given});
    scheduler.advanceBy(80);
    scheduler.runPending();
    const QList<QWidget*> shown = cards("alertCard");
    ASSERT_EQ(shown.size(), 1);
    QWidget* card = shown.front();
    EXPECT_EQ(card->findChild<QLabel*>("alertMessage"), nullptr);
    auto* detail = card->findChild<QLabel*>("alertDetail");
    // Without a second line the card keeps its base height of 80; with one, the label must be high
    // enough for its wrapped text and lie inside the card.
    if (c.detail.isEmpty()) {
      EXPECT_EQ(detail, nullptr);
      EXPECT_EQ(card->height(), 80);
    } else {
      ASSERT_NE(detail, nullptr);
      EXPECT_EQ(detail->text(), c.detail);
      EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
      EXPECT_TRUE(card->rect().contains(QRect(detail->mapTo(card, QPoint(0, 0)), detail->size())));
    }
    // Lets the card expire, so that the next case finds exactly one again.
    scheduler.advanceBy(9000);
  }
}

TEST_F(OverlaysTest, AlertsSitBottomRightAndMessagesTopCentre) {
  alert(ResponseStatusModel{});
  cubit.snackBar(ResponseStatusModel::fromAppCode(AppResponseCodesEnum::appConnectionRestored),
                 AppAlertModel{});
  scheduler.advanceBy(100);
  scheduler.runPending();
  // The content's parent is the widget that is placed in the window, so position and size are read
  // from there.
  QWidget* alertEntry = alerts->overlayContent()->parentWidget();
  QWidget* messageEntry = messages->overlayContent()->parentWidget();
  // The card's left edge is at 1280 - 20 - 400 = 860 and its top at 720 - 10 - 80 = 630, which
  // leaves margins of 20 and 10. The bar is 640 wide, so centring puts it at (1280 - 640) / 2 =
  // 320.
  EXPECT_EQ(alertEntry->geometry(), QRect(1280 - 20 - 400, 720 - 10 - 80, 400, 80));
  EXPECT_EQ(messageEntry->geometry().left(), 320);
  EXPECT_EQ(messageEntry->geometry().top(), 56);
  EXPECT_EQ(messageEntry->geometry().width(), 640);
  EXPECT_LE(messageEntry->geometry().height(), 200);
  window.resize(1600, 900);
  // The same entry widget follows the corner of the resized window, to (1180, 810), without a new
  // alert.
  EXPECT_EQ(alertEntry->geometry().topLeft(), QPoint(1600 - 420, 900 - 90));
}

TEST_F(OverlaysTest, MessageWithoutCloseStaysItsDurationAndOpensItsLinkOnEveryPress) {
  QStringList opened;
  // The opener is static while the lambda refers to a local list, so it is reset at the end of the
  // test, before that list goes.
  CustomAppSnackBarModal::setUriOpener([&](const QString& u) { opened << u; });
  cubit.snackBar(ResponseStatusModel{},
                 AppAlertModel{.uri = "https://example.org", .duration = 30, .canClose = false});
  scheduler.advanceBy(100);
  scheduler.runPending();
  QList<QWidget*> bars = cards("snackBar");
  ASSERT_EQ(bars.size(), 1);
  EXPECT_EQ(bars[0]->findChild<QWidget*>("snackClose"), nullptr);
  // Two presses give two openings: the first neither closes the bar nor uses up the link.
  QTest::mouseClick(bars[0], Qt::LeftButton);
  QTest::mouseClick(bars[0], Qt::LeftButton);
  EXPECT_EQ(opened, QStringList({"https://example.org", "https://example.org"}));
  // The duration is in seconds. The clock stands at 29900 ms here, just short of 30 s, and the
  // next step takes it to 30100 ms.
  scheduler.advanceBy(29800);
  EXPECT_TRUE(messages->hasNotifications());
  scheduler.advanceBy(200);
  EXPECT_FALSE(messages->hasNotifications());
  CustomAppSnackBarModal::setUriOpener(nullptr);
}

TEST_F(OverlaysTest, ClosingTheOnlyCardRemovesTheOverlayAtOnce) {
  alert(ResponseStatusModel{});
  ASSERT_TRUE(alerts->overlayContent());
  auto* close = cards("alertCard").front()->findChild<QWidget*>("alertClose");
  ASSERT_TRUE(close);
  QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
  // Checked without moving the clock: the press itself removes the record and the overlay, with no
  // closing delay.
  EXPECT_FALSE(alerts->hasNotifications());
  EXPECT_EQ(alerts->overlayContent(), nullptr);
  scheduler.advanceBy(9000);  // its expiry finds nothing
  EXPECT_FALSE(alerts->hasNotifications());
}

// The red "not available" bar lies over the page's top (its tabs): a press on the bar reaches the tab
// beneath it; only its close button is the bar's own.
TEST_F(OverlaysTest, MessageBarLetsPressesThroughToWhatLiesBeneathExceptItsClose) {
  auto* tab = new QPushButton(QStringLiteral("Chart"), &window);
  // Spans the window's full width from y 56, the height at which message bars start, so the bar
  // comes to lie over it.
  tab->setGeometry(0, 56, 1280, 80);
  tab->show();
  int pressed = 0;
  QObject::connect(tab, &QPushButton::clicked, [&] { ++pressed; });
  // 300 seconds keep the bar from expiring in the middle of the test, so only its close button can
  // remove it.
  cubit.snackBar(ResponseStatusModel::fromAppCode(AppResponseCodesEnum::deviceNotAvailable),
                 AppAlertModel{.duration = 300, .canClose = true});
  scheduler.advanceBy(100);
  scheduler.runPending();
  QList<QWidget*> bars = cards("snackBar");
  ASSERT_EQ(bars.size(), 1);
  // As the window system does: the press goes to the widget under the pointer.
  const auto pressAt = [&](const QPoint& inWindow) {
    // childAt() passes over hidden widgets and those set transparent for mouse events, so it finds
    // the widget a real press would reach. A click sent straight to the bar would prove nothing
    // about that.
    QWidget* under = window.childAt(inWindow);
    EXPECT_NE(under, nullptr);
    // A lambda that returns a value cannot use ASSERT, so it leaves by hand before the null
    // pointer is used.
    if (!under) return static_cast<QWidget*>(nullptr);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&window, inWindow));
    return under;
  };
  // Kept in window coordinates, so the same spot can be pressed again once the bar is gone.
  const QPoint barCentre = bars[0]->mapTo(&window, bars[0]->rect().center());
  EXPECT_EQ(pressAt(barCentre), tab) << "the bar is in the way";
  EXPECT_EQ(pressed, 1);
  EXPECT_TRUE(messages->hasNotifications());

  QWidget* close = bars[0]->findChild<QWidget*>("snackClose");
  ASSERT_NE(close, nullptr);
  pressAt(close->mapTo(&window, close->rect().center()));
  // The close button lies over the tab as well, yet the count stays at 1: the press ends there and
  // does not fall through.
  EXPECT_EQ(pressed, 1) << "a press on the close button is the bar's";
  EXPECT_FALSE(messages->hasNotifications());
  QApplication::processEvents();
  EXPECT_EQ(pressAt(barCentre), tab);
  EXPECT_EQ(pressed, 2);
}

}  // namespace
