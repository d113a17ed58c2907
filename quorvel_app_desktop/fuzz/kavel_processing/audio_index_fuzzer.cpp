// An instrument's audio index (AUDIO.DIR) and sample files are outside bytes: the index entries and their
// sample ranges either give WAV files inside the test's folder or are refused, never read or write past
// the samples. Input: two bytes of index length, two of MIC0.BIN length, then the index, MIC0.BIN, MIC1.BIN.
#include "kavel_processing/services/kavel_test_decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> root;

void put(const QString& path, const std::uint8_t* data, std::size_t size) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  root = std::make_unique<QTemporaryDir>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::size_t indexSize = data[0] | (std::size_t{data[1]} << 8);
  std::size_t mic0Size = data[2] | (std::size_t{data[3]} << 8);
  data += 4;
  size -= 4;
  indexSize = std::min(indexSize, size);
  mic0Size = std::min(mic0Size, size - indexSize);
  const QString folder = root->filePath(QStringLiteral("KAVEL_0/1"));
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  put(folder + QStringLiteral("/AUDIO.DIR"), data, indexSize);
  put(folder + QStringLiteral("/MIC0.BIN"), data + indexSize, mic0Size);
  put(folder + QStringLiteral("/MIC1.BIN"), data + indexSize + mic0Size, size - indexSize - mic0Size);
  try {
    KavelTestModel test;
    test.path = folder;
    test.recordSettings.isRecordEnabled = true;
    KavelTestDecoder::handleAudioRecords(test, folder);
  } catch (...) {
    // a refused index or sample file is an error for the caller
  }
  // Whatever was written stays inside the test's folder.
  for (const QString& name : QDir(root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    if (name != QLatin1String("KAVEL_0")) __builtin_trap();
  }
  return 0;
}
