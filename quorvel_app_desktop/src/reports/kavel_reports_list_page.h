/*
 * Declares the report list view and the page around it; the page passes both cubits on and keeps
 * just the view.
 */
#pragma once

#include "library_screens/widgets/library_list_frame.h"

#include <QWidget>

#include <memory>

// Forward declarations are enough here because the classes appear only behind pointers.
class KavelReportsCubit;
class ReportCubit;
class ReportsView;

// The cloud reports made with the current instrument: heading, filter button and the report table.
class KavelReportsListView : public LibraryListFrame {
  Q_OBJECT
 public:
  KavelReportsListView(std::shared_ptr<KavelReportsCubit> reports, std::shared_ptr<ReportCubit> list,
                       QWidget* parent = nullptr);

  ReportsView* reportsView() const { return table_; }

 private:
  // Shared ownership keeps the cubit alive as long as this view.
  std::shared_ptr<KavelReportsCubit> reports_;
  // Owned by this widget as its Qt parent, so it needs no delete.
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
