/*
 * Builds the instrument's test list: a reusable frame with heading, filter button and table, and a
 * page that starts the USB load and hosts that frame. The frame follows the test cubit and
 * recreates its button on each state, while taps go back to the cubit to change the filter.
 */
#include "modules/kavel/test_list/kavel_test_list_page.h"

#include "i18n/translations.h"
#include "modules/analysis/cubits/test_cubit.h"
#include "modules/analysis/widgets/tests_view.h"
#include "modules/kavel/kavel_cubit.h"
#include "shared/components/buttons/custom_text_icon_button.h"
#include "shared/components/display/custom_message_divider.h"
#include "shared/styles/app_colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

KavelTestsFrame::KavelTestsFrame(std::shared_ptr<TestCubit> cubit, const QString& title, const QString& subtitle,
                                 const QString& filterText, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)), filterText_(filterText) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(40, 30, 40, 20);
  column->setSpacing(12);
  column->addWidget(new CustomMessageDivider({.title = title, .subtitle = subtitle}, this));
  filterRow_ = new QHBoxLayout();
  filterRow_->addStretch(1);
  column->addLayout(filterRow_);
  // The instrument's lists leave the device-type column out.
  column->addWidget(new TestsView(cubit_,
                                  {TestFilterFieldsEnum::name, TestFilterFieldsEnum::date, TestFilterFieldsEnum::duration,
                                   TestFilterFieldsEnum::actions},
                                  this),
                    1);
  // Subscribing only covers later states, so the current one is applied by hand right after.
  cubit_->listen(this, [this](const TestState& s) { onState(s); });
  onState(cubit_->state());
}

// True only after a state that was not loading and had at least one test.
bool KavelTestsFrame::showsFilterButton() const { return filterButton_ != nullptr; }

void KavelTestsFrame::onState(const TestState& state) {
  if (filterButton_) {
    filterRow_->removeWidget(filterButton_);
    // Deferred because a tap can lead back here while the button's handler is still running.
    // Clearing the pointer makes showsFilterButton correct straight away.
    filterButton_->deleteLater();
    filterButton_ = nullptr;
  }
  if (state.status == TestCubitStatus::loading || state.tests.empty()) return;
  QFont f;
  f.setPixelSize(14);
  if (state.isFilterEnabled) f.setBold(true);
  // The handler captures only a weak reference, so it neither extends the cubit's life nor touches
  // the frame.
  std::weak_ptr<TestCubit> weak = cubit_;
  filterButton_ = new CustomTextIconButton(
      {.title = filterText_,
       .icon = state.isFilterEnabled ? QStringLiteral("filterSelected") : QStringLiteral("filter"),
       .onTap = [weak] {
         if (auto c = weak.lock()) c->setFilterStatus();
       },
       .font = f,
       .textColor = state.isFilterEnabled ? AppColors::accent : QColor(Qt::white)},
      this);
  filterButton_->setObjectName(QStringLiteral("filterButton"));
  filterRow_->addWidget(filterButton_);
}

KavelTestListPage::KavelTestListPage(std::shared_ptr<KavelCubit> kavel, std::shared_ptr<TestCubit> tests, QWidget* parent)
    : QWidget(parent), kavel_(std::move(kavel)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  const auto& texts = t().views.kavelTestList;
  // Has to come before the next line, which moves tests away and leaves this pointer empty.
  tests->getAllFromDeviceUsb();
  frame_ = new KavelTestsFrame(std::move(tests), texts.tests, texts.subtitle, texts.filter, this);
  column->addWidget(frame_);
}
