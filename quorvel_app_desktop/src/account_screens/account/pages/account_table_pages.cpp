/*
 * Implements the account tables whose rows are edited in place, with one base class for drawing
 * and editing and three pages for evaluators, analysed companies and authorisations. Each page
 * works on its own copy of the list, and rows holds the editing state at the same index, so every
 * insertion or removal must touch both. What the user types stays in the row's state until confirm
 * passes it to the cubit; the evaluator and company copies take it over only after a success.
 * Derived constructors fill their list before they call setup, because setup runs the first build.
 */
#include "account_screens/account/pages/account_table_pages.h"

#include "domain/helpers/random_helper.h"
#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"
#include "platform/helpers/app_helper.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/display/elided_label.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QWidget* bandWidget(const QString& color) {
  auto* w = new QWidget;
  w->setMinimumHeight(50);
  // A band is as high as its content: an open row does not take a share of the page's free height.
  w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  w->setAttribute(Qt::WA_StyledBackground);
  w->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(color));
  return w;
}

// A second icon for hovering is optional; the object name tells the buttons of a row apart.
QWidget* icon(const QString& name, std::optional<QString> hover, const QString& objectName,
              std::function<void()> onTap) {
  auto* b = new CustomHoverIconButton({.icon = name,
                                       .hoverIcon = std::move(hover),
                                       .tooltip = std::nullopt,
                                       .onTap = std::move(onTap),
                                       .forceSize = 22});
  b->setObjectName(objectName);
  return b;
}

// The measure of an incomplete row when an edit is cancelled: "Al" counts as incomplete, "Ana"
// does not.
bool shorterThan3(const QString& s) { return s.size() < 3; }

// Header and rows space their columns alike.
constexpr int kTableSideMargin = 24;
constexpr int kTableColumnGap = 12;
// The actions column has the same fixed width in the header and in the rows, so the width left for
// the shared columns is equal in both.
constexpr int kActionsWidth = 110;

// One column of the header or of a row. Every column of a band gets the same share of the band, whatever
// its content asks for, so that a row's cells stand under the header's titles.
QWidget* columnCell(QWidget* content) {
  auto* cell = new QWidget;
  cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* l = new QHBoxLayout(cell);
  // Keeps the inner layout from forcing its content's minimum size on the cell, which would undo
  // the equal shares.
  l->setSizeConstraint(QLayout::SetNoConstraint);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(content, 1);
  return cell;
}

}  // namespace

AccountTablePage::AccountTablePage(std::shared_ptr<AccountCubit> cubit, std::function<QString()> title,
                                   QWidget* parent)
    : AccountPageBase(std::move(cubit), std::move(title), parent) {}

// Must be the last step of a derived constructor. It calls addExtraButtons and, through start,
// build, which asks the derived page for its size and values; the columns therefore have to be
// stored before start. The button bar goes into the outer layout and so survives the rebuilds.
void AccountTablePage::setup(std::vector<Column> columns, QString emptyText, QString addText) {
  columns_ = std::move(columns);
  emptyText_ = std::move(emptyText);
  addText_ = std::move(addText);
  auto* bar = new QHBoxLayout;
  auto* addButton =
      new CustomButton({.title = addText_, .icon = QStringLiteral("addNew"), .onTap = [this] { add(); }});
  addButton->setObjectName(QStringLiteral("addButton"));
  bar->addWidget(addButton);
  addExtraButtons(bar);
  bar->addStretch();
  outer_->addLayout(bar);
  start();
}

// Opens a saved row for editing, either whole with a negative column or one cell at a time. With
// two columns, column -1 gives the cells true and true, while column 1 gives false and true.
void AccountTablePage::startEdit(int row, int column) {
  RowState& st = rows[row];
  // Only the first opening loads the saved values. Opening a second cell of the same row keeps the
  // first one open, along with the text already typed there.
  if (!st.editing) {
    st.typed = valuesOf(row);
    st.cells.assign(columns_.size(), column < 0);
  }
  if (column >= 0 && column < static_cast<int>(st.cells.size())) st.cells[column] = true;
  st.editing = true;
  // Marks the row as an existing entry, so that confirm updates it instead of adding a new one.
  st.updating = true;
  rebuild();
  focusCell(row, column);
}

