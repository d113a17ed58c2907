/*
 * Builds the pages of the report wizard, each a column of widgets over the one report kept in the
 * shared holder. A constructor makes its widgets from the holder's current state and then calls
 * startListening, which runs refresh once and again whenever the holder reports a new state. User
 * input goes the other way: callbacks call setters on the holder, and refresh brings the result
 * back to the widgets. Form checks are lent to the holder as callbacks through its form keys, so a
 * step that lends one takes it back in its destructor. Destructors that write to the holder first
 * check that it is alive and stop listening.
 */
#include "reports/kavel_report_steps.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include "charts/views/tooltips/custom_kavel_dosimeter_tooltip.h"
#include "date_time_helper.h"
#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"
#include "platform/services/file_service.h"
#include "reports/constants/kavel_hearing_protection_constants.h"
#include "reports/kavel_reports_cubit.h"
#include "shared_ui/components/buttons/custom_check_box_tile.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"
#include "shared_ui/components/buttons/custom_toggle_component.h"
#include "shared_ui/components/dropdowns/custom_hearing_protection_dropdown.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/tooltips/custom_tooltip_overlay.h"
#include "shared_ui/helpers/icon_helper.h"

namespace {

const QColor kBright(0xD2, 0xD2, 0xD2);
const QColor kDim(0x82, 0x82, 0x82);

// Word wrap lets long translated texts fold instead of widening the step. With no parent given,
// the label is owned by whichever widget's layout later takes it in.
QLabel* label(const QString& text, QColor color = kBright, int px = 16, QWidget* parent = nullptr) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(color.name()).arg(px));
  l->setWordWrap(true);
  return l;
}
// The 16 px title of a check box, regular while it can be ticked and light while it cannot.
QFont checkBoxTitleFont(QFont::Weight weight) {
  QFont f;
  f.setPixelSize(16);
  f.setWeight(weight);
  return f;
}
// The style sheet is replaced as a whole, so the size has to be given again with the colour: a
// label made at 14 px and recoloured without px would jump to 16. A null label is skipped.
void setColor(QLabel* l, QColor c, int px = 16) {
  if (l) l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(c.name()).arg(px));
}

// A channel's name, its "?" hint when the test did not use it, and its switch.
ReportSwitch channelSwitch(QHBoxLayout* row, const QString& name, const QString& hint, bool used, bool value,
                           std::function<void(bool)> onChanged) {
  // The title and toggle are handed back because refresh needs the toggle later. A channel the
  // test did not use gets a dim title, the hint and a disabled toggle, but the toggle still shows
  // the value passed in.
  ReportSwitch s;
  auto* box = new QWidget;
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  s.title = label(name, used ? Qt::white : kDim);
  h->addWidget(s.title);
  if (!used) h->addWidget(new CustomTextTooltip(t().views.kavelReportStepCalibration.ask, kDim, hint));
  h->addStretch();
  s.toggle = new CustomToggleComponent({.value = value, .isEnable = used, .onChanged = std::move(onChanged)});
  h->addWidget(s.toggle);
  // Equal stretch gives the two channels of a row the same width, so the mic and mire halves line
  // up with the columns below them.
  row->addWidget(box, 1);
  return s;
}

QString utcText(std::int64_t ms, const QString& format) {
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(ms, format, true);
}

}  // namespace

// ---- base --------------------------------------------------------------------------------------------

KavelReportStepBase::KavelReportStepBase(KavelReportsCubit& cubit, QWidget* parent)
    : QWidget(parent), cubit_(cubit), holder_(&cubit) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(40, 12, 40, 12);
  column_->setSpacing(12);
}

KavelReportStepBase::~KavelReportStepBase() = default;

// Drops every connection from the holder to this step at once. The holder may already be gone when
// the step dies, hence the check before the reference is used.
void KavelReportStepBase::stopListening() {
  // What a leaving step writes must not refresh the step being torn down.
  if (holderAlive()) QObject::disconnect(&cubit_, nullptr, this, nullptr);
}

// Has to be the last call of a step's constructor. refresh touches the step's widgets, so they
// must exist by then, and only from the derived constructor does the call reach that step's own
// refresh.
void KavelReportStepBase::startListening() {
  // The stretch takes up the spare height and keeps the content at the top; a widget added to the
  // column after this would land below it.
  column_->addStretch();
  // The first fill is done by hand, so the step shows the report without waiting for the next
  // change.
  refresh(cubit_.state());
  cubit_.listen(this, [this](const KavelReportsState& s) { refresh(s); });
}

void KavelReportStepBase::addHeader(const QString& title, const QString& description) {
  column_->addWidget(label(title, Qt::white, 18));
  auto* line = new QWidget;
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: #3E3E3E;"));
  column_->addWidget(line);
  column_->addWidget(label(description, kDim, 16));
}

