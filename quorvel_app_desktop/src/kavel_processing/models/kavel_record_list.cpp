#include "kavel_processing/models/kavel_record_list.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "date_time_helper.h"
#include "kavel_processing/helpers/memory_pages.h"

static_assert(std::endian::native == std::endian::little, "the records are read from the log as they stand");

namespace {

constexpr std::size_t kLogRecordSize = 224;

// Loads at any offset: a record of 224 bytes leaves most fields unaligned.
template <typename T>
T loadAt(const std::uint8_t* r, int at) {
  T v;
  std::memcpy(&v, r + at, sizeof v);
  return v;
}

double logFloat(const std::uint8_t* r, int at) { return static_cast<double>(loadAt<float>(r, at)); }

// Offset of a weighting's level in the log (slow, fast, impulse per frequency weighting).
int levelOffset(WeightCombinationEnum weight) {
  switch (weight) {
    case WeightCombinationEnum::aSlow:
      return 11;
    case WeightCombinationEnum::aFast:
      return 15;
    case WeightCombinationEnum::aImpulse:
      return 19;
    case WeightCombinationEnum::cSlow:
      return 23;
    case WeightCombinationEnum::cFast:
      return 27;
    case WeightCombinationEnum::cImpulse:
      return 31;
    case WeightCombinationEnum::zSlow:
      return 35;
    case WeightCombinationEnum::zFast:
      return 39;
    case WeightCombinationEnum::zImpulse:
      return 43;
  }
  return 15;
}

}  // namespace

int KavelChannelDataModel::logLevelOffset(WeightCombinationEnum weight) { return levelOffset(weight); }

void KavelChannelDataModel::readLog(const std::uint8_t* r, std::int64_t indexLaps,
                                    KavelChannelDataModel& out) {
  out.channel = r[0] == 1 ? ActiveChannelEnum::mire : ActiveChannelEnum::mic;
  out.index = static_cast<std::int64_t>(loadAt<std::uint16_t>(r, 1)) + 65536 * indexLaps;
  out.duration = std::chrono::seconds(out.index);
  out.timestamp = loadAt<std::int64_t>(r, 3);
  out.aSlow = logFloat(r, 11);
  out.aFast = logFloat(r, 15);
  out.aImpulse = logFloat(r, 19);
  out.cSlow = logFloat(r, 23);
  out.cFast = logFloat(r, 27);
  out.cImpulse = logFloat(r, 31);
  out.zSlow = logFloat(r, 35);
  out.zFast = logFloat(r, 39);
  out.zImpulse = logFloat(r, 43);
  for (int b = 0; b < kBandCount; ++b) out.octaves[static_cast<std::size_t>(b)] = logFloat(r, 47 + 4 * b);
  out.doseOne = logFloat(r, 159);
  out.doseTwo = logFloat(r, 163);
  out.doseThree = logFloat(r, 167);
  out.peaksDosOne = loadAt<std::uint32_t>(r, 171);
  out.peaksDosTwo = loadAt<std::uint32_t>(r, 175);
  out.peaksDosThree = loadAt<std::uint32_t>(r, 179);
  out.peakCountBitField = r[183];
  out.overloadDuration = loadAt<std::uint32_t>(r, 184);
  out.overloadStartedAt = DateTimeHelper::assertTimestamp(loadAt<std::int64_t>(r, 188));
  out.exposure = loadAt<double>(r, 196);
  out.lAeq = logFloat(r, 204);
}

using memory_pages::pageSize;
using memory_pages::releaseFilePages;

void KavelRecordList::PageWindow::advance(const std::uint8_t* p) {
  constexpr std::uintptr_t kStep = std::uintptr_t{1} << 20;
  const auto page = pageSize();
  const auto start = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  if (from_ == nullptr) from_ = reinterpret_cast<const std::uint8_t*>(start);
  // The records behind this page are read; the next step is mapped in one call instead of a fault
  // every few pages.
  releaseFilePages(from_, reinterpret_cast<const std::uint8_t*>(start));
  from_ = std::max(from_, reinterpret_cast<const std::uint8_t*>(start));
  ready_ = std::min(reinterpret_cast<const std::uint8_t*>(start + kStep), end_);
#if defined(MADV_POPULATE_READ)
  if (ready_ > p)
    madvise(reinterpret_cast<void*>(start),
            static_cast<std::size_t>(ready_ - reinterpret_cast<const std::uint8_t*>(start)),
            MADV_POPULATE_READ);  // only advice
#endif
  if (ready_ <= p) ready_ = p + 1;
}

