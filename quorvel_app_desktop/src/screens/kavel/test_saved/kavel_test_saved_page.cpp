/*
 * Builds the saved-tests page: it starts the load on the shared TestCubit and shows the result in
 * the same frame as the USB list.
 */
#include "screens/kavel/test_saved/kavel_test_saved_page.h"

#include "device_screens/kavel/kavel_cubit.h"
#include "i18n/translations.h"
#include "library_screens/cubits/test_cubit.h"
#include "screens/kavel/test_list/kavel_test_list_page.h"

#include <QVBoxLayout>

KavelTestSavedPage::KavelTestSavedPage(std::shared_ptr<KavelCubit> kavel, std::shared_ptr<TestCubit> tests,
                                       QWidget* parent)
    : QWidget(parent), kavel_(std::move(kavel)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  const auto& texts = t().views.kavelTestSaved;
  // Uses tests before the move below empties the pointer.
  auto load = tests->getAllFromDevice();
  frame_ = new KavelTestsFrame(std::move(tests), texts.tests, texts.subtitle, texts.filter, this);
  column->addWidget(frame_);
}
