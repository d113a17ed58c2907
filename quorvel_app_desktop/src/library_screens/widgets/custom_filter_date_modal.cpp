/*
 * Draws the date filter panel and turns presses and slider moves into callbacks, while a
 * DateWindowModalModel does the day arithmetic. After each input sync() copies the model's
 * handles, labels and highlight to the widgets, so changes belong in the model first. When the
 * list is empty at construction, only a message is built and the other widgets stay null. The
 * build functions at the end wire the callbacks to a LibraryListHolder, held by plain pointer,
 * which must outlive the modal.
 */
#include "library_screens/widgets/custom_filter_date_modal.h"

#include "i18n/translations.h"
#include "library_screens/cubits/report_cubit.h"
#include "library_screens/cubits/test_cubit.h"
#include "library_screens/widgets/range_slider.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"
#include "shared_ui/components/buttons/pressable_widget.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A preset: an outlined box, filled with the accent colour while highlighted.
class PresetButton : public PressableWidget {
 public:
  PresetButton(QString text, std::function<void()> onTap, QWidget* parent)
      : PressableWidget(std::move(onTap), parent), text_(std::move(text)) {
    setFixedHeight(34);
    setCursor(Qt::PointingHandCursor);
  }
  void setHighlighted(bool on) {
    highlighted_ = on;
    // The property makes the state readable through a PressableWidget pointer, since this class is
    // local to the file.
    setProperty("highlighted", on);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(highlighted_ ? AppColors::accent : AppColors::grey, 1));
    // The highlight wins over hovering: a highlighted preset keeps its accent fill under the
    // pointer.
    p.setBrush(highlighted_ ? AppColors::accent
                            : (hovered() ? AppColors::hoverTile : QColor(Qt::transparent)));
    // The half-pixel inset puts the 1 pixel pen on pixel centres, so the outline is sharp and not
    // cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  bool highlighted_ = false;
};

QLabel* label(const QString& text, int pixelSize, QColor color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  l->setFont(f);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color);
  l->setPalette(pal);
  return l;
}

}  // namespace

// `model_` is built from `o_`, so `o_` must stay declared before it in the class.
CustomFilterDateModal::CustomFilterDateModal(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)), model_(o_.kind, o_.dateRange, o_.start, o_.end) {
  setFixedSize(kWidth, kHeight);
  const bool tests = o_.kind == DateWindowModalModel::Kind::tests;
  const auto& texts = t().components;
  // Has to come before isEmpty() and divisions() are asked below, as both depend on the stamps
  // taken here.
  computeDays();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 12);
  column->setSpacing(10);
  // This instance keeps the message even if the list fills later. The null `slider_` left by the
  // early return is what sync() tests.
  if (model_.isEmpty()) {
    empty_ =
        label(tests ? texts.customTestFilterDateModal.emptyData : texts.customReportFilterDateModal.emptyData,
              13, AppColors::textGrey, this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    column->addWidget(empty_, 1);
    return;
  }

  column->addWidget(
      label(tests ? texts.customTestFilterDateModal.showTest : texts.customReportFilterDateModal.showReport,
            14, Qt::white, this));
  const std::vector<std::vector<std::pair<FilterDateRangeEnum, std::function<void()>>>> rows = {
      {{FilterDateRangeEnum::thisWeek, o_.onThisWeek}, {FilterDateRangeEnum::last7Days, o_.onLast7Days}},
      {{FilterDateRangeEnum::lastWeek, o_.onLastWeek}, {FilterDateRangeEnum::last30Days, o_.onLast30Days}},
      {{FilterDateRangeEnum::lastMonth, o_.onLastMonth}},
  };
  for (const auto& row : rows) {
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    for (const auto& [preset, callback] : row) {
      // The preset and its callback are copied into the closure because `rows` is gone once the
      // constructor returns.
      auto* button = new PresetButton(
          preset.title(),
          [this, preset = preset, callback = callback] {
            // The holder is told first, so the refresh check in tapPreset() asks for the visible
            // count after the choice has been passed on.
            if (callback) callback();
            tapPreset(preset);
          },
          this);
      // Keyed by the preset's integer value, which sync() compares with the highlighted one.
      presets_[static_cast<int>(preset)] = button;
      line->addWidget(button, 1);
    }
    // A stretch equal to the button's own keeps a lone preset at about half the width, like those
    // in the full rows.
    if (row.size() == 1) line->addStretch(1);
    column->addLayout(line);
  }

  column->addSpacing(6);
  column->addWidget(
      label(tests ? texts.customTestFilterDateModal.range : texts.customReportFilterDateModal.timeRange, 14,
            Qt::white, this));
  slider_ = new RangeSlider({.divisions = model_.divisions(),
                             .start = model_.rangeValues().first,
                             .end = model_.rangeValues().second,
                             .onChanged =
                                 [this](double start, double end) {
                                   model_.moveHandles(start, end);
                                   sync();
                                 },
                             .onChangeEnd =
                                 [this](double, double) {
                                   // The holder hears of a range only when the drag ends; the
                                   // moves before that change just the model and the labels.
                                   if (o_.onRangeSelected)
                                     o_.onRangeSelected(model_.currentStart(), model_.currentEnd());
                                   // Comes after the callback, so that the count it compares is
                                   // the one after the new range was handed over.
                                   refreshCheck();
                                 }},
                            this);
  column->addWidget(slider_);
  auto* labels = new QHBoxLayout;
  startLabel_ = label({}, 12, AppColors::textGrey, this);
  endLabel_ = label({}, 12, AppColors::textGrey, this);
  labels->addWidget(startLabel_);
  labels->addStretch(1);
  labels->addWidget(endLabel_);
  column->addLayout(labels);
  column->addStretch(1);

  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  // A plain QWidget does not paint its palette's window colour unless this is set, and the line
  // would be invisible.
  divider->setAutoFillBackground(true);
  QPalette pal = divider->palette();
  pal.setColor(QPalette::Window, AppColors::hoverTile);
  divider->setPalette(pal);
  column->addWidget(divider);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  QFont f = font();
  f.setPixelSize(13);
  clear_ = new CustomSimpleTextButton(
      {.text = tests ? texts.customTestFilterDateModal.filter : texts.customReportFilterDateModal.filter,
       .onTap =
           [this] {
             // Clears the holder's window, then puts the model's handles back to 0 and 100 with no
             // preset highlighted.
             if (o_.onClear) o_.onClear();
             model_.clear();
             sync();
           },
       .font = f,
       .textColor = AppColors::accentLight},
      this);
  bottom->addWidget(clear_);
  column->addLayout(bottom);
  // Fills the two labels, created without text, and shows the highlight of the stored preset.
  sync();
}

