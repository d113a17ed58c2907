/*
 * Builds the account pages that are not editable tables: devices, notifications, application
 * settings, account deletion and support. Each page calls start at the end of its constructor and
 * then has its body rebuilt on every state, so whatever must survive a rebuild lives in the page
 * or in the cubit, not in the widgets. Input callbacks write to those places, and the next build
 * reads them back as initial values. Device and notification data come from the cubit's held user,
 * while the emitted state supplies the status, the language and the support subject.
 */
#include "account_screens/account/pages/account_pages.h"

#include "shared_ui/helpers/transparent_scroll_area.h"

#include "domain/helpers/validator_helper.h"
#include "domain/models/device_model.h"
#include "i18n/translations.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/dropdowns/custom_dropdown.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/tiles/custom_tiles.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The scroll area takes ownership of the content, so callers only have to place the area in a
// layout.
QScrollArea* scrolling(QWidget* content) {
  auto* area = transparentScrollArea();
  area->setWidget(content);
  return area;
}

// A band of equal columns, as the tables of these pages draw their header and rows.
QWidget* band(const QStringList& cells, const QString& color, int badgeColumn = -1) {
  // The default badgeColumn of -1 matches no cell, since the cells count from 0; the header row
  // uses it that way.
  auto* row = new QWidget;
  row->setFixedHeight(50);
  row->setAttribute(Qt::WA_StyledBackground);
  row->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(color));
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(24, 0, 24, 0);
  for (int i = 0; i < cells.size(); ++i) {
    auto* label = new QLabel;
    // Text wider than 260 pixels is cut at its end with an ellipsis, whatever width the column
    // gets in the window.
    label->setText(label->fontMetrics().elidedText(cells[i], Qt::ElideRight, 260));
    if (i == badgeColumn) {
      label->setFixedSize(80, 24);
      label->setAlignment(Qt::AlignCenter);
      label->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26); border-radius: 4px;"));
      // The badge has a fixed size of 80 by 24, so a holder takes the column's equal share in its
      // place and the stretch keeps the badge at the left. Without the holder the columns would no
      // longer line up with the header.
      auto* holder = new QWidget;
      auto* hl = new QHBoxLayout(holder);
      hl->setContentsMargins(0, 0, 0, 0);
      hl->addWidget(label);
      hl->addStretch();
      l->addWidget(holder, 1);
    } else {
      l->addWidget(label, 1);
    }
  }
  return row;
}

// Adds the caption and then the field to the given layout, which gives both their parent; the
// returned pointer is for naming the field or registering its validation, not for owning it.
CustomTextFormField* labelledField(QVBoxLayout* into, const QString& label, CustomTextFormField::Options o) {
  auto* caption = new QLabel(label);
  caption->setStyleSheet(QStringLiteral("color: white;"));
  into->addWidget(caption);
  auto* field = new CustomTextFormField(std::move(o));
  into->addWidget(field);
  return field;
}

}  // namespace

// ---- Registered devices

RegisteredDevicesPage::RegisteredDevicesPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent)
    : AccountPageBase(
          std::move(cubit), [] { return t().views.registeredDevices.registeredDevices; }, parent) {
  start();
}

void RegisteredDevicesPage::build(QVBoxLayout* body, const AccountState& state) {
  if (state.status == AccountStatusEnum::loading) {
    body->addWidget(spinner(), 1);
    return;
  }
  // Reached only after loading, and read from the held user, since the state passed in is used
  // here for its status alone.
  const auto& devices = cubit().heldUser().subscription.devices;
  if (devices.empty()) {
    body->addWidget(emptyMessage(t().views.registeredDevices.emptyData), 1);
    return;
  }
  auto* list = new QWidget;
  auto* l = new QVBoxLayout(list);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(2);
  const auto& v = t().views.registeredDevices;
  l->addWidget(band({v.deviceName, v.deviceType, v.serialNumber}, QStringLiteral("#2D2D2D")));
  for (const auto& d : devices) {
    // The list holds pointers that may be null; those entries get no row. A device without a type
    // keeps its row with an empty badge, so the serial number stays in the third column.
    if (!d) continue;
    l->addWidget(band({d->name, d->type ? d->type->title() : QString(), d->serialNumber},
                      QStringLiteral("#282727"), 1));
  }
  l->addStretch();
  body->addWidget(scrolling(list), 1);
}

