#pragma once

#include "domain/models/report_model.h"
#include "modules/analysis/domain/library_filter_enums.h"

#include "shared/components/tiles/custom_tiles.h"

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
  CustomReportTile(ReportModel report, std::vector<ReportFilterFieldsEnum> columns, Action onDelete, Action onView,
                   QWidget* parent = nullptr);
  std::vector<CustomHoverIconButton*> actionButtons() const { return buttons_; }
  // "HH:mm dd/MM/yyyy" of the creation stamp in the computer's local time.
  static QString dateText(const ReportModel& report);

 private:
  std::vector<CustomHoverIconButton*> buttons_;
};

// The table of reports of a ReportCubit: optional filter panel, sortable header, one row per report.
class ReportsView : public QWidget {
  Q_OBJECT
 public:
  ReportsView(std::shared_ptr<ReportCubit> cubit, std::vector<ReportFilterFieldsEnum> columns, QWidget* parent = nullptr);

  QWidget* filterPanel() const { return panel_; }
  CustomTileTitles* header() const { return header_; }
  std::vector<CustomReportTile*> tiles() const;
  QLabel* emptyLabel() const { return empty_; }
  const QString& searchText() const { return searchText_; }
  void clearFilters();

 private:
  void onState();
  void buildPanel();
  void buildSection();

  std::shared_ptr<ReportCubit> cubit_;
  std::vector<ReportFilterFieldsEnum> columns_;
  QString searchText_;
  bool panelShown_ = false;
  QVBoxLayout* column_ = nullptr;
  QPointer<QWidget> panel_;
  QPointer<QWidget> section_;
  QPointer<CustomTileTitles> header_;
  QPointer<QLabel> empty_;
  QPointer<QWidget> list_;
};