// Moves the cursor to the end of a cell's text. A closed cell, or a row or column out of range
// such as the -1 of a whole row, is passed over without effect.
void AccountTablePage::focusCell(int row, int column) {
  if (row < 0 || row >= static_cast<int>(fields_.size())) return;
  QPointer<CustomTextFormField> field;
  if (column >= 0 && column < static_cast<int>(fields_[row].size())) field = fields_[row][column];
  if (!field) return;
  // Queued, so the focus is set after the current click has been handled and not taken away again
  // by it. With the field as context, Qt drops the call if the field is deleted before its turn.
  QMetaObject::invokeMethod(
      field,
      [field] {
        field->lineEdit()->setFocus(Qt::MouseFocusReason);
        field->lineEdit()->end(false);
      },
      Qt::QueuedConnection);
}

// Null for a closed cell as well as for a place outside the table.
QWidget* AccountTablePage::cellField(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(fields_.size())) return nullptr;
  if (column < 0 || column >= static_cast<int>(fields_[row].size())) return nullptr;
  return fields_[row][column];
}

// Runs the validators only so that the fields show their messages; their answers are not used
// here. Whether a row is accepted is decided by the cubit's response in confirm.
void AccountTablePage::showRowMessages(int row) {
  if (row < 0 || row >= static_cast<int>(fields_.size())) return;
  for (auto& f : fields_[row])
    if (f) f->validate();
}

void AccountTablePage::confirmDelete(int row) {
  // The first column names the entry in the dialog. The row is captured as an index, and the list
  // can change while the dialog is open, which is why the remove methods compare it with the size
  // again.
  const QStringList values = valuesOf(row);
  CustomAlertBox::open(
      new CustomDeleteConfirmationModal(values.value(0), std::nullopt, [this, row] { remove(row); }));
}

void AccountTablePage::build(QVBoxLayout* body, const AccountState&) {
  // Resizing keeps the states of the rows already there, so open rows and their typed text outlive
  // a rebuild.
  rows.resize(size());
  // The pointers to the previous body's fields are dropped before any new field is recorded.
  fields_.assign(size(), {});
  auto* list = new QWidget;
  auto* l = new QVBoxLayout(list);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(2);
  QWidget* header = bandWidget(QStringLiteral("#2D2D2D"));
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(kTableSideMargin, 0, kTableSideMargin, 0);
  hl->setSpacing(kTableColumnGap);
  for (const auto& c : columns_) hl->addWidget(columnCell(new ElidedLabel(c.title)), 1);
  auto* actions = new QLabel(t().views.authorization.actions);
  actions->setFixedWidth(kActionsWidth);
  hl->addWidget(actions);
  l->addWidget(header);
  if (size() == 0) {
    auto* empty = new QLabel(emptyText_);
    empty->setObjectName(QStringLiteral("emptyData"));
    empty->setStyleSheet(QStringLiteral("color: white;"));
    empty->setAlignment(Qt::AlignCenter);
    l->addSpacing(24);
    l->addWidget(empty);
  }
  for (int r = 0; r < size(); ++r) {
    QWidget* band = bandWidget(QStringLiteral("#282727"));
    auto* rl = new QHBoxLayout(band);
    rl->setContentsMargins(kTableSideMargin, 4, kTableSideMargin, 4);
    rl->setSpacing(kTableColumnGap);
    RowState& st = rows[r];
    const QStringList values = valuesOf(r);
    // A fresh state has no typed text; filling it here gives one entry per column, which the
    // indexing below needs.
    if (st.typed.size() != static_cast<int>(columns_.size())) st.typed = values;
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
      // An editing row with no cell marks is open in full, as the add methods create it; otherwise
      // only the marked cells are open.
      const bool open = st.editing && (st.cells.empty() || st.cells[c]);
      if (open) {
        // Starts from the typed text, not from the saved value, so a rebuild caused by another row
        // loses nothing.
        CustomTextFormField::Options o{.initialText = st.typed[c]};
        o.validator = columns_[c].validator;
        o.inputFormatters = columns_[c].formatters;
        o.maxLength = columns_[c].maxLength;
        // As wide as its column.
        o.shrinks = true;
        o.width = QWIDGETSIZE_MAX;
        o.height = 42;
        // The row band has the field's default fill: the cell needs its own to be seen, and the text
        // needs the whole height of the cell.
        o.fillColor = AppColors::hoverTile;
        o.contentPadding = QMargins(10, 0, 10, 0);
        // The field can outlive its row for a moment, since the old body is deleted later; the
        // check keeps a late change from writing past the end of rows.
        o.onChanged = [this, r, c](const QString& s) {
          if (r < static_cast<int>(rows.size())) rows[r].typed[c] = s;
        };
        auto* field = new CustomTextFormField(std::move(o));
        fields_[r].push_back(field);
        rl->addWidget(columnCell(field), 1);
      } else if (canEditSaved()) {
        // A closed cell still takes a place in the list, so that an index into fields_ remains the
        // column number.
        fields_[r].push_back(nullptr);
        auto* cell = new QWidget;
        auto* cl = new QHBoxLayout(cell);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->addWidget(new ElidedLabel(values[c]), 0);
        // The column number goes both into the object name and into the callback, so the icon
        // opens just its own cell.
        auto* edit = icon(QStringLiteral("editHover"), std::nullopt, QStringLiteral("edit%1").arg(c),
                          [this, r, c] { startEdit(r, c); });
        cl->addWidget(edit);
        cl->addStretch();
        rl->addWidget(columnCell(cell), 1);
      } else {
        fields_[r].push_back(nullptr);
        rl->addWidget(columnCell(new ElidedLabel(values[c])), 1);
      }
    }
    auto* buttons = new QWidget;
    buttons->setFixedWidth(kActionsWidth);
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    // A row being edited offers confirm, and cancel where the page has it; deletion is offered
    // only once the row is closed.
    if (st.editing) {
      bl->addWidget(icon(QStringLiteral("confirm"), QStringLiteral("saveOrange"), QStringLiteral("confirm"),
                         [this, r] { confirm(r); }));
      if (hasRowCancel())
        bl->addWidget(
            icon(QStringLiteral("cancel"), std::nullopt, QStringLiteral("cancel"), [this, r] { cancel(r); }));
    } else {
      bl->addWidget(icon(QStringLiteral("delete"), QStringLiteral("deleteHover"), QStringLiteral("delete"),
                         [this, r] { confirmDelete(r); }));
    }
    bl->addStretch();
    rl->addWidget(buttons);
    l->addWidget(band);
  }
  l->addStretch();
  auto* area = new QScrollArea;
  // Lets the list follow the width of the scroll area, which the equal column shares are taken
  // from.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(list);
  body->addWidget(area, 1);
}