// ---- Notifications

NotificationPage::NotificationPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent)
    : AccountPageBase(
          std::move(cubit), [] { return t().views.notifications.notifications; }, parent) {
  // The button goes into the outer layout, not into the body, so rebuilds leave it in place. Its
  // handler rebuilds the page itself and does not depend on the cubit emitting a state.
  auto* clear = new CustomSimpleTextButton({.text = t().views.notifications.clearAll, .onTap = [this] {
                                              cubit_->deleteAllNotifications();
                                              rebuild();
                                            }});
  clear->setObjectName(QStringLiteral("deleteAll"));
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(clear);
  outer_->addLayout(row);
  cubit_->showNotifications();
  start();
}

// The departure's write, unless a sign-out made from the page has written the list already.
NotificationPage::~NotificationPage() { cubit_->updateFirebaseNotifications(); }

void NotificationPage::build(QVBoxLayout* body, const AccountState& state) {
  if (state.status == AccountStatusEnum::loading) {
    body->addWidget(spinner(), 1);
    return;
  }
  // A reference to the live list, not a copy: closing a tile marks the entry in the held user,
  // where the write made on leaving can find it.
  auto& list = cubit().heldUser().notifications;
  auto* column = new QWidget;
  auto* l = new QVBoxLayout(column);
  l->setContentsMargins(0, 0, 0, 0);
  int shown = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const NotificationModel& n = list[i];
    // A removed entry is only marked and stays in the list, so the places of the others do not
    // move. With the first of three entries deleted, the two tiles shown carry the places 1 and 2.
    if (n.status == NotificationsStatusEnum::deleted) continue;
    // Closed by its own place in the list: ids are not unique (many notifications have none).
    l->addWidget(new CustomNotificationTile(n, [this, i, shownEntry = n] {
      // The list is fetched again at the click, because the reference taken during the build may
      // no longer fit it. The place is tried first and the entry there is compared with a copy of
      // the one shown. If they differ, the first entry with the same id, time, title and message
      // is marked instead, and if none matches, nothing is marked.
      auto& entries = cubit_->heldUser().notifications;
      const auto same = [&](const NotificationModel& e) {
        return e.id == shownEntry.id && e.createdAt == shownEntry.createdAt && e.title == shownEntry.title &&
               e.message == shownEntry.message;
      };
      if (i < entries.size() && same(entries[i])) {
        entries[i].status = NotificationsStatusEnum::deleted;
      } else if (auto it = std::find_if(entries.begin(), entries.end(), same); it != entries.end()) {
        it->status = NotificationsStatusEnum::deleted;  // the list changed since the page was built
      }
      // Last on purpose: the rebuild retires the tile this callback belongs to, and the tile stays
      // alive until control is back in the event loop because the old body is deleted later.
      rebuild();
    }));
    ++shown;
  }
  if (shown == 0) {
    // The column has not been given a parent yet, so no layout would delete it; its own layout
    // goes with it.
    delete column;
    body->addWidget(emptyMessage(t().views.notifications.emptyData), 1);
    return;
  }
  l->addStretch();
  body->addWidget(scrolling(column), 1);
}

// ---- Application settings

PermissionsPage::PermissionsPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent)
    : AccountPageBase(
          std::move(cubit), [] { return t().views.applicationSettings.applicationSettings; }, parent) {
  start();
}

