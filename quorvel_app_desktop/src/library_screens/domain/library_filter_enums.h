#pragma once

#include "domain/enums/enum_support.h"

#include <QString>

// The filter vocabulary of the test and report lists. Titles are read from the current language at
// each call.

// The column enumerations have a value called `name`, so they cannot take the common body (whose
// name() gives a value's name); they carry only what the tables use.
#define QUORVEL_LIBRARY_COLUMN_BODY(Self, Count)                                   \
 public:                                                                           \
  constexpr Self(Value v = static_cast<Value>(0)) : value_(v) {} /* NOLINT */      \
  constexpr operator Value() const { return value_; }            /* NOLINT */      \
  static constexpr std::size_t kCount = Count;                                     \
  static std::array<Self, kCount> values() {                                       \
    std::array<Self, kCount> all{};                                                \
    for (std::size_t i = 0; i < kCount; ++i) all[i] = Self(static_cast<Value>(i)); \
    return all;                                                                    \
  }                                                                                \
  QString title() const;                                                           \
                                                                                   \
 private:                                                                          \
  Value value_;

class TestFilterFieldsEnum {
 public:
  enum Value : std::uint8_t { name, deviceType, date, duration, actions };
  QUORVEL_LIBRARY_COLUMN_BODY(TestFilterFieldsEnum, 5)
};

class ReportFilterFieldsEnum {
 public:
  enum Value : std::uint8_t { name, company, deviceType, date, actions };
  QUORVEL_LIBRARY_COLUMN_BODY(ReportFilterFieldsEnum, 5)
};

// Date presets; none means no preset (the window spans the whole list).
class FilterDateRangeEnum {
 public:
  enum Value : std::uint8_t { thisWeek, last7Days, last30Days, lastWeek, lastMonth, none };
  static constexpr const char* kEnumName = "FilterDateRangeEnum";
  static constexpr std::array<const char*, 6> kNames = {"thisWeek", "last7Days", "last30Days",
                                                        "lastWeek", "lastMonth", "none"};
  QUORVEL_ENUM_BODY(FilterDateRangeEnum)
  QString title() const;
};

class TestSelectFilterDropdownEnum {
 public:
  enum Value : std::uint8_t { deviceType, createdAt };
  static constexpr const char* kEnumName = "TestSelectFilterDropdownEnum";
  static constexpr std::array<const char*, 2> kNames = {"deviceType", "createdAt"};
  QUORVEL_ENUM_BODY(TestSelectFilterDropdownEnum)
  QString title() const;
};

class ReportSelectFilterDropdownEnum {
 public:
  enum Value : std::uint8_t { company, deviceType, date };
  static constexpr const char* kEnumName = "ReportSelectFilterDropdownEnum";
  static constexpr std::array<const char*, 3> kNames = {"company", "deviceType", "date"};
  QUORVEL_ENUM_BODY(ReportSelectFilterDropdownEnum)
  QString title() const;
};

// Where a test list comes from: the whole local library, the current instrument's local tests, or the
// tests stored on the connected instrument.
class TestListModeEnum {
 public:
  enum Value : std::uint8_t { all, deviceLocal, deviceUsb };
  static constexpr const char* kEnumName = "TestListModeEnum";
  static constexpr std::array<const char*, 3> kNames = {"all", "deviceLocal", "deviceUsb"};
  QUORVEL_ENUM_BODY(TestListModeEnum)
};

// Where a report list comes from: all of the user's reports, or those of the current instrument.
class ReportListModeEnum {
 public:
  enum Value : std::uint8_t { all, deviceLocal };
  static constexpr const char* kEnumName = "ReportListModeEnum";
  static constexpr std::array<const char*, 2> kNames = {"all", "deviceLocal"};
  QUORVEL_ENUM_BODY(ReportListModeEnum)
};

class OrderByEnum {
 public:
  enum Value : std::uint8_t { asc, desc };
  static constexpr const char* kEnumName = "OrderByEnum";
  static constexpr std::array<const char*, 2> kNames = {"asc", "desc"};
  QUORVEL_ENUM_BODY(OrderByEnum)
};