// ---- Evaluators

EvaluatorsPage::EvaluatorsPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent)
    : AccountTablePage(
          std::move(cubit), [] { return t().views.evaluators.evaluators; }, parent) {
  // Copied before setup, whose first build already reads the list.
  evaluators = cubit_->state().evaluators;
  auto string3 = [](const QString& s) { return ValidatorHelper::string(s); };
  const auto& v = t().views.evaluators;
  setup({{v.fullName, string3, {}, std::nullopt}, {v.registerNumber, string3, {}, std::nullopt}}, v.emptyData,
        v.addNew);
}

QStringList EvaluatorsPage::valuesOf(int row) const {
  // The order must match the columns given to setup and the positions that confirm reads from the
  // typed text.
  return {evaluators[row].name, evaluators[row].register_};
}

void EvaluatorsPage::add() {
  // A new row stays empty in this list until its confirm succeeds, so this check allows one
  // unfinished row at a time.
  for (const auto& e : evaluators)
    if (e.name.isEmpty() || e.register_.isEmpty()) {
      AppHelper::displayAlertError(t().views.evaluators.finishEdition);
      return;
    }
  EvaluatorModel fresh;
  fresh.id = RandomHelper::identifier(6);
  evaluators.insert(evaluators.begin(), fresh);
  // Goes in at the front like the entry itself, so the other rows keep their states: an open row 0
  // becomes row 1 with its typed text. The state is editing but not updating, which makes confirm
  // add the entry.
  rows.insert(rows.begin(), RowState{{QString(), QString()}, true, false});
  rebuild();
  focusCell(0, 0);  // what the user types next goes into the new row
}

void EvaluatorsPage::confirm(int row) {
  showRowMessages(row);
  // The edits are made on a copy. If the cubit refuses, the method returns before the list and the
  // row's state are touched, and the row stays open with its text.
  EvaluatorModel edited = evaluators[row];
  edited.name = rows[row].typed.value(0);
  edited.register_ = rows[row].typed.value(1);
  const ResponseStatusModel r =
      rows[row].updating ? cubit_->updateEvaluator(edited) : cubit_->addEvaluator(edited);
  if (r.isFailed()) return;
  evaluators[row] = edited;
  // A fresh state closes the row and forgets the typed text; the next build refills it from the
  // saved values.
  rows[row] = RowState{};
  rebuild();
}

void EvaluatorsPage::cancel(int row) {
  // Read first, because the state it comes from is reset further down.
  const bool updating = rows[row].updating;
  const ResponseStatusModel r = cubit_->cancelEvaluator(evaluators[row], rows[row].editing, updating);
  // A refused cancel leaves the row open and the page unchanged.
  if (r.isFailed()) return;
  if (updating) {
    rows[row] = RowState{};
    // The service dropped the incomplete rows; the page drops them too.
    for (int i = size() - 1; i >= 0; --i)
      if (shorterThan3(evaluators[i].name) || shorterThan3(evaluators[i].register_)) {
        // The loop runs from the end, so an erased row does not shift the ones still to be looked
        // at.
        evaluators.erase(evaluators.begin() + i);
        rows.erase(rows.begin() + i);
      }
  } else {
    // A row that was never added has no saved values to return to, so the whole row goes.
    evaluators.erase(evaluators.begin() + row);
    rows.erase(rows.begin() + row);
  }
  rebuild();
}