// Each part becomes a caption above its control, and its stretch decides how the parts share the
// width. A negative spacing leaves the style's default gap in place; 0 or more replaces it.
void KavelReportStepBase::addRow(std::initializer_list<Captioned> parts, int spacing) {
  auto* row = new QHBoxLayout;
  if (spacing >= 0) row->setSpacing(spacing);
  for (const Captioned& part : parts) {
    auto* side = new QVBoxLayout;
    side->addWidget(part.caption);
    side->addWidget(part.control);
    row->addLayout(side, part.stretch);
  }
  column_->addLayout(row);
}

// Climbs from a widget to its window, then to the window of that window's parent, until a window
// has no parent. A label in a dialog opened over the main window therefore gives the main window,
// not the dialog.
const QWidget* KavelReportStepBase::programWindow(const QWidget* w) {
  // The wizard is a dialog of its own; the rule is about the window that dialog stands on.
  const auto top = [](const QWidget* x) {
    x = x->window();
    while (x->parentWidget()) x = x->parentWidget()->window();
    return x;
  };
  if (w && w->parentWidget()) return top(w);
  // Not placed yet (a step is made before it goes into the dialog): the window the dialog opens over.
  const QWidget* active = QApplication::activeWindow();
  // With no active window either, the widget itself is returned, which may be null; callers have
  // to allow for that.
  return active ? top(active) : w;
}

// The limit is exclusive: a window 1439 px wide is small, one of 1440 is not. When no window can
// be found the answer is false, so the normal layout is used.
bool KavelReportStepBase::isSmallWindow(const QWidget* w) {
  const QWidget* win = programWindow(w);
  return win && win->width() < 1440;
}

// ---- information -------------------------------------------------------------------------------------

KavelReportStepInformation::KavelReportStepInformation(KavelReportsCubit& cubit, QWidget* parent)
    : KavelReportStepBase(cubit, parent) {
  const auto& tx = t().views.kavelReportStepInformation;
  addHeader(tx.reportInformation, tx.infoDescription);
  auto text = [](const QString& v) { return ValidatorHelper::string(v); };
  auto hoursRule = [](const QString& v) { return ValidatorHelper::number(v, 40); };
  column()->addWidget(label(tx.reportName));
  name_ = new CustomTextFormField({.hint = tx.reportName, .shrinks = true, .validator = text});
  column()->addWidget(name_);

  // The suggestions may not be there yet. The boxes then start with an empty list and still take
  // typed text.
  const auto& strings = cubit.state().autoCompleteStrings;
  // Only a picked suggestion is sent at once. A typed company name reaches the report through
  // setTextControllersValue, when the evaluator box is ticked or unticked or the step is left.
  company_ = new CustomAutoCompleteBox(
      {.options = strings ? strings->companies : QStringList(),
       .onSelected = [this](const QString& s) { cubit_.setInfoEvaluatedCompany(s); },
       .validator = text,
       .hint = tx.company});
  // Has no validator and is not part of the form check below, so an empty department does not stop
  // the user from moving on.
  department_ = new CustomTextFormField({.hint = tx.department, .shrinks = true});
  addRow({{label(tx.analyzedCompany), company_}, {label(tx.department), department_}});
  employee_ = new CustomTextFormField({.hint = tx.analyzedEmployee, .shrinks = true, .validator = text});
  hours_ = new CustomTextFormField({.hint = tx.workHours,
                                    .keyboardType = CustomTextFormField::KeyboardType::number,
                                    .shrinks = true,
                                    .validator = hoursRule});
  addRow({{label(tx.analyzedEmployee), employee_}, {label(tx.workHours), hours_}});

  // The typed texts are stored before the flag changes, so the report already holds them when the
  // state that follows the flag is handled.
  showEvaluator_ = new CustomCheckBoxTile({.title = tx.viewInformation, .onChanged = [this](bool v) {
                                             setTextControllersValue();
                                             cubit_.setShowEvaluation(v);
                                           }});
  column()->addWidget(showEvaluator_);
  performedBy_ = label(tx.performedBy);
  // The rule reads evaluatorShown_ at the time of the check, so the field need not be rebuilt when
  // the box is ticked: hidden evaluator data passes even when empty. Unlike the company, typed
  // text is sent as well as a picked suggestion.
  evaluator_ = new CustomAutoCompleteBox(
      {.options = strings ? strings->evaluators : QStringList(),
       .onSelected = [this](const QString& s) { cubit_.setInfoPerformed(s); },
       .onChanged = [this](const QString& s) { cubit_.setInfoPerformed(s); },
       .validator =
           [this](const QString& v) { return evaluatorShown_ ? ValidatorHelper::string(v) : std::nullopt; },
       .hint = tx.performedBy});
  registerTitle_ = label(tx.registration);
  register_ = label(QString(), kDim);
  addRow({{performedBy_, evaluator_}, {registerTitle_, register_}});

  // Each validate call stands to the left of && so that it runs even after an earlier failure.
  // With an empty name and empty hours both fields are checked and can show their errors; with ok
  // on the left, the check would end at the name.
  cubit_.genericFormKey.attach(this, [this] {
    bool ok = name_->validate();
    ok = company_->field()->validate() && ok;
    ok = employee_->validate() && ok;
    ok = hours_->validate() && ok;
    return ok;
  });
  // The evaluator has a key of its own, so the holder can check it apart from the general fields.
  cubit_.secondaryFormKey.attach(this, [this] { return evaluator_->field()->validate(); });
  startListening();
}

