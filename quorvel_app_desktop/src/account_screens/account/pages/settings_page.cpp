/*
 * Shows the user's and the company's data in two cards of read-only fields and changes single
 * values through dialogs. One set of texts, values, ties the parts together: refill() copies the
 * cubit's held record into it, build() draws the fields from it, typing in a dialog writes to it,
 * and submit() passes it to the cubit. Since build() refills first, typed text that has not
 * reached the held record lasts only until the next build. The password texts stay out of that
 * cycle, because refill() does not touch them.
 */
#include "account_screens/account/pages/settings_page.h"

#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/styles/app_colors.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>
#include <QVBoxLayout>

namespace {

struct Row {
  QVBoxLayout* layout;
  CustomTextFormField* field;
};

// Label above, field, and a link-style button below at the right (none without a text).
CustomTextFormField* labelled(QVBoxLayout* into, const QString& label, CustomTextFormField::Options o,
                              const QString& buttonText = {}, std::function<void()> onTap = {}) {
  auto* caption = new QLabel(label);
  QFont f = caption->font();
  f.setPointSize(16);
  caption->setFont(f);
  caption->setStyleSheet(QStringLiteral("color: white;"));
  into->addWidget(caption);
  auto* field = new CustomTextFormField(std::move(o));
  into->addWidget(field);
  // Without a button text no button row is made and onTap is dropped; the user's register and
  // email and the dialogs' own fields are made that way.
  if (!buttonText.isEmpty()) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(new CustomSimpleTextButton({.text = buttonText, .onTap = std::move(onTap)}));
    into->addLayout(row);
  }
  return field;
}

QWidget* card() {
  auto* w = new QWidget;
  // A style sheet without a selector also applies to child widgets, so labels placed on the card
  // set a transparent background themselves to avoid painting this fill again.
  w->setAttribute(Qt::WA_StyledBackground);
  w->setStyleSheet(QStringLiteral("background: #282727; border-radius: 8px;"));
  return w;
}

QLabel* heading(const QString& text, int size) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setPointSize(size);
  f.setWeight(QFont::Medium);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  return l;
}

// The dialogs' close cross, drawn at the size of every dialog's.
CustomHoverIconButton* closeButton(std::function<void()> onTap) {
  return new CustomHoverIconButton(
      {.icon = QStringLiteral("close"), .onTap = std::move(onTap), .size = 64, .forceSize = 20});
}

}  // namespace

SettingsPage::SettingsPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent)
    : AccountPageBase(
          std::move(cubit), [] { return t().views.accountSettings.settings; }, parent) {
  // The texts are filled before start(). Calling start() from this constructor's body matters too:
  // only from here on do virtual calls reach this class's build().
  refill();
  start();
}

SettingsPage::~SettingsPage() {
  // Runs however the page goes away, with or without edits. The base class still exists while this
  // body runs, so cubit_ can be used; the company update is asked for before the user's changes
  // are handled.
  cubit_->updateCompany();
  cubit_->handleUserUpdateChanges();
}

// Overwrites the six record texts from the cubit's held user; a missing name or email becomes an
// empty text. The three password texts are left alone, so they survive a rebuild and are there
// when the password dialog is opened again.
void SettingsPage::refill() {
  const UserModel& u = cubit().heldUser();
  values.userName = u.name.value_or(QString());
  values.userRegister = u.register_;
  values.userEmail = u.email.value_or(QString());
  values.companyName = u.company.name;
  values.companyRegister = u.company.register_;
  values.companyAddress = u.company.address;
}

// Returns a pointer into values, so that a dialog can write its text without knowing which one it
// edits. refill() assigns to the same members, so the pointer stays good across rebuilds, but only
// as long as the page lives.
QString* SettingsPage::valueOf(Dialog which) {
  switch (which) {
    case Dialog::userName:
      return &values.userName;
    case Dialog::companyName:
      return &values.companyName;
    case Dialog::companyRegister:
      return &values.companyRegister;
    case Dialog::companyAddress:
      return &values.companyAddress;
  }
  // The switch covers all four enumerators; this is reached only by a value outside the enum.
  return &values.userName;
}

