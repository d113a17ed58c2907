/*
 * Stacks an optional filter panel over a list section and redraws both from the holder's state.
 * Each state change runs onState(), which makes or removes the panel only if the filter flag has
 * flipped, then discards the section and builds a new one. The panel's controls call the holder,
 * and a redraw follows from its next state change. A subclass calls start() last in its
 * constructor, since building the section calls its virtual methods.
 */
#include "library_screens/widgets/library_list_view.h"

#include "library_screens/cubits/library_list_cubit.h"
#include "library_screens/widgets/custom_filter_date_modal.h"
#include "library_screens/widgets/library_table_parts.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/overlays/custom_overlay_modal.h"
#include "shared_ui/helpers/transparent_scroll_area.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A check-box overlay over one of the holder's option lists; its clear button also redraws it.
QWidget* optionsOverlay(LibraryListHolder* holder, std::size_t list) {
  // The clear handler needs the modal it is being passed to, so it gets a shared slot that is
  // filled after construction. The slot's QPointer turns null when the modal is destroyed, hence
  // the check before redraw().
  auto self = std::make_shared<QPointer<CustomFilterOverlayModal>>();
  auto* content = new CustomFilterOverlayModal(
      holder->optionList(list), [holder, list](const CheckBoxModel& o) { holder->selectOption(list, o); },
      [holder, list](const QString& text) { holder->searchOptions(list, text); },
      [holder, list, self] {
        holder->clearOptions(list);
        if (*self) (*self)->redraw();
      });
  *self = content;
  return content;
}

}  // namespace

LibraryListView::LibraryListView(std::shared_ptr<LibraryListHolder> holder, Options options, QWidget* parent)
    : QWidget(parent), holder_(std::move(holder)), options_(std::move(options)) {
  setObjectName(options_.objectName);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
}

void LibraryListView::start() {
  connect(holder_->changes(), &framework::CubitBase::stateChanged, this, [this] { onState(); });
  onState();
}

void LibraryListView::onState() {
  // The panel stays in place while the flag is unchanged. Rebuilding it on each state would take
  // focus and cursor from the search field, whose own input calls the holder.
  if (holder_->isFilterEnabled() != panelShown_) {
    panelShown_ = holder_->isFilterEnabled();
    if (panel_) {
      // A control inside the panel may have led here, so deletion waits for the event loop; hiding
      // gives up its space in the column at once.
      panel_->hide();
      panel_->deleteLater();
    }
    panel_ = nullptr;
    if (panelShown_) buildPanel();
  }
  buildSection();
}

void LibraryListView::clearFilters() {
  searchText_.clear();
  holder_->clearFilterSettings();
}

void LibraryListView::buildPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(options_.panelName);
  panel->setFixedHeight(55 + 20);
  auto* l = new QHBoxLayout(panel);
  l->setContentsMargins(0, 20, 0, 0);
  l->setSpacing(0);
  LibraryListHolder* holder = holder_.get();

  // The test is for a present index, so list 0 still gets the check-box overlay. The factories
  // hold a raw pointer, which holder_ keeps valid as long as this view exists.
  for (const auto& d : options_.dropdowns) {
    std::function<QWidget*()> content;
    if (d.optionList) {
      content = [holder, list = *d.optionList]() -> QWidget* { return optionsOverlay(holder, list); };
    } else {
      content = [holder, kind = options_.dateKind]() -> QWidget* {
        return buildFilterDateModal(*holder, kind);
      };
    }
    auto* dropdown = new CustomOverlayModal(d.title(), std::move(content), panel);
    dropdown->setObjectName(d.objectName);
    l->addWidget(dropdown);
    l->addSpacing(20);
  }
  auto* search = new CustomSearchFormField({.hint = options_.searchHint(),
                                            .onChanged =
                                                [this](const QString& text) {
                                                  // Stored before the holder is told, because a panel
                                                  // rebuilt by its state change takes its initial text
                                                  // from here.
                                                  searchText_ = text;
                                                  holder_->handleSearchString(text);
                                                },
                                            .initialText = searchText_},
                                           panel);
  search->setObjectName(options_.searchName);
  l->addWidget(search, 1);
  auto* clear = new CustomHoverIconButton({.icon = QStringLiteral("clear"),
                                           .tooltip = options_.clearTooltip(),
                                           .onTap = [this] { clearFilters(); },
                                           .forceSize = 24,
                                           .padding = QMargins(6, 6, 6, 6)},
                                          panel);
  clear->setObjectName(QStringLiteral("clearFilters"));
  l->addWidget(clear);
  column_->insertWidget(0, panel);
  panel_ = panel;
}

void LibraryListView::buildSection() {
  if (section_) library_table::discard(column_, section_);
  // The discarded section lives until the event loop deletes it, so these pointers would not be
  // null yet; clearing them keeps the accessors from returning its widgets.
  header_ = nullptr;
  empty_ = nullptr;
  list_ = nullptr;
  auto* section = new QWidget(this);
  auto* l = new QVBoxLayout(section);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  notice_ = nullptr;
  const QString notice = holder_->notice();
  const auto addNotice = [&] {
    if (notice.isEmpty()) return;
    notice_ = library_table::text(notice, 14, AppColors::textGrey, section);
    notice_->setObjectName(QStringLiteral("listNotice"));
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignCenter);
    l->addWidget(notice_);
  };
  // Loading is tested first, so a list without items yet shows the indicator and not the empty
  // text.
  if (holder_->isLoading()) {
    l->addSpacing(20);
    addNotice();
    l->addWidget(new CustomAppLoading({}, section), 1);
  } else if (holder_->visibleCount() == 0) {
    // A list that could not be loaded is not said to be empty.
    empty_ = library_table::text(notice.isEmpty() ? options_.emptyText() : notice, 16, AppColors::textGrey,
                                 section);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    l->addWidget(empty_, 1);
  } else {
    l->addSpacing(notice.isEmpty() ? 36 : 12);
    addNotice();
    if (!notice.isEmpty()) l->addSpacing(8);
    header_ = new CustomTileTitles(headerOptions(), section);
    header_->setFixedHeight(36);
    l->addWidget(header_);
    // RowsInSight installs itself as the scroll area's widget, so the layout receives the scroll
    // area alone.
    auto* scroll = transparentScrollArea(section);
    auto* list = new RowsInSight(scroll);
    list_ = list;
    setRows(list);
    l->addWidget(scroll, 1);
  }
  column_->addWidget(section, 1);
  section_ = section;
}
