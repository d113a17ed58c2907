/*
 * Decodes fixed-size log records into channel data and serves a list of them that stands on shared
 * log bytes or on a vector, seen directly or through cuts. A list position is first turned into a
 * position of the underlying records, then the base readers fetch from the log or the vector, and
 * last the shifts of the cuts are taken off. Levels skip that last step, since no shift touches
 * them. Changes to records pass through edit(), which leaves the list with an unshared vector,
 * while cutOut and a shortening resize can get by with new bookkeeping alone.
 */
#include "kavel_processing/models/kavel_record_list.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "date_time_helper.h"

static_assert(std::endian::native == std::endian::little, "the records are read from the log as they stand");

namespace {

// The stride between places in the log. The fields read here end at byte 208 (lAeq at 204 plus 4).
constexpr std::size_t kLogRecordSize = 224;

// Loads at any offset: a record of 224 bytes leaves most fields unaligned.
template <typename T>
T loadAt(const std::uint8_t* r, int at) {
  T v;
  // Copying the bytes is what makes an odd offset legal; reading through a cast pointer would be
  // undefined behaviour there.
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
  // A value outside the enumerators reads the aFast level.
  return 15;
}

}  // namespace

int KavelChannelDataModel::logLevelOffset(WeightCombinationEnum weight) { return levelOffset(weight); }

