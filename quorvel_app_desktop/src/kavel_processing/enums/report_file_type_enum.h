/*
 * Pairs each export format with its display title and file extension; the extension carries its
 * leading dot, so it goes straight after a bare file name.
 */
#pragma once

#include "domain/enums/enum_support.h"

// Format of a record export.
class ReportFileTypeEnum {
 public:
  enum Value : std::uint8_t { csv, excel };
  static constexpr const char* kEnumName = "ReportFileTypeEnum";
  static constexpr std::array<const char*, 2> kNames = {"csv", "excel"};
  QUORVEL_ENUM_BODY(ReportFileTypeEnum)

  QString title() const { return value_ == csv ? QStringLiteral("CSV") : QStringLiteral("Excel"); }
  QString extension() const { return value_ == csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx"); }
};
