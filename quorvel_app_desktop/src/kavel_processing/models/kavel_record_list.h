#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kavel_processing/models/kavel_channel_data_model.h"

// The records of one channel, in one of two forms:
// - read in place from the bytes of the test log they were decoded from (memory of the program's
//   own, shared, read-only; read at open, so another program's later change of the file is never
//   seen): a record costs its 224 bytes in the log plus 4 for its place, and every field is read from the
//   log's bytes when asked for, widened exactly as the decoder widens it;
// - the list's own records (a shared vector, copied when one of its sharers changes it).
// A list read from a log turns into its own records at the first change, so whatever a caller
// sets (any double) is kept whole; a cut (cutOut) is not such a change: the list keeps reading its
// records where they are and notes only which of them are left and how the later ones shift.
// Copies share either form until one of them changes; reading never copies. Records are handed out
// by value: a change goes through edit().
class KavelRecordList {
 public:
  using value_type = KavelChannelDataModel;
  using Vector = std::vector<KavelChannelDataModel>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;

  // Where a list read from a log finds its `count` records: record k is the 224 bytes at
  // `records + place(k) * 224` and its 16-bit index is index(k), kept beside the places so that the
  // record times never need the log. Both follow a rule (`firstPlace + k * placeStep`,
  // `firstIndex + k` modulo 65536) unless they are listed in `at` and `index`. `laps[j]` is the
  // first position whose index has wrapped j + 1 times (each lap adds 65536 s).
  struct LogSource {
    std::shared_ptr<const std::uint8_t> records;
    std::size_t count = 0;
    std::uint32_t firstPlace = 0;
    std::uint32_t placeStep = 1;
    std::vector<std::uint32_t> at;
    std::uint16_t firstIndex = 0;
    std::vector<std::uint16_t> index;
    std::vector<std::uint32_t> laps;
    std::size_t place(std::size_t k) const { return at.empty() ? firstPlace + k * placeStep : at[k]; }
    std::uint16_t rawIndex(std::size_t k) const {
      return index.empty() ? static_cast<std::uint16_t>(firstIndex + k) : index[k];
    }
    // Levels taken out of the log while it was decoded, for the weightings its results scan.
    std::vector<std::pair<WeightCombinationEnum, std::vector<float>>> levelColumns;
    // The sums of each band level over all `count` records in record order, when the decoder made
    // them in its walk.
    std::optional<std::array<double, KavelChannelDataModel::kBandCount>> bandSums;
    std::size_t bytes = 0;  // of the records, from `records` on
  };

  class const_iterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::input_iterator_tag;  // hands out values, not references
    using value_type = KavelChannelDataModel;
    using difference_type = std::ptrdiff_t;
    using reference = const KavelChannelDataModel;
    struct pointer {
      KavelChannelDataModel record;
      const KavelChannelDataModel* operator->() const { return &record; }
    };

    const_iterator() = default;
    const_iterator(const KavelRecordList* list, size_type at) : list_(list), at_(at) {}
    const KavelChannelDataModel operator*() const { return (*list_)[at_]; }
    pointer operator->() const { return {**this}; }
    const KavelChannelDataModel operator[](difference_type n) const {
      return (*list_)[at_ + static_cast<size_type>(n)];
    }
    const_iterator& operator++() { return ++at_, *this; }
    const_iterator operator++(int) {
      auto old = *this;
      ++at_;
      return old;
    }
    const_iterator& operator--() { return --at_, *this; }
    const_iterator operator--(int) {
      auto old = *this;
      --at_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      at_ += static_cast<size_type>(n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      at_ -= static_cast<size_type>(n);
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }
    size_type position() const { return at_; }

   private:
    const KavelRecordList* list_ = nullptr;
    size_type at_ = 0;
  };
  using iterator = const_iterator;

  KavelRecordList() = default;
  KavelRecordList(Vector records) : records_(std::make_shared<Vector>(std::move(records))) {}  // NOLINT
  KavelRecordList(std::initializer_list<value_type> records) : KavelRecordList(Vector(records)) {}
  // The records of a log, read where they stand.
  static KavelRecordList fromLog(LogSource source);

  // ---- reading ----
  size_type size() const { return cuts_ ? cuts_->count : baseSize(); }
  bool empty() const { return size() == 0; }
  // Const values: a change made to one would be lost, so it does not compile.
  const KavelChannelDataModel operator[](size_type i) const {
    return cuts_ ? cutRecord(i) : log_ ? logRecord(i) : (*records_)[i];
  }
  const KavelChannelDataModel at(size_type i) const;
  const KavelChannelDataModel front() const { return (*this)[0]; }
  const KavelChannelDataModel back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  // Single fields of record i, without building the whole record.
  double level(size_type i, WeightCombinationEnum weight) const;
  std::int64_t index(size_type i) const;
  std::chrono::microseconds duration(size_type i) const;
  // One weighting's levels of every record, in record order.
  std::vector<double> levels(WeightCombinationEnum weight) const;
  // The same levels as the log holds them, single precision, when the decoder took them out of the
  // log for the results (size() of them); null otherwise.
  const float* decodedLevels(WeightCombinationEnum weight) const {
    const auto* column = log_ && !cuts_ ? levelColumn(weight) : nullptr;
    return column ? column->data() : nullptr;
  }
  // The sums of the first `bands` band levels over the first `count` records, each summed in record
  // order; every record is read once (none when the decoder summed these very records).
  std::array<double, KavelChannelDataModel::kBandCount> bandSums(size_type count, int bands) const;
  // Dose one, two or three of every record, in record order.
  std::vector<double> doses(int number) const;
  // Doses one, two and three of every record, in record order, in one read of the records.
  std::array<std::vector<double>, 3> allDoses() const;
  // True when both lists read the very same records (no copy was made between them).
  bool sharesRecordsWith(const KavelRecordList& other) const {
    return cuts_ == other.cuts_ && ((records_ && records_ == other.records_) || (log_ && log_ == other.log_));
  }
  Vector toVector() const { return Vector(begin(), end()); }
  // True while the records are read from the bytes of their log.
  bool readsLog() const { return log_ != nullptr; }
  // The number of cuts the list reads its records through (0 for a list of its own).
  std::size_t cutCount() const { return cuts_ ? cuts_->shifts.size() : 0; }