void SettingsPage::build(QVBoxLayout* body, const AccountState& state) {
  // Every build shows the held record again; unsaved dialog text is dropped by the refill.
  refill();
  const auto& v = t().views.accountSettings;
  // A running request adds a bar above the cards and leaves their content visible, while the
  // loading status below replaces the content of both cards.
  if (state.status == AccountStatusEnum::networkRequest) body->addWidget(new CustomProgressBar(7));
  auto* cards = new QHBoxLayout;
  cards->setSpacing(4);
  auto readOnly = [](const QString& text, const QString& hint = {}) {
    CustomTextFormField::Options o{.hint = hint, .initialText = text};
    o.width = 670;
    o.height = 45;
    o.isEnable = false;
    o.shrinks = true;  // 670 at most, narrower where its card is
    return o;
  };

  QWidget* user = card();
  auto* ul = new QVBoxLayout(user);
  ul->setContentsMargins(24, 24, 24, 24);
  QWidget* company = card();
  auto* cl = new QVBoxLayout(company);
  cl->setContentsMargins(24, 24, 24, 24);
  // The shown_ fields are not assigned in this branch. They are QPointers, so an entry turns null
  // once its old field is deleted, and users of shown_ must check for that.
  if (state.status == AccountStatusEnum::loading) {
    ul->addWidget(new CustomAppLoading);
    cl->addWidget(new CustomAppLoading);
  } else {
    ul->addWidget(heading(v.userSettings, 18));
    ul->addSpacing(51);
    // The index in shown_ is fixed by position: 0 to 2 are the user's name, register and email, 3
    // to 5 the company's name, register and address. openDialog() uses the same numbers, so both
    // must change together.
    shown_[0] = labelled(ul, v.name, readOnly(values.userName), v.changeName,
                         [this] { openDialog(Dialog::userName); });
    shown_[1] = labelled(ul, v.register_, readOnly(values.userRegister));
    shown_[2] = labelled(ul, v.email, readOnly(values.userEmail));
    // The service is an optional callback. When it is not set the sign-in counts as an ordinary
    // one and the password row is shown.
    const bool provider = cubit().services().isProviderSignIn && cubit().services().isProviderSignIn();
    if (!provider) {
      // The text is empty and the asterisks are only a hint, so the row does not reveal the
      // password or its length.
      auto* pw = labelled(ul, v.password, readOnly({}, QStringLiteral("**********")), v.changePassword,
                          [this] { openPasswordDialog(); });
      pw->setObjectName(QStringLiteral("passwordRow"));
    } else {
      ul->addSpacing(95);
    }
    ul->addStretch();

    cl->addWidget(heading(v.companySettings, 18));
    auto* logoRow = new QHBoxLayout;
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("companyLogo"));
    logo->setFixedSize(80, 80);
    const QString file = cubit().services().logoFile ? cubit().services().logoFile() : QString();
    // QPixmap keeps loaded files in this application-wide cache. Emptying it makes the logo be
    // read from disk again, even when a new image was stored under the same path.
    QPixmapCache::clear();
    logo->setProperty("logoFile", file);
    if (!file.isEmpty()) {
      const QPixmap image(file);
      // Covering the box: scaled until it fills 80 by 80, then its middle (never past the box).
      const QPixmap cover = image.scaled(80, 80, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      // For example, a 200 by 100 image is scaled to 160 by 80 and the copy starts at x = (160 -
      // 80) / 2 = 40 and y = 0. A file that cannot be read as an image leaves the label blank; the
      // program's logo is used only when there is no path.
      if (!image.isNull())
        logo->setPixmap(cover.copy((cover.width() - 80) / 2, (cover.height() - 80) / 2, 80, 80));
    } else {
      // The program's logo is a wide word mark: it is shown whole, scaled into the box.
      const QPixmap image(IconHelper::assetPath(QStringLiteral("assets/images/logo.png")));
      if (!image.isNull())
        logo->setPixmap(image.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      logo->setAlignment(Qt::AlignCenter);
    }
    logoRow->addWidget(logo);
    logoRow->addSpacing(30);
    auto* logoSide = new QVBoxLayout;
    logoSide->addWidget(new CustomButton(
        {.title = v.edit, .width = 80, .height = 24, .onTap = [this] { cubit_->updateLogo(); }}));
    auto* note = new QLabel(v.imageWarning);
    note->setStyleSheet(QStringLiteral("color: #BDBDBD; background: transparent;"));
    logoSide->addWidget(note);
    logoRow->addLayout(logoSide);
    logoRow->addStretch();
    cl->addLayout(logoRow);
    shown_[3] = labelled(cl, v.name, readOnly(values.companyName), v.changeName,
                         [this] { openDialog(Dialog::companyName); });
    shown_[4] = labelled(cl, v.register_, readOnly(values.companyRegister), v.changeCompanyRegister,
                         [this] { openDialog(Dialog::companyRegister); });
    shown_[5] = labelled(cl, v.address, readOnly(values.companyAddress), v.changeAddress,
                         [this] { openDialog(Dialog::companyAddress); });
    cl->addStretch();
  }
  // Equal stretch factors share the extra width evenly between the two cards.
  cards->addWidget(user, 1);
  cards->addWidget(company, 1);
  body->addLayout(cards);
  body->addStretch();
}

// Builds the dialog for one value: the switch picks its title, its label and the read-only field
// to mirror, and valueOf() picks the text to edit. For companyAddress that is shown_[5] and
// values.companyAddress.
QWidget* SettingsPage::openDialog(Dialog which) {
  const auto& v = t().views.accountSettings;
  QString title, label;
  int shownIndex = 0;
  switch (which) {
    case Dialog::userName:
      title = v.changeName;
      label = v.name;
      shownIndex = 0;
      break;
    case Dialog::companyName:
      title = v.editCompanyName;
      label = v.name;
      shownIndex = 3;
      break;
    case Dialog::companyRegister:
      title = v.changeCompanyRegister;
      label = v.register_;
      shownIndex = 4;
      break;
    case Dialog::companyAddress:
      title = v.changeAddress;
      label = v.address;
      shownIndex = 5;
      break;
  }
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("settingsDialog"));
  auto* l = new QVBoxLayout(content);
  l->setContentsMargins(24, 16, 24, 16);
  auto* header = new QHBoxLayout;
  header->addWidget(heading(title, 18));
  header->addStretch();
  // The cross only tells the cubit. Text already typed stays in values until refill() runs with
  // the next build.
  header->addWidget(closeButton([this] { cubit_->handleCancelChanges(); }));
  l->addLayout(header);
  QString* value = valueOf(which);
  // Each keystroke goes to the stored text and to the page's field behind the dialog. A rebuild
  // while the dialog is open can delete that field, so it is held as a QPointer and checked before
  // each use.
  QPointer<CustomTextFormField> mirror = shown_[shownIndex];
  CustomTextFormField::Options o{.initialText = *value};
  o.validator = [](const QString& s) { return ValidatorHelper::string(s); };
  o.onChanged = [value, mirror](const QString& s) {
    *value = s;
    if (mirror) mirror->setText(s);
  };
  o.width = 416;
  o.height = 65;
  // The dialog's background is the field's default fill: the field takes the account tables' cell fill.
  o.fillColor = AppColors::hoverTile;
  auto* field = labelled(l, label, std::move(o));
  field->setObjectName(QStringLiteral("dialogField"));
  // Both kinds of dialog register their validators in this one key. It is emptied first because
  // the validators hold plain pointers to the fields of the dialog they were made for.
  cubit().settingsFormKey.clear();
  cubit().settingsFormKey.add(field, [field] { return field->validate(); });
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(new CustomButton(
      {.title = v.edit, .width = 105, .height = 35, .onTap = [this, which] { submit(which); }}));
  l->addLayout(row);
  CustomAlertBox::open(content);
  return content;
}

