// The spreadsheet's split of the records into sheets, and of each sheet into pieces deflated on
// several threads: for fuzzed record counts, values, sheet and piece sizes and thread counts, the
// workbook's sheets hold every record once, in the export's order (mic, then mire), each sheet
// with the titles in its first row and no more records than a sheet takes, every number cell
// reading back as the very double (a value that is no finite number as its text), and the
// sheets' text the same as one thread writing each sheet whole.
// Input: channels, length (two bytes), records a sheet, records a piece, threads, then the bytes
// the record values are taken from (8 a double, repeated as needed).

#include <QBuffer>
#include <QCoreApplication>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "zip_reader.h"

namespace {

[[noreturn]] void fault(const char* what, long long a = 0, long long b = 0) {
  std::fprintf(stderr, "sheet split: %s (%lld, %lld)\n", what, a, b);
  std::abort();
}

QByteArray workbook(const KavelTestModel& test, const KavelTestAdapter::SpreadsheetPlan& plan) {
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  if (!KavelTestAdapter::writeSpreadsheet(test, out, plan)) fault("the workbook was not written");
  return out.data();
}

// The sheets of a workbook in order, inflated (their CRC and sizes checked by the reader).
std::vector<QByteArray> sheetsOf(const QByteArray& book) {
  std::vector<QByteArray> sheets;
  for (int k = 1;; ++k) {
    auto sheet = zip_reader::entry(book, "xl/worksheets/sheet" + std::to_string(k) + ".xml");
    if (!sheet) return sheets;
    sheets.push_back(std::move(*sheet));
  }
}

// "NaN", "Infinity", "-Infinity" for what no number cell holds, else the number's text.
bool sameValue(double expected, const QString& text, bool isText) {
  if (!std::isfinite(expected)) {
    const char* want = std::isnan(expected) ? "NaN" : expected > 0 ? "Infinity" : "-Infinity";
    return isText && text == QLatin1String(want);
  }
  if (isText) return false;
  const QByteArray bytes = text.toLatin1();
  char* end = nullptr;
  const double got = std::strtod(bytes.constData(), &end);
  return end == bytes.constData() + bytes.size() && std::memcmp(&got, &expected, sizeof got) == 0;
}

double numberAt(const std::uint8_t* bytes, std::size_t size, std::size_t& at) {
  std::uint8_t raw[8] = {};
  for (std::uint8_t& b : raw) b = size ? bytes[at++ % size] : 0;
  double v;
  std::memcpy(&v, raw, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  KavelTestModel test;
  static constexpr ActiveChannelEnum::Value kChannels[] = {ActiveChannelEnum::mic, ActiveChannelEnum::mire,
                                                           ActiveChannelEnum::micAndMire};
  test.enabledChannels = kChannels[data[0] % 3];
  const int length = (data[1] | (data[2] << 8)) % 400;
  test.length = length;
  const std::int64_t records =
      std::int64_t{length} * (test.enabledChannels == ActiveChannelEnum::micAndMire ? 2 : 1);
  KavelTestAdapter::SpreadsheetPlan plan;
  // At most 12 sheets, so that one input stays quick (the replay runs under the sanitizers in CI).
  plan.recordsPerSheet = std::max<std::int64_t>(1 + data[3] % 200, (records + 11) / 12);
  plan.recordsPerPiece = 1 + data[4] % 64;
  plan.threads = 1 + data[5] % 4;
  const std::uint8_t* values = data + 6;
  const std::size_t valueBytes = size - 6;
  std::size_t at = 0;
  for (const ActiveChannelEnum::Value channel : {ActiveChannelEnum::mic, ActiveChannelEnum::mire}) {
    auto& list = channel == ActiveChannelEnum::mic ? test.micData : test.mireData;
    KavelRecordList::Vector rows;
    for (int i = 0; i < length; ++i) {
      KavelChannelDataModel r;
      r.channel = channel;
      r.index = i;
      r.timestamp = 1700000000 + i;
      r.overloadStartedAt = valueBytes && values[at % valueBytes] == 0xFF ? 1700000000 + i : 0;
      r.duration = std::chrono::seconds(i);
      for (double* v : {&r.aFast, &r.aSlow, &r.aImpulse, &r.cFast, &r.cSlow, &r.cImpulse, &r.zFast, &r.zSlow,
                        &r.zImpulse, &r.doseOne, &r.doseTwo, &r.doseThree, &r.exposure, &r.lAeq})
        *v = numberAt(values, valueBytes, at);
      for (double& b : r.octaves) b = numberAt(values, valueBytes, at);
      rows.push_back(r);
    }
    list = KavelRecordList(std::move(rows));
  }

  const std::vector<QByteArray> sheets = sheetsOf(workbook(test, plan));
  KavelTestAdapter::SpreadsheetPlan whole = plan;
  whole.recordsPerPiece = records + 1;
  whole.threads = 1;
  if (sheetsOf(workbook(test, whole)) != sheets) fault("the pieces differ from one writer's sheets");
  const std::int64_t expectedSheets =
      std::max<std::int64_t>(1, (records + plan.recordsPerSheet - 1) / plan.recordsPerSheet);
  if (static_cast<std::int64_t>(sheets.size()) != expectedSheets)
    fault("sheet count", static_cast<long long>(sheets.size()), expectedSheets);

  const auto& titles = KavelTestAdapter::exportTitles();
  const std::int64_t micRecords = test.enabledChannels.hasMic() ? length : 0;
  std::int64_t next = 0;  // the next record in the export's order
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    QXmlStreamReader xml(sheets[k]);
    std::int64_t row = 0;
    std::map<int, std::pair<QString, bool>> cells;  // column: text, is a text cell
    const auto endRow = [&] {
      if (row == 1) {
        if (cells.size() != titles.size()) fault("title count", static_cast<long long>(k));
        for (std::size_t c = 0; c < titles.size(); ++c) {
          if (cells[static_cast<int>(c)].first != QLatin1String(titles[c]))
            fault("title", static_cast<long long>(k));
        }
        return;
      }
      if (next >= records) fault("a record past the last", next);
      const KavelChannelDataModel r = next < micRecords
                                          ? test.micData[static_cast<std::size_t>(next)]
                                          : test.mireData[static_cast<std::size_t>(next - micRecords)];
      const QString channel =
          r.channel == ActiveChannelEnum::mire ? QStringLiteral("MIRE") : QStringLiteral("MIC");
      if (cells[0].first != channel || cells[1].first.toLongLong() != r.index)
        fault("record out of order", next);
      int c = 9;
      for (const double v : {r.aFast, r.aSlow, r.aImpulse, r.cFast, r.cSlow, r.cImpulse, r.zFast, r.zSlow,
                             r.zImpulse, r.doseOne, r.doseTwo, r.doseThree, r.exposure, r.lAeq}) {
        if (!sameValue(v, cells[c].first, cells[c].second)) fault("changed value", next, c);
        ++c;
      }
      for (const double b : r.octaves) {
        if (!sameValue(b, cells[c].first, cells[c].second)) fault("changed band", next, c);
        ++c;
      }
      ++next;
    };
    int column = -1;
    bool isText = false;
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement() && xml.name() == QLatin1String("row")) {
        if (xml.attributes().value("r").toLongLong() != ++row)
          fault("row numbers", static_cast<long long>(k), row);
        cells.clear();
      } else if (xml.isEndElement() && xml.name() == QLatin1String("row")) {
        endRow();
      } else if (xml.isStartElement() && xml.name() == QLatin1String("c")) {
        const QString ref = xml.attributes().value("r").toString();
        column = 0;
        for (const QChar ch : ref) {
          if (!ch.isUpper()) break;
          column = column * 26 + (ch.unicode() - 'A' + 1);
        }
        --column;
        isText = xml.attributes().value("t") == QLatin1String("inlineStr");
      } else if (xml.isStartElement() &&
                 (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t"))) {
        cells[column] = {xml.readElementText(), isText};
      }
    }
    if (xml.hasError()) fault("sheet text", static_cast<long long>(k));
    if (row < 1) fault("a sheet without titles", static_cast<long long>(k));
    if (row - 1 > plan.recordsPerSheet) fault("a sheet past its records", static_cast<long long>(k), row);
    if (k + 1 < sheets.size() && row - 1 != plan.recordsPerSheet) fault("a sheet short of records", row);
  }
  if (next != records) fault("records lost", next, records);
  return 0;
}