// The field readers further down repeat these offsets and the index formula, so a change of layout
// must be made in both or a single field will differ from the whole record.
void KavelChannelDataModel::readLog(const std::uint8_t* r, std::int64_t indexLaps,
                                    KavelChannelDataModel& out) {
  out.channel = r[0] == 1 ? ActiveChannelEnum::mire : ActiveChannelEnum::mic;
  // The log holds 16 bits of the index, so it starts again at 0 after 65535. With one lap, a raw 5
  // becomes 5 + 65536 = 65541.
  out.index = static_cast<std::int64_t>(loadAt<std::uint16_t>(r, 1)) + 65536 * indexLaps;
  // One index step is one second; baseDuration relies on the same rule to get a duration without
  // reading the record.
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
  // The bands fill bytes 47 to 158, room for 28 floats before the doses start at 159.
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

KavelRecordList KavelRecordList::fromLog(LogSource source) {
  KavelRecordList out;
  // The count is taken before the source is moved from. It is kept per list so that resize can
  // shorten one list while its copies go on sharing the same source.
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
  // Counts the lap starts at or before i, which needs them in ascending order. With laps {100,
  // 65636}, position 99 gives 0 and position 100 gives 1.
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

KavelRecordList::size_type KavelRecordList::Cuts::source(size_type i) const {
  // Finds the last run that starts at or before i, so the runs must be ordered by `at`, the first
  // at 0, and i must be below the count. With runs of 10 from 0 and 5 from 20, position 12 falls
  // in the second and gives 20 + 2 = 22.
  const auto run =
      std::upper_bound(runs.begin(), runs.end(), i, [](size_type at, const Run& r) { return at < r.at; }) - 1;
  return run->from + (i - run->at);
}

template <typename Fn>
void KavelRecordList::forEachSource(size_type count, Fn&& fn) const {
  if (!cuts_) {
    for (size_type p = 0; p < count; ++p) fn(p);
    return;
  }
  for (const Run& run : cuts_->runs) {
    if (run.at >= count) return;
    // The last run may be needed only in part: with runs of 10 from 0 and 5 from 20, a count of 12
    // visits 0 to 9, then 20 and 21.
    const size_type end = run.from + std::min(run.count, count - run.at);
    for (size_type p = run.from; p < end; ++p) fn(p);
  }
}

double KavelRecordList::baseLevel(size_type p, WeightCombinationEnum weight) const {
  if (log_) {
    if (const auto* column = levelColumn(weight)) return static_cast<double>((*column)[p]);
    return logFloat(logBytes(p), levelOffset(weight));
  }
  return (*records_)[p].level(weight);
}

std::int64_t KavelRecordList::baseIndex(size_type p) const {
  if (log_) return static_cast<std::int64_t>(log_->rawIndex(p)) + 65536 * laps(p);
  return (*records_)[p].index;
}

double KavelRecordList::level(size_type i, WeightCombinationEnum weight) const {
  return baseLevel(cuts_ ? cuts_->source(i) : i, weight);
}

std::int64_t KavelRecordList::index(size_type i) const {
  if (!cuts_) return baseIndex(i);
  const size_type p = cuts_->source(i);
  // The duration is shifted along with the index because each cut's `from` was measured after the
  // earlier cuts. With two cuts of 5 s, both from 10 s, a record at 22 s goes to 17 and then 12,
  // and passes both tests.
  auto d = baseDuration(p);
  std::int64_t index = baseIndex(p);
  for (const Shift& s : cuts_->shifts) {
    if (d < s.from) continue;
    d -= s.duration;
    index -= s.index;
  }
  return index;
}

std::chrono::microseconds KavelRecordList::duration(size_type i) const {
  if (!cuts_) return baseDuration(i);
  auto d = baseDuration(cuts_->source(i));
  for (const Shift& s : cuts_->shifts) {
    if (d >= s.from) d -= s.duration;
  }
  return d;
}

KavelChannelDataModel KavelRecordList::cutRecord(size_type i) const {
  KavelChannelDataModel r = baseRecord(cuts_->source(i));
  for (const Shift& s : cuts_->shifts) s.applyTo(r);
  return r;
}

std::vector<double> KavelRecordList::levels(WeightCombinationEnum weight) const {
  const size_type n = size();
  std::vector<double> out(n);
  size_type k = 0;
  if (log_ && levelColumn(weight)) {
    const float* column = levelColumn(weight)->data();
    forEachSource(n, [&](size_type p) { out[k++] = static_cast<double>(column[p]); });
  } else if (log_) {
    // The level's offset is folded into the base once, so the loop reads each record at offset 0.
    const std::uint8_t* base = log_->records.get() + levelOffset(weight);
    forEachSource(n, [&](size_type p) {
      const std::uint8_t* r = base + log_->place(p) * kLogRecordSize;
      out[k++] = logFloat(r, 0);
    });
  } else {
    forEachSource(n, [&](size_type p) { out[k++] = (*records_)[p].level(weight); });
  }
  return out;
}

std::array<double, KavelChannelDataModel::kBandCount> KavelRecordList::bandSums(size_type count,
                                                                                int bands) const {
  std::array<double, KavelChannelDataModel::kBandCount> sums{};
  // A band number out of range is clipped, and bands not asked for stay 0 in the result.
  bands = std::clamp(bands, 0, KavelChannelDataModel::kBandCount);
  const size_type n = std::min(count, size());
  if (n == 0 || bands == 0) return sums;
  const auto b = static_cast<std::size_t>(bands);
  // The ready sums cover the whole log, so they serve only an uncut list asked for all of its
  // records; a list shortened by resize has n below log_->count and is summed afresh.
  if (log_ && !cuts_ && n == log_->count && log_->bandSums) {
    std::copy_n(log_->bandSums->begin(), b, sums.begin());
    return sums;
  }
  if (log_) {
    constexpr int kFirstBand = 47;
    forEachSource(n, [&](size_type p) {
      const std::uint8_t* r = logBytes(p);
      for (std::size_t j = 0; j < b; ++j) sums[j] += logFloat(r, kFirstBand + 4 * static_cast<int>(j));
    });
  } else {
    forEachSource(n, [&](size_type p) {
      const auto& octaves = (*records_)[p].octaves;
      for (std::size_t j = 0; j < b; ++j) sums[j] += octaves[j];
    });
  }
  return sums;
}

template <std::size_t N>
std::array<std::vector<double>, N> KavelRecordList::dosesOf(std::array<int, N> numbers) const {
  static constexpr int kOffset[] = {159, 163, 167};
  static constexpr double Shift::*kShifted[] = {&Shift::doseOne, &Shift::doseTwo, &Shift::doseThree};
  static constexpr double KavelChannelDataModel::*kField[] = {
      &KavelChannelDataModel::doseOne, &KavelChannelDataModel::doseTwo, &KavelChannelDataModel::doseThree};
  const size_type n = size();
  std::array<std::vector<double>, N> out;
  std::array<std::size_t, N> which{};
  for (std::size_t k = 0; k < N; ++k) {
    // Any number other than 1 or 2 selects dose three.
    which[k] = numbers[k] == 1 ? 0 : numbers[k] == 2 ? 1 : 2;
    out[k].reserve(n);
  }
  // Each dose as its record reads (after the cuts' shifts, in their order), without the rest of it.
  const auto take = [&](std::array<double, N> dose, std::chrono::microseconds duration) {
    if (cuts_) {
      for (const Shift& s : cuts_->shifts) {
        // Tested against the duration as earlier cuts left it, the same rule as in Shift::applyTo;
        // the two must stay in step.
        if (duration < s.from) continue;
        duration -= s.duration;
        for (std::size_t k = 0; k < N; ++k) dose[k] -= s.*kShifted[which[k]];
      }
    }
    for (std::size_t k = 0; k < N; ++k) out[k].push_back(dose[k]);
  };
  if (log_) {
    forEachSource(n, [&](size_type p) {
      const std::uint8_t* r = logBytes(p);
      std::array<double, N> dose{};
      for (std::size_t k = 0; k < N; ++k) dose[k] = logFloat(r, kOffset[which[k]]);
      // Without cuts the duration is not used, so the index and lap lookup behind it is spared.
      take(dose, cuts_ ? baseDuration(p) : std::chrono::microseconds{0});
    });
  } else {
    forEachSource(n, [&](size_type p) {
      const auto& r = (*records_)[p];
      std::array<double, N> dose{};
      for (std::size_t k = 0; k < N; ++k) dose[k] = r.*kField[which[k]];
      take(dose, r.duration);
    });
  }
  return out;
}

std::vector<double> KavelRecordList::doses(int number) const {
  // Indexing the temporary array yields an lvalue, so without the move the whole vector would be
  // copied.
  return std::move(dosesOf(std::array{number})[0]);
}

std::array<std::vector<double>, 3> KavelRecordList::allDoses() const { return dosesOf(std::array{1, 2, 3}); }

void KavelRecordList::cutOut(size_type start, size_type end) {
  // The record at end must exist, since the shift is measured from it; a cut therefore cannot
  // reach through the last record.
  if (start >= end || end >= size()) throw std::out_of_range("KavelRecordList::cutOut");
  // Both records are read before anything changes and with earlier cuts applied, so the new shift
  // is in the list's present terms. With start at 10 s and end at 15 s, records from 10 s on lose
  // 5 s and the end record lands on 10 s.
  const KavelChannelDataModel s = (*this)[start];
  const KavelChannelDataModel e = (*this)[end];
  const Shift shift{.from = s.duration,
                    .duration = e.duration - s.duration,
                    .index = e.index - s.index,
                    .exposure = e.exposure - s.exposure,
                    .doseOne = e.doseOne - s.doseOne,
                    .doseTwo = e.doseTwo - s.doseTwo,
                    .doseThree = e.doseThree - s.doseThree};
  // In place only when no copy shares the vector, as a copy would otherwise see the cut.
  if (!log_ && !cuts_ && records_ && records_.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);  // as in edit()
    auto& v = *records_;
    v.erase(v.begin() + static_cast<difference_type>(start), v.begin() + static_cast<difference_type>(end));
    for (auto& r : v) shift.applyTo(r);
    return;
  }
  // The cuts may be shared with copies of this list, so a new set is built and swapped in at the
  // end.
  auto cuts = cuts_ ? std::make_shared<Cuts>(*cuts_) : std::make_shared<Cuts>();
  if (!cuts_) cuts->runs = {Run{.from = 0, .count = baseSize(), .at = 0}};
  std::vector<Run> runs;
  runs.reserve(cuts->runs.size() + 1);
  size_type at = 0;
  // A run can leave a part before the cut, a part after it, both or neither. Cutting [3, 6) from a
  // run of 10 leaves 3 records from 0 at position 0 and 4 records from 6 at position 3.
  for (const Run& r : cuts->runs) {
    const size_type last = r.at + r.count;
    if (r.at < start) {
      const size_type keep = std::min(last, start) - r.at;
      runs.push_back({.from = r.from, .count = keep, .at = at});
      at += keep;
    }
    if (last > end) {
      const size_type first = std::max(r.at, end);
      runs.push_back({.from = r.from + (first - r.at), .count = last - first, .at = at});
      at += last - first;
    }
  }
  cuts->runs = std::move(runs);
  cuts->count = at;
  // Appended last because readers apply the shifts in the order the cuts were made.
  cuts->shifts.push_back(shift);
  cuts_ = std::move(cuts);
}

// On return the list has neither log nor cuts and is the sole owner of its vector. Don't hold the
// reference across a copy of the list: the copy shares the vector, and a write through it would
// show in both.
KavelRecordList::Vector& KavelRecordList::edit() {
  if (cuts_) {
    // The first change after a cut: the records left become the list's own, read once.
    auto own = std::make_shared<Vector>(size());
    // All records must be read before the cuts and the log are let go, since the reads go through
    // them.
    for (size_type i = 0; i < own->size(); ++i) (*own)[i] = (*this)[i];
    cuts_.reset();
    dropLog();
    records_ = std::move(own);
  } else if (log_) {
    // The first change: the records become the list's own, read once from the log.
    auto own = std::make_shared<Vector>(logCount_);
    for (size_type i = 0; i < logCount_; ++i) KavelChannelDataModel::readLog(logBytes(i), laps(i), (*own)[i]);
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
  if (cuts_ && n <= cuts_->count) {
    auto cuts = std::make_shared<Cuts>(*cuts_);
    while (!cuts->runs.empty() && cuts->runs.back().at >= n) cuts->runs.pop_back();
    if (!cuts->runs.empty())
      cuts->runs.back().count = std::min(cuts->runs.back().count, n - cuts->runs.back().at);
    // Shortening drops whole runs from the back and trims the last one left; shifts stay as they
    // are. With runs of 10 and 5, a size of 12 trims the second to 2.
    cuts->count = n;
    cuts_ = std::move(cuts);
    return;
  }
  if (!cuts_ && log_ && n <= logCount_) {
    // Only this list's count moves; the shared source, its laps and its columns keep their full
    // length.
    logCount_ = n;
    return;
  }
  // Growing, or resizing a list of its own, needs a vector, so a log or cut list is read out in
  // full first.
  edit().resize(n);
}

bool KavelRecordList::operator==(const KavelRecordList& other) const {
  // The size is compared too, because resize can shorten one of two lists that still share a log.
  if (sharesRecordsWith(other) && size() == other.size()) return true;
  if (!log_ && !other.log_ && !cuts_ && !other.cuts_) {
    // A list without a vector is empty, so it equals another list exactly when that one is empty
    // too.
    if (!records_ || !other.records_) return size() == other.size();
    return *records_ == *other.records_;
  }
  const size_type n = size();
  if (n != other.size()) return false;
  for (size_type i = 0; i < n; ++i) {
    // Lists in different forms are compared by the records they yield, built one pair at a time.
    if (!((*this)[i] == other[i])) return false;
  }
  return true;
}
