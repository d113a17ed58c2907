#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <vector>

class CustomTextFormField;
class CustomAutoCompleteBox;
class CustomCheckBoxTile;
class CustomToggleComponent;
class KavelReportsCubit;
struct KavelReportsState;
class QVBoxLayout;

// The base of the eight wizard steps: built once when shown, refreshed from every state the holder
// publishes (so a field being typed in keeps its focus), and dropped when another step is shown.
class KavelReportStepBase : public QWidget {
 public:
  explicit KavelReportStepBase(KavelReportsCubit& cubit, QWidget* parent = nullptr);
  ~KavelReportStepBase() override;

  // The program's window under `w` (the window a dialog stands on, not the dialog itself).
  static const QWidget* programWindow(const QWidget* w);
  // That window is narrower than 1440.
  static bool isSmallWindow(const QWidget* w);

 protected:
  // Called once the step has its content, then with every state.
  virtual void refresh(const KavelReportsState& state) = 0;
  void startListening();
  void stopListening();
  QVBoxLayout* column() const { return column_; }
  void addHeader(const QString& title, const QString& description);
  // One row of the step: side by side, each part a caption over its control, sharing the width by
  // their stretch (0: as wide as the control).
  struct Captioned {
    QWidget* caption;
    QWidget* control;
    int stretch = 1;
  };
  void addRow(std::initializer_list<Captioned> parts, int spacing = -1);

  // False once the module's holder has gone (a page torn down after its module).
  bool holderAlive() const { return !holder_.isNull(); }
  KavelReportsCubit& cubit_;

 private:
  QPointer<KavelReportsCubit> holder_;
  QVBoxLayout* column_ = nullptr;
};

// Step 0: the report's header texts and the evaluator; writes its texts when it leaves the screen.
class KavelReportStepInformation : public KavelReportStepBase {
 public:
  explicit KavelReportStepInformation(KavelReportsCubit& cubit, QWidget* parent = nullptr);
  ~KavelReportStepInformation() override;
  void setTextControllersValue();

  CustomTextFormField* nameField() const { return name_; }
  CustomTextFormField* employeeField() const { return employee_; }
  CustomTextFormField* workHoursField() const { return hours_; }
  CustomAutoCompleteBox* companyBox() const { return company_; }
  CustomAutoCompleteBox* evaluatorBox() const { return evaluator_; }

 protected:
  void refresh(const KavelReportsState& state) override;

 private:
  void _handleControllersData(const KavelReportsState& state);
  bool filledOnce_ = false;
  CustomTextFormField* name_ = nullptr;
  CustomTextFormField* department_ = nullptr;
  CustomTextFormField* employee_ = nullptr;
  CustomTextFormField* hours_ = nullptr;
  CustomAutoCompleteBox* company_ = nullptr;
  CustomAutoCompleteBox* evaluator_ = nullptr;
  CustomCheckBoxTile* showEvaluator_ = nullptr;
  QLabel* performedBy_ = nullptr;
  QLabel* registerTitle_ = nullptr;
  QLabel* register_ = nullptr;
  bool evaluatorShown_ = false;
};

// Steps 1 to 4 and 6 share channel switches and check boxes refreshed from the report.
struct ReportSwitch {
  CustomToggleComponent* toggle = nullptr;
  QLabel* title = nullptr;
};

class KavelReportStepCalibration : public KavelReportStepBase {
 public:
  explicit KavelReportStepCalibration(KavelReportsCubit& cubit, QWidget* parent = nullptr);

 protected:
  void refresh(const KavelReportsState& state) override;

 private:
  ReportSwitch mic_, mire_;
  std::vector<QLabel*> micRows_, mireRows_;
  CustomCheckBoxTile* lab_ = nullptr;
  QLabel* labDate_ = nullptr;
};

// Steps 2 and 3: one class for the twins, told which section it edits.
class KavelReportStepDosimeters : public KavelReportStepBase {
 public:
  enum class Kind { instantNoise, dosimetry };
  KavelReportStepDosimeters(Kind kind, KavelReportsCubit& cubit, QWidget* parent = nullptr);

 protected:
  void refresh(const KavelReportsState& state) override;

 private:
  Kind kind_;
  ReportSwitch mic_, mire_;
  std::vector<CustomCheckBoxTile*> boxes_;  // mic 1 to 3, mire 1 to 3
};
class KavelReportStepInstantNoise : public KavelReportStepDosimeters {
 public:
  explicit KavelReportStepInstantNoise(KavelReportsCubit& cubit, QWidget* parent = nullptr)
      : KavelReportStepDosimeters(Kind::instantNoise, cubit, parent) {}
};
class KavelReportStepDosimetry : public KavelReportStepDosimeters {
 public:
  explicit KavelReportStepDosimetry(KavelReportsCubit& cubit, QWidget* parent = nullptr)
      : KavelReportStepDosimeters(Kind::dosimetry, cubit, parent) {}
};

class KavelReportStepOctaves : public KavelReportStepBase {
 public:
  explicit KavelReportStepOctaves(KavelReportsCubit& cubit, QWidget* parent = nullptr);

 protected:
  void refresh(const KavelReportsState& state) override;

 private:
  ReportSwitch mic_, mire_;
  QLabel* micBand_ = nullptr;
  QLabel* mireBand_ = nullptr;
};

class KavelReportStepHearing : public KavelReportStepBase {
 public:
  explicit KavelReportStepHearing(KavelReportsCubit& cubit, QWidget* parent = nullptr);

 protected:
  void refresh(const KavelReportsState& state) override;

 private:
  QWidget* dropdown_ = nullptr;
  std::function<void(const KavelReportsState&)> refreshDropdown_;
  QLabel* selectTitle_ = nullptr;
  QLabel* manufacturerTitle_ = nullptr;
  QLabel* manufacturer_ = nullptr;
  CustomCheckBoxTile* show_ = nullptr;
};

class KavelReportStepOthers : public KavelReportStepBase {
 public:
  explicit KavelReportStepOthers(KavelReportsCubit& cubit, QWidget* parent = nullptr);
  ~KavelReportStepOthers() override;
  CustomTextFormField* serialField() const { return serial_; }

 protected:
  void refresh(const KavelReportsState& state) override;

 private:
  std::vector<CustomCheckBoxTile*> boxes_;
  CustomTextFormField* notes_ = nullptr;
  QWidget* serialForm_ = nullptr;
  CustomTextFormField* serial_ = nullptr;
};

class KavelReportStepAddImage : public KavelReportStepBase {
 public:
  explicit KavelReportStepAddImage(KavelReportsCubit& cubit, QWidget* parent = nullptr);

 protected:
  void refresh(const KavelReportsState& state) override;

 private:
  QVBoxLayout* list_ = nullptr;
};
