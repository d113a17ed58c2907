#pragma once

#include "library_screens/domain/library_filter_enums.h"
#include "library_screens/widgets/date_window_modal_model.h"
#include "library_screens/widgets/rows_in_sight.h"
#include "shared_ui/components/tiles/custom_tiles.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LibraryListHolder;
class QVBoxLayout;

// The table of a library holder: the filter panel while the holder's filter flag is set, then a loading
// indicator, the empty text, or the sortable header over one row per visible item. The column set,
// the header's sort actions and the rows are the subclass's.
class LibraryListView : public QWidget {
  Q_OBJECT
 public:
  // A drop-down of the filter panel: a check-box overlay over one of the holder's option lists, or
  // (without a list) the date-window modal.
  // Texts are read when shown, so they follow the language.
  using Text = std::function<QString()>;
  struct Dropdown {
    Text title;
    QString objectName;
    std::optional<std::size_t> optionList;
  };
  struct Options {
    QString objectName;
    QString panelName;
    QString searchName;
    Text searchHint;
    Text clearTooltip;
    Text emptyText;
    std::vector<Dropdown> dropdowns;
    DateWindowModalModel::Kind dateKind = DateWindowModalModel::Kind::tests;
  };

  QWidget* filterPanel() const { return panel_; }
  CustomTileTitles* header() const { return header_; }
  QLabel* emptyLabel() const { return empty_; }
  // The holder's notice above the rows or the loading indicator (the empty text itself says it otherwise).
  QLabel* noticeLabel() const { return notice_; }
  // The scrolling rows of a non-empty list.
  RowsInSight* rows() const { return list_; }
  const QString& searchText() const { return searchText_; }
  void clearFilters();

 protected:
  LibraryListView(std::shared_ptr<LibraryListHolder> holder, Options options, QWidget* parent);
  // Draws the first state and follows the holder; called by the subclass once it is complete.
  void start();

  virtual CustomTileTitles::Options headerOptions() const = 0;
  // Gives the list one row per visible item; only the rows in sight are made.
  virtual void setRows(RowsInSight* rows) = 0;

  // The rows made now (those in sight), in list order.
  template <typename Tile>
  std::vector<Tile*> tilesOf() const {
    std::vector<Tile*> out;
    if (!list_) return out;
    for (QWidget* row : list_->madeRows()) {
      if (auto* tile = qobject_cast<Tile*>(row)) out.push_back(tile);
    }
    return out;
  }

 private:
  void onState();
  void buildPanel();
  void buildSection();

  std::shared_ptr<LibraryListHolder> holder_;
  Options options_;
  QString searchText_;  // the search field's text, kept while the panel closes and reopens
  bool panelShown_ = false;
  QVBoxLayout* column_ = nullptr;
  QPointer<QWidget> panel_;
  QPointer<QWidget> section_;
  QPointer<CustomTileTitles> header_;
  QPointer<QLabel> empty_;
  QPointer<QLabel> notice_;
  QPointer<RowsInSight> list_;
};

namespace library_table {

// One sortable column of a table: the order flag its title shows and the holder's sort action.
template <typename Value, typename Holder, typename Order>
struct SortColumn {
  Value column;
  OrderByEnum Order::*flag;
  void (Holder::*sort)();
};

// The header of the given columns: every title, and the sort action and order of each column the
// table names; the others (actions) do not sort.
template <typename Column, typename Holder, typename Order, std::size_t N>
CustomTileTitles::Options headerOptions(
    const std::vector<Column>& columns, Holder* holder, const Order& order,
    const std::array<SortColumn<typename Column::Value, Holder, Order>, N>& sorts) {
  CustomTileTitles::Options titles;
  for (const auto c : columns) {
    titles.columns << c.title();
    for (const auto& s : sorts) {
      if (s.column != c) continue;
      titles.onSortTaps.push_back([holder, sort = s.sort] { (holder->*sort)(); });
      titles.orders.push_back(order.*(s.flag) == OrderByEnum::asc ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
  }
  return titles;
}

}  // namespace library_table