KavelRecordList::PageWindow::~PageWindow() {
  if (active_ && from_) releaseFilePages(from_, ready_);
}

KavelRecordList KavelRecordList::fromLog(LogSource source) {
  KavelRecordList out;
  out.logCount_ = source.count;
  out.log_ = std::make_shared<const LogSource>(std::move(source));
  return out;
}

const std::uint8_t* KavelRecordList::logBytes(size_type i) const {
  return log_->records.get() + log_->place(i) * kLogRecordSize;
}

std::int64_t KavelRecordList::laps(size_type i) const {
  const auto& l = log_->laps;
  if (l.empty() || i < l.front()) return 0;  // the usual case: no lap, or before the first
  return std::upper_bound(l.begin(), l.end(), static_cast<std::uint32_t>(i)) - l.begin();
}

KavelChannelDataModel KavelRecordList::logRecord(size_type i) const {
  KavelChannelDataModel r;
  KavelChannelDataModel::readLog(logBytes(i), laps(i), r);
  return r;
}

const KavelChannelDataModel KavelRecordList::at(size_type i) const {
  if (i >= size()) throw std::out_of_range("KavelRecordList::at");
  return (*this)[i];
}

const std::vector<float>* KavelRecordList::levelColumn(WeightCombinationEnum weight) const {
  for (const auto& [w, column] : log_->levelColumns) {
    if (w == weight) return &column;
  }
  return nullptr;
}

double KavelRecordList::level(size_type i, WeightCombinationEnum weight) const {
  if (log_) {
    if (const auto* column = levelColumn(weight)) return static_cast<double>((*column)[i]);
    return logFloat(logBytes(i), levelOffset(weight));
  }
  return (*records_)[i].level(weight);
}

std::int64_t KavelRecordList::index(size_type i) const {
  if (log_) return static_cast<std::int64_t>(log_->rawIndex(i)) + 65536 * laps(i);
  return (*records_)[i].index;
}

std::vector<double> KavelRecordList::levels(WeightCombinationEnum weight) const {
  const size_type n = size();
  std::vector<double> out(n);
  if (log_ && levelColumn(weight)) {
    const float* column = levelColumn(weight)->data();
    for (size_type i = 0; i < n; ++i) out[i] = static_cast<double>(column[i]);
  } else if (log_) {
    const std::uint8_t* base = log_->records.get() + levelOffset(weight);
    PageWindow window(log_->fileMapped, log_->records.get() + log_->bytes);
    for (size_type i = 0; i < n; ++i) {
      const std::uint8_t* r = base + log_->place(i) * kLogRecordSize;
      window.at(r + 3);  // the level's last byte lies on this page or the next one mapped with it
      out[i] = logFloat(r, 0);
    }
  } else {
    for (size_type i = 0; i < n; ++i) out[i] = (*records_)[i].level(weight);
  }
  return out;
}

KavelRecordList::Vector& KavelRecordList::edit() {
  if (log_) {
    // The first change: the records become the list's own, read once from the log.
    auto own = std::make_shared<Vector>(logCount_);
    for (size_type i = 0; i < logCount_; ++i) KavelChannelDataModel::readLog(logBytes(i), laps(i), (*own)[i]);
    lostCopy_ = lost();  // asked after the copy: a loss during it shows
    dropLog();
    records_ = std::move(own);
  } else if (!records_) {
    records_ = std::make_shared<Vector>();
  } else if (records_.use_count() > 1) {
    records_ = std::make_shared<Vector>(*records_);
  } else {
    // The last other owner may just have let go on another thread: see its reads as done.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *records_;
}

void KavelRecordList::resize(size_type n) {
  if (log_ && n <= logCount_) {
    logCount_ = n;
    return;
  }
  edit().resize(n);
}

bool KavelRecordList::operator==(const KavelRecordList& other) const {
  if (sharesRecordsWith(other) && size() == other.size()) return true;
  if (!log_ && !other.log_) {
    if (!records_ || !other.records_) return size() == other.size();
    return *records_ == *other.records_;
  }
  const size_type n = size();
  if (n != other.size()) return false;
  for (size_type i = 0; i < n; ++i) {
    if (!((*this)[i] == other[i])) return false;
  }
  return true;
}