void EvaluatorsPage::remove(int row) {
  // The row was captured when the dialog opened and may lie past the end by now.
  if (row >= size()) return;
  // The cubit removes the entry first; a failure keeps the row on the page.
  if (cubit_->removeEvaluator(evaluators[row]).isFailed()) return;
  evaluators.erase(evaluators.begin() + row);
  rows.erase(rows.begin() + row);
  rebuild();
}

// ---- Analysed companies

AnalyzedCompaniesPage::AnalyzedCompaniesPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent)
    : AccountTablePage(
          std::move(cubit), [] { return t().views.analyzedCompanies.analyzedCompanies; }, parent) {
  analyzedCompanies = cubit_->state().analyzedCompanies;
  auto string3 = [](const QString& s) { return ValidatorHelper::string(s); };
  const auto& v = t().views.analyzedCompanies;
  // The register's limit of 18 is the length of its mask: 14 places to fill and 4 separators. The
  // columns must keep the order used in valuesOf and confirm.
  setup({{v.companyName, string3, {}, std::nullopt},
         {v.email, [](const QString& s) { return ValidatorHelper::email(s); }, {}, std::nullopt},
         {v.register_,
          [](const QString& s) { return ValidatorHelper::registerCompany(s); },
          {maskFormatter(QStringLiteral("##.###.###/####.##"))},
          18},
         {v.location, string3, {}, 60}},
        v.emptyData, v.addNew);
}

QStringList AnalyzedCompaniesPage::valuesOf(int row) const {
  const auto& c = analyzedCompanies[row];
  return {c.name, c.email, c.register_, c.location};
}

void AnalyzedCompaniesPage::add() {
  // All four values must be present in every saved entry before another row can be started.
  for (const auto& c : analyzedCompanies)
    if (c.name.isEmpty() || c.email.isEmpty() || c.register_.isEmpty() || c.location.isEmpty()) {
      AppHelper::displayAlertError(t().views.analyzedCompanies.finishEdition);
      return;
    }
  AnalyzedCompanyModel fresh;
  fresh.id = RandomHelper::identifier(6);
  analyzedCompanies.insert(analyzedCompanies.begin(), fresh);
  // One empty text per column; with a different count, build would replace the typed texts by the
  // saved values.
  rows.insert(rows.begin(), RowState{{QString(), QString(), QString(), QString()}, true, false});
  rebuild();
  focusCell(0, 0);  // what the user types next goes into the new row
}

void AnalyzedCompaniesPage::confirm(int row) {
  showRowMessages(row);
  AnalyzedCompanyModel edited = analyzedCompanies[row];
  // A reference into the row's state, so it must not be read after that state is replaced below.
  const QStringList& t4 = rows[row].typed;
  edited.name = t4.value(0);
  edited.email = t4.value(1);
  edited.register_ = t4.value(2);
  edited.location = t4.value(3);
  const ResponseStatusModel r =
      rows[row].updating ? cubit_->updateAnalyzedCompany(edited) : cubit_->addAnalyzedCompany(edited);
  // After a refusal the list still holds the old values and the row keeps the typed ones.
  if (r.isFailed()) return;
  analyzedCompanies[row] = edited;
  rows[row] = RowState{};
  rebuild();
}

void AnalyzedCompaniesPage::cancel(int row) {
  const bool updating = rows[row].updating;
  // Applied whatever the outcome of the service's cancel.
  cubit_->cancelAnalyzedCompany(analyzedCompanies[row], rows[row].editing, updating);
  if (updating) {
    rows[row] = RowState{};
    for (int i = size() - 1; i >= 0; --i)
      if (shorterThan3(analyzedCompanies[i].name) || shorterThan3(analyzedCompanies[i].register_)) {
        // Entry and state are erased at the same index, from the end towards the front, so the two
        // lists stay in step.
        analyzedCompanies.erase(analyzedCompanies.begin() + i);
        rows.erase(rows.begin() + i);
      }
  } else {
    analyzedCompanies.erase(analyzedCompanies.begin() + row);
    rows.erase(rows.begin() + row);
  }
  rebuild();
}