// The fields can still be read here, because Qt deletes child widgets only after this body has
// run. The order matters: stop listening, write the texts, then take back the two checks, whose
// lambdas hold this pointer.
KavelReportStepInformation::~KavelReportStepInformation() {
  if (!holderAlive()) return;
  stopListening();
  // Leaving the screen writes the typed texts into the report.
  setTextControllersValue();
  cubit_.genericFormKey.detach(this);
  cubit_.secondaryFormKey.detach(this);
}

// Sends all six fields together. They are all plain texts, so a swapped pair would still compile
// and put one value in another's place; keep the order in step with the setter's parameters.
void KavelReportStepInformation::setTextControllersValue() {
  cubit_.setInformationValues(company_->field()->text(), department_->text(), employee_->text(),
                              name_->text(), evaluator_->field()->text(), hours_->text());
}

// Decides whether the report may overwrite what stands in the fields. A cleaning forces the
// report's values in, an update flag leaves the fields alone for one pass, and otherwise only
// empty fields are filled.
void KavelReportStepInformation::_handleControllersData(const KavelReportsState& state) {
  if (!state.report) return;
  const auto& r = *state.report;
  struct Pair {
    CustomTextFormField* field;
    QString value;
  };
  const Pair pairs[] = {{company_->field(), r.evaluatedCompany}, {hours_, r.information.workHours},
                        {employee_, r.evaluatedEmployee},        {department_, r.department},
                        {evaluator_->field(), r.evaluatorName},  {name_, r.name}};
  // A flag set by a write made while another step was shown belongs to no build of this one: the
  // first build of each visit fills the empty fields from the report.
  if (!filledOnce_) {
    filledOnce_ = true;
    // Skipped during a cleaning, because that branch comes first below and overwrites the fields
    // whatever the update flag says.
    if (cubit_._isUpdatingAutoComplete && !cubit_._isCleaningData) cubit_.setIsUpdating();
  }
  if (cubit_._isCleaningData) {
    // Empty values are written too; this is what makes a cleaned field go blank, since the
    // ordinary fill further down skips them.
    for (const Pair& p : pairs) p.field->setText(p.value);
    cubit_.setCleaningData();
  } else if (cubit_._isUpdatingAutoComplete) {
    // The state came from a write that the fields already reflect or are ahead of, so this pass
    // only settles the flag and touches no text.
    cubit_.setIsUpdating();
  } else {
    // A field that holds text wins over the report. With "7" typed as hours and "8" in the report,
    // the field keeps "7"; an empty field would take the "8".
    for (const Pair& p : pairs)
      if (p.field->text().isEmpty() && !p.value.isEmpty()) p.field->setText(p.value);
  }
}

void KavelReportStepInformation::refresh(const KavelReportsState& state) {
  _handleControllersData(state);
  if (!state.report) return;
  // Kept as a member because the evaluator's validator reads it between refreshes.
  evaluatorShown_ = state.report->information.showEvaluator;
  showEvaluator_->setValue(evaluatorShown_);
  // Only the editing is switched off. The text stays in the field, and setTextControllersValue
  // still stores it.
  evaluator_->field()->setEnable(evaluatorShown_);
  setColor(performedBy_, evaluatorShown_ ? kBright : kDim);
  setColor(registerTitle_, evaluatorShown_ ? kBright : kDim);
  register_->setText(state.report->evaluatorRegister);
}

// ---- calibration -------------------------------------------------------------------------------------

