#pragma once

#include "domain/models/report_model.h"
#include "library_screens/domain/library_filter_enums.h"

#include "library_screens/widgets/library_list_view.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QVBoxLayout;
class ReportCubit;
class CustomHoverIconButton;

// One report row: name, company, device, date and the view and delete buttons.
class CustomReportTile : public QWidget {
  Q_OBJECT
 public:
  using Action = std::function<void(const ReportModel&)>;
  CustomReportTile(ReportModel report, std::vector<ReportFilterFieldsEnum> columns, Action onDelete,
                   Action onView, QWidget* parent = nullptr);
  std::vector<CustomHoverIconButton*> actionButtons() const { return buttons_; }
  // "HH:mm dd/MM/yyyy" of the creation stamp in the computer's local time.
  static QString dateText(const ReportModel& report);

 private:
  std::vector<CustomHoverIconButton*> buttons_;
};

// The table of reports of a ReportCubit over the given columns.
class ReportsView : public LibraryListView {
  Q_OBJECT
 public:
  ReportsView(std::shared_ptr<ReportCubit> cubit, std::vector<ReportFilterFieldsEnum> columns,
              QWidget* parent = nullptr);

  std::vector<CustomReportTile*> tiles() const { return tilesOf<CustomReportTile>(); }

 private:
  CustomTileTitles::Options headerOptions() const override;
  void setRows(RowsInSight* rows) override;

  std::shared_ptr<ReportCubit> cubit_;
  std::vector<ReportFilterFieldsEnum> columns_;
};
