/*
 * Shows the cubit's state as a centred column of fixed width. Every emitted state clears the
 * column and builds it anew: a busy bar while there is no notice, otherwise the texts and, for a
 * software update, a download button. The button hands the notice's address to the cubit's
 * services.
 */
#include "auth_screens/app_status/pages/app_status_notice_page.h"

#include "auth_screens/app_status/app_status_cubit.h"
#include "auth_screens/auth/pages/auth_page_parts.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

AppStatusNoticeView::AppStatusNoticeView(std::shared_ptr<AppStatusCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  setObjectName(QStringLiteral("AppStatusNoticeView"));
  auto* outer = new QHBoxLayout(this);
  outer->addStretch(1);
  column_ = new QWidget(this);
  column_->setFixedWidth(600);
  columnLayout_ = new QVBoxLayout(column_);
  columnLayout_->setSpacing(12);
  outer->addWidget(column_);
  outer->addStretch(1);
  cubit_->listen(this, [this](const AppStatusState&) { rebuild(); });
  // Draws the present state first, because handleNotice below may route on without emitting
  // anything.
  rebuild();
  // A notice that no longer holds leads straight on to the account's page.
  cubit_->handleNotice();
}

void AppStatusNoticeView::rebuild() {
  // takeAt gives up the layout item but not its widget, so both are released here. deleteLater
  // keeps a widget alive until control is back in the event loop, in case its own signal led to
  // this rebuild.
  while (QLayoutItem* item = columnLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The old button is about to be deleted; without this reset the pointer would dangle and
  // hasDownloadButton would answer true for a notice that has none.
  download_ = nullptr;
  const AppStatusState& s = cubit_->state();
  columnLayout_->addStretch(1);
  if (s.status == AppStatusCubitEnum::loading || !s.appNotice) {
    auto* busy = new QProgressBar(column_);
    busy->setObjectName(QStringLiteral("loading"));
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(200, 4);
    columnLayout_->addWidget(busy, 0, Qt::AlignCenter);
    columnLayout_->addStretch(1);
    return;
  }
  const AppNoticeModel& notice = *s.appNotice;
  auto* title = auth_parts::heading(notice.title, column_, 22);
  title->setObjectName(QStringLiteral("title"));
  title->setAlignment(Qt::AlignCenter);
  columnLayout_->addWidget(title);
  auto* subtitle = auth_parts::bodyText(notice.subtitle, column_);
  subtitle->setObjectName(QStringLiteral("subtitle"));
  subtitle->setAlignment(Qt::AlignCenter);
  columnLayout_->addWidget(subtitle);
  // The changes of an update, or what a start that failed names.
  for (const QString& line : notice.descriptions) {
    auto* d = auth_parts::bodyText(line, column_);
    d->setObjectName(QStringLiteral("description"));
    d->setAlignment(Qt::AlignCenter);
    d->setTextInteractionFlags(Qt::TextSelectableByMouse);
    columnLayout_->addWidget(d);
  }
  if (notice.type == AppNoticeTypeEnum::softwareUpdate) {
    columnLayout_->addSpacing(12);
    download_ = auth_parts::button(
        t().views.appStatus.download, [this] { pressDownload(); }, column_, false, {}, 200);
    columnLayout_->addWidget(download_, 0, Qt::AlignCenter);
  }
  columnLayout_->addStretch(1);
}

QStringList AppStatusNoticeView::shownTexts() const {
  QStringList out;
  // Stretches and spacings have no widget, and qobject_cast passes that null through, so they are
  // left out. A notice with two descriptions gives four texts.
  for (int i = 0; i < columnLayout_->count(); ++i) {
    if (auto* label = qobject_cast<QLabel*>(columnLayout_->itemAt(i)->widget())) out << label->text();
  }
  return out;
}

bool AppStatusNoticeView::hasDownloadButton() const { return download_ != nullptr; }

void AppStatusNoticeView::pressDownload() {
  // The address is read at the moment of the press, so it belongs to the notice now held.
  const AppStatusState& s = cubit_->state();
  if (!s.appNotice) return;
  cubit_->services().openUri(s.appNotice->uri);
}