KavelReportStepCalibration::KavelReportStepCalibration(KavelReportsCubit& cubit, QWidget* parent)
    : KavelReportStepBase(cubit, parent) {
  const auto& tx = t().views.kavelReportStepCalibration;
  addHeader(tx.calibration, tx.calibrationDescription);
  column()->addWidget(label(tx.fieldVerification, Qt::white));
  const auto& st = cubit.state();
  // Without a loaded test no channel counts as used, so both switches come up disabled with their
  // hints.
  const bool mic = st.test && st.test->enabledChannels.hasMic();
  const bool mire = st.test && st.test->enabledChannels.hasMire();
  const auto* r = st.report.get();
  auto* switches = new QHBoxLayout;
  mic_ = channelSwitch(switches, tx.mic, tx.emptyData, mic, r && r->calibration.showMicInChart,
                       [this](bool v) { cubit_.setShowMicCalibration(v); });
  mire_ = channelSwitch(switches, tx.mire, tx.emptyData, mire, r && r->calibration.showMireInChart,
                        [this](bool v) { cubit_.setShowMireCalibration(v); });
  column()->addLayout(switches);
  auto* data = new QHBoxLayout;
  // Draws one channel's column and gathers its labels in rows, so that refresh can dim or brighten
  // the whole column without building it again. The offset has two fixed decimals: 0.5 reads 0.50.
  auto channel = [&](const KavelTestCalibrationModel& c, std::vector<QLabel*>& rows) {
    auto* grid = new QVBoxLayout;
    const QString at = QStringLiteral("HH:mm:ss dd/MM/yyyy");
    const std::pair<QString, QString> lines[] = {
        {tx.preVerification, c.isPreCalibrated ? utcText(c.preCalibratedAt, at) : tx.notPerformed},
        {tx.posVerification, c.isPosCalibrated ? utcText(c.posCalibratedAt, at) : tx.notPerformed},
        {tx.offset, tx.offsetValue({.value = QString::number(c.offset, 'f', 2)})},
        {tx.reference, tx.referenceValue({.value = c.reference.value()})}};
    for (const auto& [k, v] : lines) {
      auto* h = new QHBoxLayout;
      auto* kl = label(k);
      auto* vl = label(v);
      vl->setAlignment(Qt::AlignRight);
      // Captions and values both go into the list, since they change colour together.
      rows.push_back(kl);
      rows.push_back(vl);
      h->addWidget(kl);
      h->addWidget(vl);
      grid->addLayout(h);
    }
    data->addLayout(grid, 1);
  };
  // Stands in when there is no test, so the columns are laid out in the same way from a default
  // model.
  const KavelTestCalibrationModel none;
  channel(st.test ? st.test->generalInfo.micCalibration : none, micRows_);
  channel(st.test ? st.test->generalInfo.mireCalibration : none, mireRows_);
  column()->addLayout(data);
  lab_ = new CustomCheckBoxTile(
      {.title = tx.viewDeviceCalibration, .onChanged = [this](bool v) { cubit_.setShowLabCalibration(v); }});
  column()->addWidget(lab_);
  // The date is taken from the test once, when the step is made; refresh changes only its colour.
  labDate_ = label(
      tx.calibrationDate + QStringLiteral("   ") +
      (st.test ? DateTimeHelper::getDateStringFromTimestamp(st.test->deviceCalibratedAt, true) : QString()));
  column()->addWidget(labDate_);
  startListening();
}

// Two sources meet here: the report says whether a channel is shown, the test says whether its
// switch can be used. A channel that is switched off keeps its data on screen, only dimmed.
void KavelReportStepCalibration::refresh(const KavelReportsState& state) {
  if (!state.report) return;
  const auto& c = state.report->calibration;
  const bool mic = state.test && state.test->enabledChannels.hasMic();
  const bool mire = state.test && state.test->enabledChannels.hasMire();
  mic_.toggle->refresh(c.showMicInChart, mic);
  mire_.toggle->refresh(c.showMireInChart, mire);
  for (QLabel* l : micRows_) setColor(l, c.showMicInChart ? kBright : kDim);
  for (QLabel* l : mireRows_) setColor(l, c.showMireInChart ? kBright : kDim);
  lab_->setValue(c.showLabCalibration);
  setColor(labDate_, c.showLabCalibration ? kBright : kDim);
}

// ---- instant noise and dosimetry ---------------------------------------------------------------------

