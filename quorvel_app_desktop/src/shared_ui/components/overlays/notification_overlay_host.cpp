/*
 * Turns changes of one shell-state field into timed entries shown together in a single overlay. A
 * new record waits for a zero-delay timer, goes to the front of the list, is drawn and gets a
 * second timer that removes it; each change of the list is followed by a full rebuild of the
 * overlay. start() calls field(), which is pure virtual here, so it cannot run from this class's
 * constructor.
 */
#include "shared_ui/components/overlays/notification_overlay_host.h"

#include "shared_ui/helpers/transparent_scroll_area.h"

NotificationOverlayHost::NotificationOverlayHost(AppWrapCubit& cubit, QWidget* parent)
    : QWidget(parent), cubit_(cubit) {
  setFixedSize(0, 0);
}

NotificationOverlayHost::~NotificationOverlayHost() {
  timers_.clear();
  removeOverlay();
}

void NotificationOverlayHost::start() {
  if (started_) return;
  started_ = true;
  const auto rebuild = [this](const AppWrapState& s) {
    const SharedResponse now = field(s);
    // The listener also hears of changes to other parts of the state; without this test they would
    // deliver the same record again.
    if (now == last_) return;
    last_ = now;
    handleNewNotification(now, s.alertData);
  };
  cubit_.listen(this, rebuild);
  last_ = field(cubit_.state());
  handleNewNotification(last_, cubit_.state().alertData);
}

void NotificationOverlayHost::handleNewNotification(const SharedResponse& record, const AppAlertModel& data) {
  // Taken one turn of the event loop after the rebuild that delivered it.
  timers_.emplace_back(quorvel::Scheduler::instance().singleShot(0, [this, record, data] {
    if (!record) return;
    for (const auto& e : notifications_) {
      // A record already on show is dropped, and its running timer is not extended.
      if (e.record == record) return;
    }
    Entry entry{record, data};
    notifications_.insert(notifications_.begin(), entry);
    showOverlay();
    notificationExpired(entry);
  }));
}

void NotificationOverlayHost::notificationExpired(const Entry& entry) {
  std::erase_if(timers_, [](const quorvel::ScopedTimer& t) { return !t.isActive(); });
  const SharedResponse record = entry.record;
  // A duration of 5 gives 5 * 1000 = 5000. The cast comes first, so the product is formed in 64
  // bits.
  timers_.emplace_back(quorvel::Scheduler::instance().singleShot(
      static_cast<std::int64_t>(entry.data.duration) * 1000, [this, record] {
        remove(record);
        showOverlay();
      }));
}

void NotificationOverlayHost::remove(const SharedResponse& record) {
  std::erase_if(notifications_, [&](const Entry& e) { return e.record == record; });
}

void NotificationOverlayHost::handleRemoveNotification(const SharedResponse& record) {
  if (notifications_.empty()) {
    removeOverlay();
    return;
  }
  remove(record);
  showOverlay();
}

void NotificationOverlayHost::showOverlay() {
  removeOverlay();
  if (notifications_.empty()) return;
  entry_ = new framework::OverlayEntry(this, buildContent(notifications_), placement());
  if (letsPointerThrough()) entry_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NotificationOverlayHost::removeOverlay() {
  if (entry_) {
    // Deletion is deferred, as the call may come from a press inside the overlay.
    entry_->hide();
    entry_->deleteLater();
  }
  entry_ = nullptr;
}

QWidget* NotificationOverlayHost::overlayContent() const { return entry_ ? entry_->content() : nullptr; }

QScrollArea* NotificationOverlayHost::transparentScrollArea(const QString& objectName, QWidget* column) {
  auto* scroll = ::transparentScrollArea(nullptr, false);
  scroll->setObjectName(objectName);
  scroll->setWidget(column);
  return scroll;
}