  // ---- cutting ----
  // Removes the records at the positions [start, end) and closes the gap: each record left whose
  // duration is that of the record at start or later loses the duration, index, exposure and doses
  // between the records at start and end (so the record at end takes the time and totals the
  // record at start had). Needs start < end < size(). A list of its own that no copy shares
  // changes in place; any other list keeps reading its records where they are and notes the cut.
  void cutOut(size_type start, size_type end);

  // ---- changing: the list's own records ----
  Vector& edit();
  void push_back(const value_type& r) { edit().push_back(r); }
  template <typename... Args>
  value_type& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  void reserve(size_type n) { edit().reserve(n); }
  // Shortening a list read from a log keeps reading the log.
  void resize(size_type n);
  void assign(size_type n, const value_type& r) {
    dropLog();
    cuts_.reset();
    records_ = std::make_shared<Vector>(n, r);
  }
  void clear() {
    dropLog();
    cuts_.reset();
    records_.reset();
  }
  void erase(const_iterator first, const_iterator last) {
    auto& v = edit();
    v.erase(v.begin() + static_cast<difference_type>(first.position()),
            v.begin() + static_cast<difference_type>(last.position()));
  }
  void erase(const_iterator at) { erase(at, at + 1); }
  template <typename It>
  void insert(const_iterator at, It first, It last) {
    auto& v = edit();
    v.insert(v.begin() + static_cast<difference_type>(at.position()), first, last);
  }

  bool operator==(const KavelRecordList& other) const;
  bool operator==(const Vector& other) const { return *this == KavelRecordList(other); }

 private:
  // How a cut list finds its records in the records it was cut from: the runs of them left, and the
  // shifts of the cuts in the order they were made.
  struct Shift {
    std::chrono::microseconds from{0};  // records of this duration or later shift
    std::chrono::microseconds duration{0};
    std::int64_t index = 0;
    double exposure = 0.0;
    double doseOne = 0.0;
    double doseTwo = 0.0;
    double doseThree = 0.0;
    // Moves a record that lies at or after the cut back by it.
    void applyTo(KavelChannelDataModel& r) const {
      if (r.duration < from) return;
      r.duration -= duration;
      r.index -= index;
      r.exposure -= exposure;
      r.doseOne -= doseOne;
      r.doseTwo -= doseTwo;
      r.doseThree -= doseThree;
    }
  };
  struct Run {
    size_type from = 0;  // first position in the records cut from
    size_type count = 0;
    size_type at = 0;  // its first position in the list
  };
  struct Cuts {
    std::vector<Run> runs;
    std::vector<Shift> shifts;
    size_type count = 0;
    size_type source(size_type i) const;
  };

  size_type baseSize() const { return log_ ? logCount_ : records_ ? records_->size() : 0; }
  // Record, level and duration at position p of the records the list was cut from.
  KavelChannelDataModel baseRecord(size_type p) const { return log_ ? logRecord(p) : (*records_)[p]; }
  double baseLevel(size_type p, WeightCombinationEnum weight) const;
  std::chrono::microseconds baseDuration(size_type p) const {
    return log_ ? std::chrono::seconds(baseIndex(p)) : (*records_)[p].duration;
  }
  std::int64_t baseIndex(size_type p) const;
  KavelChannelDataModel cutRecord(size_type i) const;
  // Walks positions [0, count) of the list in order as positions of the records it was cut from.
  template <typename Fn>
  void forEachSource(size_type count, Fn&& fn) const;
  // Doses `numbers` (1, 2 or 3 each) of every record, in record order, in one read of the records.
  template <std::size_t N>
  std::array<std::vector<double>, N> dosesOf(std::array<int, N> numbers) const;
  KavelChannelDataModel logRecord(size_type i) const;
  const std::uint8_t* logBytes(size_type i) const;
  std::int64_t laps(size_type i) const;
  const std::vector<float>* levelColumn(WeightCombinationEnum weight) const;
  void dropLog() {
    log_.reset();
    logCount_ = 0;
  }

  std::shared_ptr<Vector> records_;
  std::shared_ptr<const LogSource> log_;
  size_type logCount_ = 0;
  std::shared_ptr<const Cuts> cuts_;
};