KavelReportStepDosimeters::KavelReportStepDosimeters(Kind kind, KavelReportsCubit& cubit, QWidget* parent)
    : KavelReportStepBase(cubit, parent), kind_(kind) {
  // One class serves both steps. The kind picks the texts, the part of the report that is read and
  // the setters that are called, while the layout stays the same.
  const bool instant = kind == Kind::instantNoise;
  const auto& ti = t().views.kavelReportSteInstantNoise;
  const auto& td = t().views.kavelReportStepDosimetry;
  addHeader(instant ? ti.instantNoise : td.dosimetry,
            instant ? ti.instantNoiseDescription : td.dosimetryDescription);
  const QString hint = instant ? ti.emptyData : td.emptyData;
  const auto& st = cubit.state();
  const bool mic = st.test && st.test->enabledChannels.hasMic();
  const bool mire = st.test && st.test->enabledChannels.hasMire();
  // A switch keeps the value it is made with, so it is made with the report's (on for a new report's
  // channels the test used).
  const KavelReportDosimeterOptionModel none;
  // Without a report the switches are made from a default model; refresh returns early in that
  // case and would not correct them.
  const auto& flags = !st.report ? none : instant ? st.report->instantNoise : st.report->dosimeter;
  auto* switches = new QHBoxLayout;
  mic_ = channelSwitch(switches, instant ? ti.mic : td.mic, hint, mic, flags.isMicEnable, [this](bool v) {
    kind_ == Kind::instantNoise ? cubit_.setInstantNoiseMicStatus(v) : cubit_.setDosimetryMicStatus(v);
  });
  mire_ =
      channelSwitch(switches, instant ? ti.mire : td.mire, hint, mire, flags.isMireEnable, [this](bool v) {
        kind_ == Kind::instantNoise ? cubit_.setInstantNoiseMireStatus(v) : cubit_.setDosimetryMireStatus(v);
      });
  column()->addLayout(switches);
  using Setter = void (KavelReportsCubit::*)(bool);
  // Mic one to three come first, then mire one to three. The same order is used by doseSetters, by
  // the enum cast below and by the values in refresh, so a change to one needs the same change in
  // the others.
  const Setter instantSetters[] = {
      &KavelReportsCubit::setMicInstantNoiseOne,   &KavelReportsCubit::setMicInstantNoiseTwo,
      &KavelReportsCubit::setMicInstantNoiseThree, &KavelReportsCubit::setMireInstantNoiseOne,
      &KavelReportsCubit::setMireInstantNoiseTwo,  &KavelReportsCubit::setMireInstantNoiseThree};
  const Setter doseSetters[] = {
      &KavelReportsCubit::setMicDosimeterOne,   &KavelReportsCubit::setMicDosimeterTwo,
      &KavelReportsCubit::setMicDosimeterThree, &KavelReportsCubit::setMireDosimeterOne,
      &KavelReportsCubit::setMireDosimeterTwo,  &KavelReportsCubit::setMireDosimeterThree};
  auto* columns = new QHBoxLayout;
  for (int side = 0; side < 2; ++side) {
    auto* col = new QVBoxLayout;
    for (int n = 0; n < 3; ++n) {
      // Side 0 is the mic and side 1 the mire. Side 1 with n 2 gives index 5, the third mire
      // dosimeter: its title shows number 3 and its setter is the last in the table.
      const int i = side * 3 + n;
      const KavelChartDosimetersEnum d = static_cast<KavelChartDosimetersEnum::Value>(i);
      const QString standard = st.test ? st.test->generalInfo.dosimeter(d).standard.name : QString();
      const Setter setter = instant ? instantSetters[i] : doseSetters[i];
      // The setter is captured by value because the tables are locals of this constructor, while
      // the callback lives as long as the box.
      auto* box =
          new CustomCheckBoxTile({.title = t().enums.kavelChartDosimetersEnum.dosimeter({.number = n + 1}) +
                                           QLatin1Char(' ') + standard,
                                  .onChanged = [this, setter](bool v) { (cubit_.*setter)(v); }});
      // Pushed in index order, which refresh relies on when it pairs the boxes with the report's
      // flags.
      boxes_.push_back(box);
      auto* row = new QHBoxLayout;
      row->addWidget(box, 1);
      // The standard's values on hover, for the channels the test used.
      if (side == 0 ? mic : mire) {
        // Reading the test needs no further check here: mic and mire can be true only when there
        // is a test.
        auto* standardHint = new CustomKavelDosimeterTooltip(st.test->generalInfo.dosimeter(d).standard);
        standardHint->setObjectName(QStringLiteral("standardHint"));
        row->addWidget(standardHint);
      }
      col->addLayout(row);
    }
    columns->addLayout(col, 1);
  }
  column()->addLayout(columns);
  startListening();
}

void KavelReportStepDosimeters::refresh(const KavelReportsState& state) {
  if (!state.report) return;
  const auto& o = kind_ == Kind::instantNoise ? state.report->instantNoise : state.report->dosimeter;
  const bool mic = state.test && state.test->enabledChannels.hasMic();
  const bool mire = state.test && state.test->enabledChannels.hasMire();
  mic_.toggle->refresh(o.isMicEnable, mic);
  mire_.toggle->refresh(o.isMireEnable, mire);
  const bool values[] = {o.isMicOneActive,  o.isMicTwoActive,  o.isMicThreeActive,
                         o.isMireOneActive, o.isMireTwoActive, o.isMireThreeActive};
  for (int i = 0; i < 6; ++i) {
    boxes_[static_cast<std::size_t>(i)]->setValue(values[i]);
    // Boxes 0 to 2 follow the mic switch and 3 to 5 the mire switch. Switching a channel off here
    // disables its boxes but leaves their ticks as the report has them.
    boxes_[static_cast<std::size_t>(i)]->setEnable(i < 3 ? o.isMicEnable : o.isMireEnable);
  }
}

// ---- octaves ------------------------------------------------------------------------------------------

