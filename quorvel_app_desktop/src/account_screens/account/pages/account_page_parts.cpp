/*
 * Gives the account pages their common frame: a title that stays and a body that is thrown away
 * and built again on every state. A derived constructor prepares its own data and then calls
 * start, which runs the first build. Later emissions of the cubit reach the derived build through
 * the listener set up here.
 */
#include "account_screens/account/pages/account_page_parts.h"

#include "shared_ui/components/display/custom_app_loading.h"

#include <QLabel>
#include <QVBoxLayout>

AccountPageBase::AccountPageBase(std::shared_ptr<AccountCubit> cubit, std::function<QString()> title,
                                 QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)), titleText_(std::move(title)) {
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(32, 24, 32, 24);
  outer_->setSpacing(16);
  title_ = text(titleText_(), 22, this);
  title_->setObjectName(QStringLiteral("pageTitle"));
  outer_->addWidget(title_);
  // Nothing is built here: build is pure virtual and can run only once the derived constructor has
  // begun.
  cubit_->listen(this, [this](const AccountState&) { rebuild(); });
}

AccountPageBase::~AccountPageBase() = default;

void AccountPageBase::start() { rebuild(); }

void AccountPageBase::rebuild() {
  title_->setText(titleText_());
  if (body_) {
    outer_->removeWidget(body_);
    body_->hide();
    // Deferred, because a rebuild is often started by a click on a widget inside this very body.
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  build(layout, cubit_->state());
  outer_->addWidget(body_, 1);
}

QLabel* AccountPageBase::text(const QString& value, int pointSize, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  QFont f = label->font();
  f.setPointSize(pointSize);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: white;"));
  label->setWordWrap(true);
  return label;
}

QWidget* AccountPageBase::spinner() { return new CustomAppLoading(); }

QWidget* AccountPageBase::emptyMessage(const QString& value) {
  auto* label = text(value, 13);
  label->setAlignment(Qt::AlignCenter);
  return label;
}