// No spinner here: the version needs no loading, and until the state holds settings the dropdown
// stands on English.
void PermissionsPage::build(QVBoxLayout* body, const AccountState& state) {
  body->addWidget(text(t().views.applicationSettings.version + QStringLiteral(" ") + kVersion));
  const LanguageEnum language =
      state.appSettings ? state.appSettings->language : LanguageEnum(LanguageEnum::english);
  auto* dropdown = new CustomEnumDropdown<LanguageEnum>(
      language, [this](LanguageEnum chosen) { cubit_->selectLanguage(chosen); });
  dropdown->setObjectName(QStringLiteral("languageDropdown"));
  dropdown->setFixedSize(200, 40);
  body->addWidget(new CustomTileWithWidget({.title = t().views.applicationSettings.language,
                                            .description = t().views.applicationSettings.legend,
                                            .trailing = dropdown}));
  body->addStretch();
}

// ---- Account deletion

DeletePage::DeletePage(std::shared_ptr<AccountCubit> cubit, QWidget* parent)
    : AccountPageBase(
          std::move(cubit), [] { return t().views.accountDelete.deleteAccount; }, parent) {
  start();
}

void DeletePage::confirm() {
  // The suggestion is kept apart from the model while it is typed and joins it only here, so the
  // model passed on carries the latest text.
  model_.suggestion = suggestion_;
  cubit_->confirmDeleteAccount(model_);
}

void DeletePage::build(QVBoxLayout* body, const AccountState& state) {
  if (state.status == AccountStatusEnum::loading) {
    body->addWidget(spinner(), 1);
    return;
  }
  const auto& v = t().views.accountDelete;
  body->addWidget(text(v.message));
  // The chosen reason goes straight into the model, from which the next build preselects it; a
  // rebuild therefore does not reset the choice.
  auto* reasons = new CustomEnumDropdown<ReasonsToDeleteAccountEnum>(
      model_.reason, [this](ReasonsToDeleteAccountEnum chosen) { model_.reason = chosen; });
  reasons->setObjectName(QStringLiteral("reasonDropdown"));
  reasons->setFixedSize(400, 40);
  body->addWidget(new CustomTileWithWidget({.title = v.reason, .trailing = reasons}));
  body->addWidget(text(v.suggestion + QStringLiteral(" (") + v.optional + QStringLiteral(")")));
  auto* suggestion = new CustomTextFormField({.hint = t().views.support.message,
                                              .initialText = suggestion_,
                                              .onChanged = [this](const QString& s) { suggestion_ = s; },
                                              .width = 520,
                                              .maxLines = 4});
  suggestion->setObjectName(QStringLiteral("suggestion"));
  body->addWidget(suggestion);
  auto* button = new CustomButton(
      {.title = v.deleteAccount, .width = 200, .height = 35, .onTap = [this] {
         // The button only opens the dialog; the deletion is requested from confirm, which the
         // dialog's callback runs.
         CustomAlertBox::open(new CustomDeleteConfirmationModal(
             t().views.accountDelete.areYouSure, t().views.accountDelete.warning, [this] { confirm(); }));
       }});
  button->setObjectName(QStringLiteral("deleteAccountButton"));
  body->addWidget(button);
  body->addStretch();
}

// ---- Support

SupportPage::SupportPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent)
    : AccountPageBase(
          std::move(cubit), [] { return t().views.support.support; }, parent) {
  // The company and e-mail start from the signed-in user and then hold what is typed.
  typed.company = cubit_->heldUser().company.name;
  // A user without an e-mail starts with an empty field.
  typed.email = cubit_->heldUser().email.value_or(QString());
  start();
}

QCoro::Task<> SupportPage::send() {
  // The page can be closed while the request is under way. The guarded pointer turns null then,
  // and nothing of the page may be touched after the wait without checking it.
  QPointer<SupportPage> self(this);
  const bool sent =
      co_await cubit_->createSupportRequest(typed.company, typed.email, typed.message, typed.title);
  if (sent && self) {
    // Only the message is emptied; title, company and e-mail stay for a further request. A request
    // that was not sent leaves all four texts as typed. The rebuild is needed because a field
    // reads its text only when it is created.
    self->typed.message.clear();
    self->rebuild();
  }
}