KavelReportStepOctaves::KavelReportStepOctaves(KavelReportsCubit& cubit, QWidget* parent)
    : KavelReportStepBase(cubit, parent) {
  const auto& tx = t().views.kavelReportStepOctaves;
  addHeader(tx.octave, tx.octavesDescription);
  const auto& st = cubit.state();
  const bool mic = st.test && st.test->enabledChannels.hasMic();
  const bool mire = st.test && st.test->enabledChannels.hasMire();
  const bool micOn = st.report && st.report->octave.isMicEnable;
  const bool mireOn = st.report && st.report->octave.isMireEnable;
  auto* switches = new QHBoxLayout;
  mic_ = channelSwitch(switches, tx.mic, tx.emptyData, mic, micOn,
                       [this](bool v) { cubit_.setOctavesMicStatus(v); });
  mire_ = channelSwitch(switches, tx.mire, tx.emptyData, mire, mireOn,
                        [this](bool v) { cubit_.setOctavesMireStatus(v); });
  column()->addLayout(switches);
  auto* bands = new QHBoxLayout;
  // The band text is fixed when the step is made, from the test's octave mode; without a test only
  // the caption is shown. refresh just recolours it.
  micBand_ =
      label(tx.band + QStringLiteral("  ") + (st.test ? st.test->micOctaveMode.abbreviation() : QString()));
  mireBand_ =
      label(tx.band + QStringLiteral("  ") + (st.test ? st.test->mireOctaveMode.abbreviation() : QString()));
  bands->addWidget(micBand_, 1);
  bands->addWidget(mireBand_, 1);
  column()->addLayout(bands);
  startListening();
}

// The switch and the band label of a channel both follow the report's octave flag, and the test
// decides only whether the switch can be used.
void KavelReportStepOctaves::refresh(const KavelReportsState& state) {
  if (!state.report) return;
  const auto& o = state.report->octave;
  mic_.toggle->refresh(o.isMicEnable, state.test && state.test->enabledChannels.hasMic());
  mire_.toggle->refresh(o.isMireEnable, state.test && state.test->enabledChannels.hasMire());
  setColor(micBand_, o.isMicEnable ? kBright : kDim);
  setColor(mireBand_, o.isMireEnable ? kBright : kDim);
}

// ---- hearing protection --------------------------------------------------------------------------------

KavelReportStepHearing::KavelReportStepHearing(KavelReportsCubit& cubit, QWidget* parent)
    : KavelReportStepBase(cubit, parent) {
  const auto& tx = t().views.kavelReportStepHearing;
  addHeader(tx.hearingProtection, tx.hearingProtectionDescription);
  const auto& catalogue = KavelConstants::kHearingProtection();
  // Without a report the dropdown starts on the first row of the catalogue, so the catalogue must
  // not be empty.
  const auto& current =
      cubit.state().report ? cubit.state().report->hearingProtection.equipment : catalogue[0];
  auto* dropdown = new CustomHearingProtectionDropdown<KavelHearingEquipmentModel>(
      std::vector<KavelHearingEquipmentModel>(catalogue.begin(), catalogue.end()), current,
      [this](const KavelHearingEquipmentModel& row) { cubit_.setHearingProtectionEquip(row); });
  dropdown->setFixedWidth(300);
  dropdown_ = dropdown;
  // Keeps the dropdown's full template type inside a callable, so refresh can hand over new
  // equipment without naming that type.
  refreshDropdown_ = [dropdown](const KavelReportsState& s) {
    if (s.report) dropdown->setEquipment(s.report->hearingProtection.equipment);
  };
  selectTitle_ = label(tx.hearingProtectionSelect);
  manufacturerTitle_ = label(tx.manufacturer);
  manufacturer_ = label(QString());
  // The dropdown side has stretch 0 and keeps its fixed width; the manufacturer side has stretch 1
  // and takes the rest of the row.
  addRow({{selectTitle_, dropdown, 0}, {manufacturerTitle_, manufacturer_, 1}}, 12);
  // Starts in the look of a box that cannot be ticked. When there is a report, the refresh inside
  // startListening replaces it with the look that fits the equipment.
  show_ = new CustomCheckBoxTile({.title = tx.showHearingProtection,
                                  .titleFont = checkBoxTitleFont(QFont::Light),
                                  .titleColor = kDim,
                                  .onChanged = [this](bool v) { cubit_.setShowHearingProtection(v); }});
  column()->addWidget(show_);
  startListening();
}

void KavelReportStepHearing::refresh(const KavelReportsState& state) {
  if (!state.report) return;
  const auto& h = state.report->hearingProtection;
  refreshDropdown_(state);
  manufacturer_->setText(h.equipment.manufacturer);
  setColor(manufacturer_, h.showHearingProtection ? Qt::white : kDim);
  setColor(selectTitle_, h.showHearingProtection ? kBright : kDim);
  setColor(manufacturerTitle_, h.showHearingProtection ? kBright : kDim);
  show_->setValue(h.showHearingProtection);
  // Two conditions drive the look. The captions follow whether the protection is shown, but the
  // box itself follows the equipment: with none chosen there is nothing to show, so it cannot be
  // ticked.
  const bool enabled = !h.equipment.isNone();
  show_->setEnable(enabled);
  show_->setTitleStyle(checkBoxTitleFont(enabled ? QFont::Normal : QFont::Light), enabled ? kBright : kDim);
}

