/*
 * Lays out a title, a row for the filter button and a table supplied by the caller, and renews the
 * button from the holder's state. The constructor leaves the row without a button; setTable() adds
 * the table, subscribes to the holder and makes the first one. Each later state change discards
 * the button and builds another, unless the list is loading or shows nothing.
 */
#include "library_screens/widgets/library_list_frame.h"

#include "library_screens/cubits/library_list_cubit.h"
#include "library_screens/widgets/library_table_parts.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

LibraryListFrame::LibraryListFrame(std::shared_ptr<LibraryListHolder> holder, Options options,
                                   QWidget* parent)
    : QWidget(parent), holder_(std::move(holder)), options_(std::move(options)) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(options_.margins);
  column_->setSpacing(12);
  column_->addWidget(
      new CustomMessageDivider({.title = options_.title, .subtitle = options_.subtitle}, this));
  filterRow_ = new QHBoxLayout();
  filterRow_->addStretch(1);
  column_->addLayout(filterRow_);
}

void LibraryListFrame::setTable(QWidget* table) {
  column_->addWidget(table, 1);
  connect(holder_->changes(), &framework::CubitBase::stateChanged, this, [this] { onState(); });
  onState();
}

void LibraryListFrame::onState() {
  if (filterButton_) library_table::discard(filterRow_, filterButton_);
  // Reset before the early return, so the next state does not discard the same button again.
  filterButton_ = nullptr;
  if (holder_->isLoading() || holder_->visibleCount() == 0) return;
  const bool open = holder_->isFilterEnabled();
  QFont f = font();
  f.setPixelSize(14);
  if (open) f.setWeight(options_.openWeight);
  // The weak pointer keeps the button from holding the holder alive; a press after it is gone does
  // nothing.
  std::weak_ptr<LibraryListHolder> weak = holder_;
  filterButton_ =
      new CustomTextIconButton({.title = options_.filterText,
                                .icon = open ? QStringLiteral("filterSelected") : QStringLiteral("filter"),
                                .onTap =
                                    [weak] {
                                      if (auto h = weak.lock()) h->setFilterStatus();
                                    },
                                .font = f,
                                .textColor = open ? AppColors::accent : AppColors::white},
                               this);
  filterButton_->setObjectName(QStringLiteral("filterButton"));
  filterRow_->addWidget(filterButton_);
}
