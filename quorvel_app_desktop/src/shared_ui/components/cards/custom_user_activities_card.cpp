/*
 * Turns a list of activities into a vertical time line of icons, titles and ages. The full list
 * stays in activities_; redraw filters it into shown_ and builds a new body from that. Both the
 * filter and the ages are worked out against the clock at that moment, so entries neither grow
 * older nor drop out on screen until redraw runs again. Static helpers do the time arithmetic,
 * apart from any widget.
 */
#include "shared_ui/components/cards/custom_user_activities_card.h"

#include "date_time_helper.h"
#include "i18n/translations.h"
#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/helpers/plain_label.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr std::int64_t kMinuteMs = 60 * 1000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;
// 604800 seconds are seven days of 86400 seconds.
constexpr std::int64_t kWeekMs = 604800 * 1000LL;

// The line joining two icons, or the same room left empty.
QWidget* link(bool visible, QWidget* parent) {
  // The widget has its fixed size even when invisible, so the icons of the first and last rows
  // keep the same place as the others. Each row is 30 + 42 + 30 = 102 px high, and two
  // neighbouring halves meet in a 60 px line.
  auto* w = new QWidget(parent);
  w->setFixedSize(2, 30);
  if (visible) {
    w->setObjectName(QStringLiteral("activityLine"));
    QColor c = AppColors::grey;
    c.setAlphaF(0.4F);
    w->setStyleSheet(QStringLiteral("background: %1;").arg(c.name(QColor::HexArgb)));
  }
  return w;
}

// The text on at most two lines, the second cut with an ellipsis.
QString twoLines(const QString& s, const QFont& font, int width) {
  const QFontMetrics fm(font);
  if (fm.horizontalAdvance(s) <= width) return s;
  // Shortens the text one character at a time until it fits, stopping at one character so that the
  // first line is never empty.
  int n = static_cast<int>(s.size());
  while (n > 1 && fm.horizontalAdvance(s.left(n)) > width) --n;
  // Looks one character past the fitting part, so that a word ending exactly at the limit stays
  // whole. If "ab" of "ab cd" fits, left(3) finds the space at 2 and the first line is "ab".
  // Without a space the word is cut where it stops fitting.
  const int space = static_cast<int>(s.left(n + 1).lastIndexOf(' '));
  if (space > 0) n = space;
  return s.left(n) + '\n' + fm.elidedText(s.mid(n).trimmed(), Qt::ElideRight, width);
}

}  // namespace

CustomUserActivitiesCard::CustomUserActivitiesCard(std::vector<RecentActivityModel> activities,
                                                   QWidget* parent)
    : QWidget(parent), activities_(std::move(activities)) {
  setObjectName(QStringLiteral("customUserActivitiesCard"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  redraw();
}

// An entry dated in the future is dropped as well, since it must lie before now.
std::vector<RecentActivityModel> CustomUserActivitiesCard::sevenDaysActivities(
    const std::vector<RecentActivityModel>& activities) {
  const std::int64_t now = DateTimeHelper::getTimestamp();
  const std::int64_t start = now - kWeekMs;
  std::vector<RecentActivityModel> kept;
  for (const RecentActivityModel& a : activities) {
    const std::int64_t at = DateTimeHelper::assertTimestamp(a.createdAt);
    if (start < at && at < now) kept.push_back(a);
  }
  return kept;
}

// The largest unit that is not zero wins. An age of 7,500,000 ms is 0 days, 2 hours and 125
// minutes, so the text uses 2 hours. Anything under two minutes takes the singular form, with a
// count of 0 or 1.
QString CustomUserActivitiesCard::relativeTime(std::int64_t createdAt) {
  const auto& r = t().components.customRecentActivity;
  const std::int64_t d = DateTimeHelper::getTimestamp() - DateTimeHelper::assertTimestamp(createdAt);
  const auto days = static_cast<int>(d / kDayMs);
  const auto hours = static_cast<int>(d / kHourMs);
  const auto minutes = static_cast<int>(d / kMinuteMs);
  if (days > 0) return days < 2 ? r.day({.count = days}) : r.days({.count = days});
  if (hours > 0) return hours < 2 ? r.hour({.count = hours}) : r.hours({.count = hours});
  return minutes < 2 ? r.minute({.count = minutes}) : r.minutes({.count = minutes});
}

void CustomUserActivitiesCard::redraw() {
  shown_ = sevenDaysActivities(activities_);
  // The old body is deleted only when control returns to the event loop. Hiding it first takes it
  // off the screen and out of the layout's reckoning while the new one moves in.
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  auto* l = new QVBoxLayout(body_);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  if (shown_.empty()) {
    // The same Portuguese text in every interface language.
    QLabel* empty = plainLabel(QStringLiteral("Não há nenhuma atividade nos últimos 7 dias."), 14,
                               AppColors::grey, body_);
    empty->setObjectName(QStringLiteral("activitiesEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    l->addSpacing(60);
    l->addWidget(empty);
    l->addSpacing(60);
  }
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const RecentActivityModel& a = shown_[i];
    auto* row = new QWidget(body_);
    row->setObjectName(QStringLiteral("activityRow:%1").arg(i));
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(28, 0, 0, 0);
    rl->setSpacing(28);
    auto* line = new QVBoxLayout;
    line->setSpacing(0);
    // The upper half is missing on the first row and the lower half on the last, so a single
    // activity has no line at all.
    line->addWidget(link(i > 0, row), 0, Qt::AlignHCenter);
    auto* icon = new QLabel(row);
    icon->setPixmap(IconHelper::build(a.type.name(), 64, 42));
    icon->setFixedSize(42, 42);
    line->addWidget(icon, 0, Qt::AlignHCenter);
    line->addWidget(link(i + 1 < shown_.size(), row), 0, Qt::AlignHCenter);
    rl->addLayout(line);
    auto* block = new QWidget(row);
    block->setFixedHeight(70);
    auto* bl = new QVBoxLayout(block);
    bl->setContentsMargins(0, 0, 0, 0);
    QLabel* title = plainLabel(QString(), 14, Qt::white, block);
    title->setObjectName(QStringLiteral("activityTitle"));
    // Set after the label exists, because the line break has to be measured in the label's own
    // font.
    title->setText(twoLines(a.title, title->font(), 400));
    bl->addWidget(title);
    QLabel* when = plainLabel(relativeTime(a.createdAt), 14, AppColors::grey, block);
    when->setObjectName(QStringLiteral("activityTime"));
    bl->addWidget(when);
    rl->addWidget(block, 1, Qt::AlignVCenter);
    l->addWidget(row);
  }
  column_->addWidget(body_);
}