void SupportPage::build(QVBoxLayout* body, const AccountState& state) {
  const auto& v = t().views.support;
  // The fields of the previous body are deleted later and may still be alive at this point, so the
  // key would go on validating them beside the new ones if it were not emptied first.
  cubit().supportFormKey.clear();
  auto* row = new QHBoxLayout;
  auto* form = new QVBoxLayout;
  // Creates one field bound to a member of typed. The pointer stays valid across rebuilds because
  // typed belongs to the page, and it works both ways: the field starts from the stored text and
  // writes each change back to it.
  auto add = [&](const QString& label, const QString& hint, QString* value, auto validator, int lines = 1) {
    CustomTextFormField::Options o{.hint = hint, .initialText = *value};
    o.validator = validator;
    o.onChanged = [value](const QString& s) { *value = s; };
    o.width = 480;
    o.maxLines = lines;
    // The length limit applies to fields of several lines; here that is the message, with 5 lines.
    if (lines > 1) o.maxLength = 1400;
    auto* field = labelledField(form, label, std::move(o));
    // Registered with the field as owner, so the key drops the entry by itself once the field has
    // been deleted.
    cubit().supportFormKey.add(field, [field] { return field->validate(); });
    return field;
  };
  auto string3 = [](const QString& s) { return ValidatorHelper::string(s); };
  add(v.title, v.title, &typed.title, string3)->setObjectName(QStringLiteral("supportTitle"));
  // The company from the account serves as the hint, so it shows again when the user empties the
  // field; without one the label takes its place.
  const QString company = cubit().heldUser().company.name;
  add(v.company, company.isEmpty() ? v.company : company, &typed.company, string3);
  add(v.email, v.email, &typed.email, [](const QString& s) { return ValidatorHelper::email(s); });
  auto* subjectLabel = new QLabel(v.type);
  subjectLabel->setStyleSheet(QStringLiteral("color: white;"));
  form->addWidget(subjectLabel);
  // The subject is kept by the cubit, not in typed; before the state holds a request, the general
  // subject is shown.
  const SupportRequestTypeEnum subject =
      state.support ? state.support->type : SupportRequestTypeEnum(SupportRequestTypeEnum::general);
  auto* subjects = new CustomEnumDropdown<SupportRequestTypeEnum>(
      subject, [this](SupportRequestTypeEnum chosen) { cubit_->handleSupportRequestTypeEnum(chosen); });
  subjects->setFixedSize(240, 40);
  form->addWidget(subjects);
  add(v.message, v.message, &typed.message, string3, 5)->setObjectName(QStringLiteral("supportMessage"));
  auto* sendRow = new QHBoxLayout;
  sendRow->addStretch();
  // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
  // without being held.
  sendRow->addWidget(
      new CustomButton({.title = v.send, .icon = QStringLiteral("send"), .onTap = [this] { send(); }}));
  form->addSpacing(28);
  form->addLayout(sendRow);
  // The form and the contact lines share the width 4 to 3.
  row->addLayout(form, 4);
  row->addSpacing(20);
  auto* contact = new QVBoxLayout;
  contact->addWidget(text(v.contact, 16));
  auto line = [&](const QString& label, const QString& value) {
    auto* l = new QHBoxLayout;
    l->addWidget(text(label));
    l->addStretch();
    l->addWidget(text(value));
    contact->addLayout(l);
  };
  line(v.sac, v.sacTelephone);
  line(v.email, v.quorvelEmail);
  line(v.telephone, v.quorvelTelephone);
  contact->addStretch();
  row->addLayout(contact, 3);
  body->addLayout(row);
  body->addStretch();
}