// ---- others ---------------------------------------------------------------------------------------------

KavelReportStepOthers::KavelReportStepOthers(KavelReportsCubit& cubit, QWidget* parent)
    : KavelReportStepBase(cubit, parent) {
  const auto& tx = t().views.kavelReportStepOthers;
  addHeader(tx.others, tx.select);
  using Setter = void (KavelReportsCubit::*)(bool);
  // The order of the rows is the order of the flags in refresh, which pairs them with the boxes by
  // position. Notes has an empty description and so gets no second line.
  const std::tuple<QString, QString, Setter> rows[] = {
      {tx.histogram, tx.showHistogram, &KavelReportsCubit::setShowOthersHistogram},
      {tx.peakLogs, tx.showPeakLogs, &KavelReportsCubit::setShowOthersPeaksLog},
      {tx.overloadsLog, tx.showOverloadLog, &KavelReportsCubit::setShowOthersOverloadsLog},
      {tx.notes, QString(), &KavelReportsCubit::setShowOthersNotes}};
  for (const auto& [title, description, setter] : rows) {
    // A structured binding cannot portably be captured by name, so the setter is copied into s.
    auto* box =
        new CustomCheckBoxTile({.title = title, .onChanged = [this, s = setter](bool v) { (cubit_.*s)(v); }});
    boxes_.push_back(box);
    column()->addWidget(box);
    if (!description.isEmpty()) column()->addWidget(label(description, kDim, 14));
  }
  // Edits are passed on with a delay of 2000 ms, so the report can lag behind the field; the
  // destructor makes up for that. The height is 60 in a small window and 90 otherwise, and is
  // chosen once, when the step is made.
  notes_ = new CustomTextFormField({.shrinks = true,  // 710 at most, it wraps within the step
                                    .onChanged = [this](const QString& s) { cubit_.setOthersNotes(s); },
                                    .width = 710,
                                    .maxLines = 8,
                                    .height = isSmallWindow(this) ? 60 : 90,
                                    .callbackPeriodMs = 2000});
  column()->addWidget(notes_);
  serialForm_ = new QWidget;
  auto* form = new QVBoxLayout(serialForm_);
  auto* title = new QHBoxLayout;
  title->addWidget(label(tx.mireSerialNumber));
  title->addWidget(new CustomTextTooltip(QStringLiteral("?"), kDim, tx.serialNumberTooltip));
  title->addStretch();
  form->addLayout(title);
  // The caption, tooltip and field sit in serialForm_, so refresh can show or hide them as one.
  serial_ =
      new CustomTextFormField({.hint = tx.serialNumber,
                               .maxLength = 12,
                               .validator = [](const QString& v) { return ValidatorHelper::string(v, 12); },
                               .onChanged = [this](const QString& s) { cubit_.setOthersMireSerialNumber(s); },
                               .width = 220,
                               .height = 40});
  form->addWidget(serial_);
  column()->addWidget(serialForm_);
  startListening();
}

// Writes the notes only if they differ from the report, so leaving an untouched step causes no
// extra change. The serial number check is taken back last, as its lambda points at this step.
KavelReportStepOthers::~KavelReportStepOthers() {
  if (!holderAlive()) return;
  stopListening();
  // A notes change still waiting for its tick is not lost when the step is left.
  if (notes_ && cubit_.report() && notes_->text() != cubit_.report()->others.notes)
    cubit_.setOthersNotes(notes_->text());
  cubit_.serialNumberFormKey.detach(this);
}

void KavelReportStepOthers::refresh(const KavelReportsState& state) {
  if (!state.report) return;
  const auto& r = *state.report;
  const auto& o = r.others;
  const bool flags[] = {o.showHistogram, o.showPeaksLog, o.showOverloadsLog, o.showNotes};
  for (std::size_t i = 0; i < boxes_.size(); ++i) boxes_[i]->setValue(flags[i]);
  // A cleaning puts the report's texts in place of the typed ones, even when they are empty, and
  // then settles the flag so that later refreshes go back to filling empty fields only.
  if (cubit_._isCleaningData) {
    notes_->setText(o.notes);
    serial_->setText(o.mireSerialNumber);
    cubit_.setCleaningData();
  } else {
    if (notes_->text().isEmpty() && !o.notes.isEmpty()) notes_->setText(o.notes);
    // "N/A" in the report stands for no serial number. It is not copied into an empty field, so
    // the hint stays visible.
    if (serial_->text().isEmpty() && o.mireSerialNumber != QLatin1String("N/A"))
      serial_->setText(o.mireSerialNumber);
  }
  // A single mire use is enough to ask for the serial number. With only the octave's mire switch
  // on, the form is shown and its check is attached; once that goes off too, both are withdrawn.
  const bool mire = r.calibration.showMireInChart || r.instantNoise.isMireEnable ||
                    r.dosimeter.isMireEnable || r.octave.isMireEnable;
  serialForm_->setVisible(mire);
  if (mire) {
    cubit_.serialNumberFormKey.attach(this, [this] { return serial_->validate(); });
  } else {
    // A hidden field must not hold up the flow, so its check goes away together with the form.
    cubit_.serialNumberFormKey.detach(this);
  }
}

