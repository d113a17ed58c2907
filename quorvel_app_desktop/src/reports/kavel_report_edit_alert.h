#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class KavelReportsCubit;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;
struct KavelReportModel;

// The report wizard: a list of the eight steps, the current step's view and the buttons Previous and
// Next (Generate or Save on the last step). It keeps only the step index; every choice lives in the
// holder's report.
class KavelReportEditAlert : public QWidget {
 public:
  enum class StepLook { numbered, error, disabled, done };

  explicit KavelReportEditAlert(KavelReportsCubit& cubit, QWidget* parent = nullptr);
  ~KavelReportEditAlert() override;

  // Opens the wizard as a modal dialog over the current window.
  static void open(KavelReportsCubit& cubit);

  int currentStepper() const { return currentStepper_; }
  QWidget* stepView() const { return step_; }
  const QStringList& stepTitles() const { return titles_; }
  QString primaryButtonText() const;

  // The moves and checks of the flow.
  static StepLook stepLook(int index, int current, bool informationValid);
  static bool isMireActive(const KavelReportModel& report);
  QCoro::Task<void> _incrementStepper(int target, bool mire);
  void _decreaseStepper();
  void _handleStepSelect(int target);
  bool _isValidEvaluator();
  bool _checkPrimaryForm() const;
  bool _isValidSerialNumber();
  // The close control: forget the edits and close.
  void closeWizard();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void showStep();
  void _buildSteps();
  // A move or save that a check stopped: the first field at fault shown and named.
  void showRefusal();

  KavelReportsCubit& cubit_;
  QPointer<KavelReportsCubit> holderAlive_;
  int currentStepper_ = 0;
  QStringList titles_;
  bool mireActive_ = false;
  QVBoxLayout* stepsList_ = nullptr;
  QVBoxLayout* stepArea_ = nullptr;
  QWidget* step_ = nullptr;
  QPointer<QScrollArea> stepScroll_;
  QWidget* back_ = nullptr;
  QHBoxLayout* buttons_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* body_ = nullptr;
  int lastStatus_ = -1;
  QPointer<QWidget> watchedWindow_;  // the dialog whose Escape and close end the draft
  bool closing_ = false;
};