// Sends the text from values, which onChanged keeps in step with the dialog's field, so the field
// itself is not read here.
void SettingsPage::submit(Dialog which) {
  switch (which) {
    case Dialog::userName:
      cubit_->updateUserName(values.userName);
      break;
    case Dialog::companyName:
      cubit_->updateCompanyName(values.companyName);
      break;
    case Dialog::companyRegister:
      cubit_->updateCompanyRegister(values.companyRegister);
      break;
    case Dialog::companyAddress:
      cubit_->updateCompanyAddress(values.companyAddress);
      break;
  }
}

// Works like openDialog(), but with three fields and no mirror, as the page shows none of these
// texts.
QWidget* SettingsPage::openPasswordDialog() {
  const auto& v = t().views.accountSettings;
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("passwordDialog"));
  auto* l = new QVBoxLayout(content);
  l->setContentsMargins(24, 16, 24, 16);
  auto* header = new QHBoxLayout;
  header->addWidget(heading(v.changePassword, 18));
  header->addStretch();
  header->addWidget(closeButton([this] { cubit_->handleCancelChanges(); }));
  l->addLayout(header);
  cubit().settingsFormKey.clear();
  // Adds one password field and registers its validator. The reference captures are used only
  // while this function runs; the callbacks that outlive it capture the value pointer and the
  // field by copy.
  auto add = [&](const QString& label, QString* value,
                 std::function<std::optional<QString>(const QString&)> validator) {
    CustomTextFormField::Options o{.initialText = *value, .isPassword = true};
    // The text typed before is kept but hidden: taking the focus selects it, so typing replaces it.
    o.selectsOnFocus = true;
    o.validator = std::move(validator);
    o.onChanged = [value](const QString& s) { *value = s; };
    o.width = 416;
    o.height = 65;
    o.fillColor = AppColors::hoverTile;  // seen on the dialog's background
    auto* field = labelled(l, label, std::move(o));
    cubit().settingsFormKey.add(field, [field] { return field->validate(); });
    return field;
  };
  auto password = [](const QString& s) { return ValidatorHelper::password(s); };
  add(v.currentPassword, &values.currentPassword, password);
  add(v.newPassword, &values.newPassword, password);
  // The confirmation checks the new password first, then that both match.
  add(v.confirmPassword, &values.confirmPassword, [this](const QString& confirm) {
    // The new password is read when the check runs, not when the dialog is built, so a later
    // change to it is taken into account.
    return ValidatorHelper::password(values.newPassword,
                                     {.confirmPassword = confirm, .isConfirmPassword = true});
  })->setObjectName(QStringLiteral("confirmPassword"));
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(
      new CustomButton({.title = v.edit, .width = 105, .height = 35, .onTap = [this] { submitPassword(); }}));
  l->addLayout(row);
  CustomAlertBox::open(content);
  return content;
}

// The confirmation text is not sent on; it serves only the validator above.
void SettingsPage::submitPassword() {
  cubit_->updateUserPassword(values.currentPassword, values.newPassword);
}