// ---- images ---------------------------------------------------------------------------------------------

KavelReportStepAddImage::KavelReportStepAddImage(KavelReportsCubit& cubit, QWidget* parent)
    : KavelReportStepBase(cubit, parent) {
  const auto& tx = t().views.kavelReportEditAlert;
  addHeader(tx.images, QString());
  auto* add = new QWidget;
  add->setFixedHeight(200);
  add->setStyleSheet(QStringLiteral("background: #2F2F2F; border-radius: 10px;"));
  auto* a = new QVBoxLayout(add);
  a->addStretch();
  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("addImageIcon"));
  icon->setPixmap(IconHelper::build(QStringLiteral("addImage"), 64, 48));
  icon->setStyleSheet(QStringLiteral("background: transparent;"));
  a->addWidget(icon, 0, Qt::AlignHCenter);
  QFont underlined;
  underlined.setPixelSize(16);
  underlined.setUnderline(true);
  // The tap only asks the holder for an image. The new row appears when the changed state comes
  // back through refresh.
  auto* upload = new CustomSimpleTextButton(
      {.text = tx.selectImage, .onTap = [this] { cubit_.addImage(); }, .font = underlined});
  upload->setObjectName(QStringLiteral("uploadImages"));
  a->addWidget(upload, 0, Qt::AlignHCenter);
  a->addWidget(label(tx.jpgOrPng, kDim, 14), 0, Qt::AlignHCenter);
  a->addStretch();
  column()->addWidget(add);
  // Holds nothing but image rows, so refresh can empty it without touching the upload area above.
  list_ = new QVBoxLayout;
  column()->addLayout(list_);
  startListening();
}

// Rebuilds the whole list on each state instead of comparing it with the old one. The rows are
// cleared before the report is checked, so without a report the list ends up empty.
void KavelReportStepAddImage::refresh(const KavelReportsState& state) {
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (item->widget()) {
      item->widget()->hide();  // gone at once even though its deletion waits for the loop
      // The refresh may have been started by a tap on a row's own remove button, so deleting the
      // row on the spot could destroy the button while its callback is still running.
      item->widget()->deleteLater();
    }
    // Taking an item out passes its ownership to the caller, and deleting it does not delete the
    // widget, so the two are released separately.
    delete item;
  }
  if (!state.report) return;
  const FileService& files = FileService::instance();
  const QString folder = files._reportImageFolder();
  for (const QString& name : state.report->images) {
    // The row shows the file of exactly this name; the folder lookup may match longer names.
    const QString found = files.getFileWithExtensionFromName(folder, name);
    // If the lookup for "site.png" gives "site.png.jpg", the names differ and the path becomes the
    // folder plus "site.png". An empty result takes the same way, and the existence check then
    // decides what the row shows.
    const QString path = QFileInfo(found).fileName() == name ? found : folder + QLatin1Char('/') + name;
    const bool exists = files.isFileExist(path);
    auto* row = new QWidget;
    row->setFixedHeight(100);
    auto* h = new QHBoxLayout(row);
    auto* picture = new QLabel;
    picture->setFixedSize(120, 90);
    picture->setAlignment(Qt::AlignCenter);
    // A missing file shows the add-image icon in place of its picture.
    picture->setPixmap(exists ? QPixmap(path).scaled(120, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : IconHelper::build(QStringLiteral("addImage"), 64, 48));
    h->addWidget(picture);
    auto* texts = new QVBoxLayout;
    texts->addWidget(label(exists ? name : t().views.kavelReportEditAlert.imageNotFound));
    texts->addWidget(label(exists ? files.getFileSizeString(path) : QStringLiteral("O kb"), kDim, 14));
    h->addLayout(texts, 1);
    // Name, path and exists are copied, because the tap comes long after this loop has ended. The
    // choice rests on what was found when the row was built: a picture that was there is removed
    // with its path, a missing one by name alone.
    auto* remove = new CustomHoverIconButton({.icon = QStringLiteral("close"),
                                              .onTap =
                                                  [this, name, path, exists] {
                                                    if (exists) {
                                                      cubit_.deleteImage(name, path);
                                                    } else {
                                                      cubit_.deleteImage(name);
                                                    }
                                                  },
                                              .forceSize = 24,
                                              .padding = QMargins(4, 4, 4, 4),
                                              .borderRadius = 4});
    remove->setObjectName(QStringLiteral("removeImage"));
    h->addWidget(remove);
    list_->addWidget(row);
  }
}
