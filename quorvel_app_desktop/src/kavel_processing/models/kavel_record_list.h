#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "kavel_processing/models/kavel_channel_data_model.h"

// The records of one channel. Copies share the records until one of them changes: a day of
// records is tens of megabytes, and the chart screens, the exporter and the report each keep their
// own copy of a test that they mostly only read. Reading through a const list never copies; any
// change (or mutable access) first makes the list's own copy when the records are shared.
class KavelRecordList {
 public:
  using value_type = KavelChannelDataModel;
  using Vector = std::vector<KavelChannelDataModel>;
  using size_type = std::size_t;
  using iterator = Vector::iterator;
  using const_iterator = Vector::const_iterator;
  using reference = value_type&;
  using const_reference = const value_type&;

  KavelRecordList() = default;
  KavelRecordList(Vector records) : records_(std::make_shared<Vector>(std::move(records))) {}
  KavelRecordList(std::initializer_list<value_type> records) : KavelRecordList(Vector(records)) {}

  // ---- reading ----
  const Vector& vector() const { return records_ ? *records_ : noRecords(); }
  operator const Vector&() const { return vector(); }
  size_type size() const { return vector().size(); }
  bool empty() const { return vector().empty(); }
  const_reference operator[](size_type i) const { return vector()[i]; }
  const_reference at(size_type i) const { return vector().at(i); }
  const_reference front() const { return vector().front(); }
  const_reference back() const { return vector().back(); }
  const value_type* data() const { return vector().data(); }
  const_iterator begin() const { return vector().begin(); }
  const_iterator end() const { return vector().end(); }
  const_iterator cbegin() const { return vector().cbegin(); }
  const_iterator cend() const { return vector().cend(); }
  size_type capacity() const { return vector().capacity(); }
  // True when both lists read the very same records (no copy was made between them).
  bool sharesRecordsWith(const KavelRecordList& other) const { return records_ && records_ == other.records_; }

  // ---- changing: the list's own records ----
  Vector& edit() {
    if (!records_) {
      records_ = std::make_shared<Vector>();
    } else if (records_.use_count() > 1) {
      records_ = std::make_shared<Vector>(*records_);
    } else {
      // The last other owner may just have let go on another thread: see its reads as done.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *records_;
  }
  reference operator[](size_type i) { return edit()[i]; }
  reference at(size_type i) { return edit().at(i); }
  reference front() { return edit().front(); }
  reference back() { return edit().back(); }
  value_type* data() { return edit().data(); }
  iterator begin() { return edit().begin(); }
  iterator end() { return edit().end(); }
  void push_back(const value_type& r) { edit().push_back(r); }
  void push_back(value_type&& r) { edit().push_back(std::move(r)); }
  template <typename... Args>
  reference emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  void reserve(size_type n) { edit().reserve(n); }
  void resize(size_type n) { edit().resize(n); }
  void assign(size_type n, const value_type& r) { records_ = std::make_shared<Vector>(n, r); }
  void clear() { records_.reset(); }
  // Positions are taken before the list makes its own copy, so iterators of the shared records work.
  iterator erase(const_iterator first, const_iterator last) {
    const auto from = first - vector().cbegin(), to = last - vector().cbegin();
    auto& v = edit();
    return v.erase(v.begin() + from, v.begin() + to);
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  template <typename It>
  iterator insert(const_iterator at, It first, It last) {
    const auto offset = at - vector().cbegin();
    auto& v = edit();
    return v.insert(v.begin() + offset, first, last);
  }

  bool operator==(const KavelRecordList& other) const {
    return records_ == other.records_ || vector() == other.vector();
  }
  bool operator==(const Vector& other) const { return vector() == other; }

 private:
  static const Vector& noRecords() {
    static const Vector none;
    return none;
  }

  std::shared_ptr<Vector> records_;
};
