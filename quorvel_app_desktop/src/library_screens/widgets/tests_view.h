#pragma once

#include "domain/models/test_model.h"
#include "library_screens/domain/library_filter_enums.h"

#include "library_screens/widgets/library_list_view.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class QVBoxLayout;
class TestCubit;
class CustomHoverIconButton;

// One test row: its cells and action buttons and, when it has saved edited versions, an expandable
// list of them.
class CustomExpandedTestTile : public QWidget {
  Q_OBJECT
 public:
  using Action = std::function<void(const TestModel&)>;
  CustomExpandedTestTile(TestModel test, std::vector<TestFilterFieldsEnum> columns, Action onDelete,
                         Action onView, Action onDownload, QWidget* parent = nullptr);

  bool isEnable() const { return isEnable_; }
  void setExpanded(bool expanded);
  QString arrowIcon() const;
  // The action buttons of the row (0) and of each child version (1..).
  std::vector<CustomHoverIconButton*> actionButtons(int row = 0) const;
  QWidget* childList() const { return children_; }

  // "HH:mm dd/MM/yyyy" of the creation stamp read as UTC; the duration as hours, minutes and seconds.
  static QString dateText(const TestModel& test);
  static QString durationText(const TestModel& test);

 Q_SIGNALS:
  void expandedChanged(bool expanded);

 private:
  QWidget* actionCell(const TestModel& test, int row);

  TestModel test_;
  std::vector<TestFilterFieldsEnum> columns_;
  Action onDelete_;
  Action onView_;
  Action onDownload_;
  bool isEnable_ = false;
  QLabel* arrow_ = nullptr;
  QWidget* children_ = nullptr;
  std::vector<std::vector<CustomHoverIconButton*>> buttons_;
};

// The table of tests of a TestCubit over the given columns.
class TestsView : public LibraryListView {
  Q_OBJECT
 public:
  TestsView(std::shared_ptr<TestCubit> cubit, std::vector<TestFilterFieldsEnum> columns,
            QWidget* parent = nullptr);

  std::vector<CustomExpandedTestTile*> tiles() const { return tilesOf<CustomExpandedTestTile>(); }

 private:
  CustomTileTitles::Options headerOptions() const override;
  void setRows(RowsInSight* rows) override;

  std::shared_ptr<TestCubit> cubit_;
  std::vector<TestFilterFieldsEnum> columns_;
  // The tests whose version list is open, by folder: a row scrolled away and back keeps it open.
  std::set<QString> expanded_;
};
