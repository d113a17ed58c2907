/*
 * Declares the report list view, which rebuilds its filter button as the list cubit's state
 * changes, and the page that wraps it.
 */
#pragma once

#include "shared/components/buttons/custom_text_icon_button.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class KavelReportsCubit;
class QHBoxLayout;
class ReportCubit;
class ReportsView;
struct ReportState;

// The cloud reports made with the current instrument: heading, filter button and the report table.
class KavelReportsListView : public QWidget {
  Q_OBJECT
 public:
  KavelReportsListView(std::shared_ptr<KavelReportsCubit> reports, std::shared_ptr<ReportCubit> list,
                       QWidget* parent = nullptr);

  // Shown only over a loaded, non-empty list.
  CustomTextIconButton* filterButton() const { return filterButton_; }
  ReportsView* reportsView() const { return table_; }

 private:
  // Runs once from the constructor and then for each state the list cubit delivers; it replaces
  // the filter button.
  void onState(const ReportState& state);

  std::shared_ptr<KavelReportsCubit> reports_;
  std::shared_ptr<ReportCubit> list_;
  QHBoxLayout* filterRow_ = nullptr;
  // A QPointer turns null by itself when the button is destroyed, so filterButton() cannot return
  // a dangling pointer.
  QPointer<CustomTextIconButton> filterButton_;
  ReportsView* table_ = nullptr;
};

// "/devices/kavel/reports".
class KavelReportsListPage : public QWidget {
  Q_OBJECT
 public:
  KavelReportsListPage(std::shared_ptr<KavelReportsCubit> reports, std::shared_ptr<ReportCubit> list,
                       QWidget* parent = nullptr);
  KavelReportsListView* view() const { return view_; }

 private:
  KavelReportsListView* view_;
};