// Gives null for a value without a button, such as `none`, and for every preset when the modal was
// built over an empty list.
PressableWidget* CustomFilterDateModal::presetButton(FilterDateRangeEnum preset) const {
  const auto it = presets_.find(static_cast<int>(preset));
  return it == presets_.end() ? nullptr : it->second;
}

// A missing `wholeList` counts as an empty list.
void CustomFilterDateModal::computeDays() {
  model_.computeDays(o_.wholeList ? o_.wholeList() : std::vector<std::int64_t>{});
}

void CustomFilterDateModal::refreshCheck() {
  // Only growth matters: with 10 stamps taken, 12 visible entries cause a recount, while 10 or
  // fewer do not. A filter that hides entries therefore leaves the slider's span alone.
  if (!o_.visibleCount || !model_.needsRefresh(o_.visibleCount())) return;
  computeDays();
  if (slider_) slider_->setDivisions(model_.divisions());
  sync();
}

void CustomFilterDateModal::tapPreset(FilterDateRangeEnum preset) {
  // Refreshing first lets the model set its labels from the new span and not the old one.
  refreshCheck();
  model_.tapPreset(preset);
  sync();
}

void CustomFilterDateModal::sync() {
  if (!slider_) return;
  slider_->setValues(model_.rangeValues().first, model_.rangeValues().second);
  startLabel_->setText(model_.initialStringDate());
  endLabel_->setText(model_.endStringDate());
  for (auto& [value, button] : presets_) {
    // The cast holds because the constructor puts only PresetButton objects into `presets_`. With
    // `none` highlighted no key matches, and all the buttons go plain.
    static_cast<PresetButton*>(button)->setHighlighted(value == static_cast<int>(model_.highlighted()));
  }
}

void CustomFilterDateModal::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(AppColors::hoverTile, 1));
  p.setBrush(AppColors::panel);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

QWidget* buildFilterDateModal(LibraryListHolder& holder, DateWindowModalModel::Kind kind) {
  LibraryListHolder* h = &holder;
  // The test table clears the window itself when the preset is the active one; the report holder
  // does that on its own.
  const bool clearsActivePreset = kind == DateWindowModalModel::Kind::tests;
  const auto preset = [h, clearsActivePreset](FilterDateRangeEnum value) {
    // The active preset is read at the press, not when the modal is built. If last7Days is active
    // and pressed again, the tests modal calls clearDateFilter(), while the reports modal passes
    // last7Days to handleFilterDate().
    return [h, clearsActivePreset, value] {
      if (clearsActivePreset && h->dateRange() == value) {
        h->clearDateFilter();
      } else {
        h->handleFilterDate(value);
      }
    };
  };
  // Created without a parent, so the caller must give it one or delete it.
  return new CustomFilterDateModal(
      {.kind = kind,
       .dateRange = h->dateRange(),
       .start = h->sliderStart(),
       .end = h->sliderEnd(),
       .wholeList = [h] { return h->wholeListStamps(); },
       .visibleCount = [h] { return h->visibleCount(); },
       .onThisWeek = preset(FilterDateRangeEnum::thisWeek),
       .onLast7Days = preset(FilterDateRangeEnum::last7Days),
       .onLastWeek = preset(FilterDateRangeEnum::lastWeek),
       .onLast30Days = preset(FilterDateRangeEnum::last30Days),
       .onLastMonth = preset(FilterDateRangeEnum::lastMonth),
       .onRangeSelected = [h](const QDateTime& s, const QDateTime& e) { h->handleRangeSelectionData(s, e); },
       .onClear = [h] { h->clearDateFilter(); }});
}

QWidget* buildTestFilterDateModal(TestCubit& cubit) {
  return buildFilterDateModal(cubit, DateWindowModalModel::Kind::tests);
}

QWidget* buildReportFilterDateModal(ReportCubit& cubit) {
  return buildFilterDateModal(cubit, DateWindowModalModel::Kind::reports);
}
