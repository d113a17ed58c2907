/*
 * Builds the page for the tests stored on the instrument, and the frame that the saved-tests page
 * uses as well. The page starts the USB read on the shared TestCubit, then hands that cubit to the
 * frame and its table.
 */
#include "screens/kavel/test_list/kavel_test_list_page.h"

#include "device_screens/kavel/kavel_cubit.h"
#include "i18n/translations.h"
#include "library_screens/cubits/test_cubit.h"
#include "library_screens/widgets/tests_view.h"

#include <QVBoxLayout>

// The base class is given the pointer first; only the last use, for the table, moves it away.
KavelTestsFrame::KavelTestsFrame(std::shared_ptr<TestCubit> cubit, const QString& title,
                                 const QString& subtitle, const QString& filterText, QWidget* parent)
    : LibraryListFrame(cubit,
                       {.title = title,
                        .subtitle = subtitle,
                        .filterText = filterText,
                        .margins = QMargins(40, 30, 40, 20),
                        .openWeight = QFont::Bold},
                       parent) {
  // The instrument's lists leave the device-type column out.
  setTable(new TestsView(std::move(cubit),
                         {TestFilterFieldsEnum::name, TestFilterFieldsEnum::date,
                          TestFilterFieldsEnum::duration, TestFilterFieldsEnum::actions},
                         this));
}

KavelTestListPage::KavelTestListPage(std::shared_ptr<KavelCubit> kavel, std::shared_ptr<TestCubit> tests,
                                     QWidget* parent)
    : QWidget(parent), kavel_(std::move(kavel)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  const auto& texts = t().views.kavelTestList;
  // Has to come before the next statement, which moves tests away and leaves it null.
  tests->getAllFromDeviceUsb();
  frame_ = new KavelTestsFrame(std::move(tests), texts.tests, texts.subtitle, texts.filter, this);
  column->addWidget(frame_);
}