void AnalyzedCompaniesPage::remove(int row) {
  if (row >= size()) return;
  if (cubit_->removeAnalyzedCompany(analyzedCompanies[row]).isFailed()) return;
  analyzedCompanies.erase(analyzedCompanies.begin() + row);
  rows.erase(rows.begin() + row);
  rebuild();
}

// ---- Authorisations

AuthorizationPage::AuthorizationPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent)
    : AccountTablePage(
          std::move(cubit), [] { return t().views.authorization.authorizations; }, parent) {
  // Taken from the held user's subscription; rows added on the page go only into this copy until
  // they are confirmed.
  authorizationsGiven = cubit_->heldUser().subscription.authorizationsGiven;
  const auto& v = t().views.authorization;
  setup({{v.email, [](const QString& s) { return ValidatorHelper::email(s); }, {}, std::nullopt}},
        v.emptyData, v.addNew);
}

void AuthorizationPage::addExtraButtons(QHBoxLayout* bar) {
  auto* cancelButton = new CustomButton({.title = t().views.authorization.cancel,
                                         .icon = QStringLiteral("cancel"),
                                         .onTap = [this] { cancelUngranted(); }});
  cancelButton->setObjectName(QStringLiteral("cancelButton"));
  bar->addSpacing(8);
  bar->addWidget(cancelButton);
}

QStringList AuthorizationPage::valuesOf(int row) const { return {authorizationsGiven[row].email}; }

void AuthorizationPage::add() {
  for (const auto& a : authorizationsGiven)
    if (a.email.isEmpty()) {
      AppHelper::displayAlertError(t().views.authorization.finishEdition);
      return;
    }
  // Granted and unconfirmed rows count alike towards the limit, because both are in this list.
  if (size() >= kMaxAuthorizations) {
    AppHelper::displayAlertError(t().views.authorization.maxAuthorizations);
    return;
  }
  authorizationsGiven.push_back(AuthorizationModel{});
  // New rows go to the end here, in the list and in the states, which is why the focus goes to the
  // last row.
  rows.push_back(RowState{{QString()}, true, false});
  rebuild();
  focusCell(size() - 1, 0);  // what the user types next goes into the new row
}

// Drops the rows that have no id, that is, the ones not yet granted, whether empty or filled in.
// Granted rows stay, including any that are open for editing.
void AuthorizationPage::cancelUngranted() {
  for (int i = size() - 1; i >= 0; --i)
    if (authorizationsGiven[i].id.isEmpty()) {
      authorizationsGiven.erase(authorizationsGiven.begin() + i);
      rows.erase(rows.begin() + i);
    }
  rebuild();
}

// The coroutine runs on without its task being held, so the button's handler returns while the
// request is under way.
void AuthorizationPage::confirm(int row) { confirmAsync(row); }

QCoro::Task<> AuthorizationPage::confirmAsync(int row) {
  showRowMessages(row);
  // Stored before the request, since the whole entry is passed on. After a failure the row stays
  // open with its e-mail and still without an id, so cancelUngranted can remove it.
  authorizationsGiven[row].email = rows[row].typed.value(0);
  QPointer<AuthorizationPage> self(this);
  const ResponseStatusModel r = co_await cubit_->addAuthorization(authorizationsGiven[row]);
  // During the wait the page may have been closed or the list may have become shorter; both are
  // checked before the row is used again.
  if (!self || row >= size()) co_return;
  if (r.isFailed()) co_return;
  // The granted entry, with the id the service found, is the one now in the account's list.
  const auto& given = cubit_->heldUser().subscription.authorizationsGiven;
  // The entries are matched by e-mail, as the new row has no id of its own; without a match the
  // row keeps what was typed.
  for (const auto& a : given)
    if (a.email == authorizationsGiven[row].email) authorizationsGiven[row] = a;
  rows[row] = RowState{};
  rebuild();
}

// Rows are not cancelled one by one here; the cancel button in the bar removes all ungranted ones
// together.
void AuthorizationPage::cancel(int) {}

void AuthorizationPage::remove(int row) { removeAsync(row); }

QCoro::Task<> AuthorizationPage::removeAsync(int row) {
  if (row >= size()) co_return;
  // Guards against the page being closed before the answer comes.
  QPointer<AuthorizationPage> self(this);
  const ResponseStatusModel r = co_await cubit_->removeAuthorization(authorizationsGiven[row]);
  // The row leaves the page only after a successful removal, and the index is checked again
  // because the list may have shrunk meanwhile.
  if (!self || r.isFailed() || row >= size()) co_return;
  authorizationsGiven.erase(authorizationsGiven.begin() + row);
  rows.erase(rows.begin() + row);
  rebuild();
}
