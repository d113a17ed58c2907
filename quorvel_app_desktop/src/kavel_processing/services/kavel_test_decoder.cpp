#include "kavel_processing/services/kavel_test_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/helpers/kavel_test_helper.h"
#include "kavel_processing/helpers/memory_pages.h"
#include "platform/files/file_writer.h"
#include "platform/files/small_file.h"
#include "zorp_exception/errors.h"

namespace {

void checkCancelled(const KavelTestDecoder::Context* context) {
  if (context && context->cancelled && context->cancelled->load(std::memory_order_relaxed)) {
    throw KavelDecodeCancelled();
  }
}

[[noreturn]] void fileFailure(const QString& what, const QString& path) {
  throw zorp::FileSystemException(what.toStdString(), path.toStdString());
}

// A sample file read by blocks with pread: another program may shorten or rewrite it while a
// recording is extracted, which must fail this decode, never end the program (as a mapping's
// pages past a new end would).
class SampleFile {
 public:
  explicit SampleFile(const QString& path) : file_(path), path_(path) {
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
      fileFailure(QStringLiteral("cannot open sample file"), path);
    count_ = static_cast<std::size_t>(file_.size() / 4);  // a trailing partial sample is ignored
  }
  std::size_t count() const { return count_; }
  float at(std::size_t i) const {
    if (i < first_ || i >= first_ + block_.size()) load(i);
    return block_[i - first_];
  }

 private:
  void load(std::size_t i) const {
    constexpr std::size_t kSamples = std::size_t{1} << 18;  // 1 MiB a read
    const std::size_t n = std::min(kSamples, count_ - std::min(i, count_));
    if (n == 0) fileFailure(QStringLiteral("a sample past the end of the sample file"), path_);
    block_.resize(n);
    std::size_t got = 0;
    while (got < n * 4) {
      const ssize_t r = ::pread(file_.handle(), reinterpret_cast<char*>(block_.data()) + got, n * 4 - got,
                                static_cast<off_t>(i * 4 + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) fileFailure(QStringLiteral("the sample file changed while it was read"), path_);
      got += static_cast<std::size_t>(r);
    }
    first_ = i;
  }

  QFile file_;
  QString path_;
  std::size_t count_ = 0;
  mutable std::vector<float> block_;
  mutable std::size_t first_ = 0;
};

// Writes one recording as a mono 32-bit float WAV, streamed in blocks.
void writeWave(const QString& path, const SampleFile& mic0, const SampleFile* mic1, std::size_t begin,
               std::size_t end, double normaliser) {
  FileWriter out(path);
  if (!out.open()) fileFailure(QStringLiteral("cannot write WAV file"), path);
  const auto header = KavelTestAdapter::waveHeader(static_cast<std::uint32_t>(end - begin));
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  // A normaliser of zero or one that is not finite would make every sample invalid.
  const bool scale = normaliser != 0.0 && std::isfinite(normaliser);
  constexpr std::size_t kBlock = 8192;
  float block[kBlock];
  const std::size_t n0 = mic0.count();
  for (std::size_t i = begin; i < end;) {
    const std::size_t n = std::min(kBlock, end - i);
    for (std::size_t k = 0; k < n; ++k, ++i) {
      const double s = i < n0 ? mic0.at(i) : mic1->at(i - n0);
      block[k] = static_cast<float>(scale ? s / normaliser : s);
    }
    out.write(reinterpret_cast<const char*>(block), static_cast<qint64>(n * 4));
  }
  if (!out.commit()) fileFailure(QStringLiteral("cannot write WAV file"), path);
}

// Stands for the log's becoming shorter while it was read (a writer got in).
struct KavelLogShorter {};

std::mutex& logReadObserverLock() {
  static std::mutex lock;
  return lock;
}
std::function<void()>& logReadObserver() {
  static std::function<void()> observer;
  return observer;
}

// The same file, unchanged: identity, size and both change times. The kernel gives a change made
// after a look at the times a newer time than the one seen, so equal times mean no change between.
bool sameLogFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

class LogDescriptor {
 public:
  explicit LogDescriptor(const QByteArray& name) : fd_(::open(name.constData(), O_RDONLY | O_CLOEXEC)) {}
  LogDescriptor(const LogDescriptor&) = delete;
  LogDescriptor& operator=(const LogDescriptor&) = delete;
  ~LogDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void KavelTestDecoder::handleAudioRecords(KavelTestModel& test, const QString& folder) {
  if (!test.recordSettings.isRecordEnabled) return;
  const QString indexPath = folder + QStringLiteral("/AUDIO.DIR");
  QFile index(indexPath);
  if (!index.open(QIODevice::ReadOnly)) fileFailure(QStringLiteral("cannot read the audio index"), indexPath);
  const QByteArray bytes = index.readAll();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  auto& records = test.generalInfo.records;
  for (qsizetype at = KavelTestAdapter::kAudioIndexHeaderSize;
       at + KavelTestAdapter::kAudioEntrySize <= bytes.size(); at += KavelTestAdapter::kAudioEntrySize) {
    KavelAudioRecordsLogModel r = KavelTestAdapter::processAudioRecordData(test, p + at);
    KavelTestHelper::processAudioRecordPeak(test, r);
    r.path = folder + QLatin1Char('/') + KavelTestAdapter::audioRecordFileName(r);
    records.push_back(std::move(r));
  }
  handleRawAudioData(records, folder);
}

void KavelTestDecoder::handleRawAudioData(const std::vector<KavelAudioRecordsLogModel>& records,
                                          const QString& folder) {
  if (records.empty()) return;
  const SampleFile mic0(folder + QStringLiteral("/MIC0.BIN"));
  const std::size_t n0 = mic0.count();
  if (n0 <= 4) throw KavelFormatError("MIC0.BIN holds four samples or fewer");
  bool needsMic1 = false;
  for (const auto& r : records) needsMic1 |= r.filePosition != AudioFilePositionEnum::startOnly;
  std::optional<SampleFile> mic1;
  if (needsMic1) mic1.emplace(folder + QStringLiteral("/MIC1.BIN"));
  const std::size_t joined = n0 + (mic1 ? mic1->count() : 0);

  // The first four samples are not part of the recording level.
  double normaliser = 0.0;
  for (std::size_t i = 4; i < n0; ++i)
    normaliser = std::max(normaliser, std::fabs(static_cast<double>(mic0.at(i))));

  const QString absoluteFolder = QFileInfo(folder).absoluteFilePath();
  for (const auto& r : records) {
    if (!r.path) continue;
    // The name is built by us from numbers and a date, so it is one component inside the folder.
    const QFileInfo target(*r.path);
    if (target.fileName().isEmpty() || target.absolutePath() != absoluteFolder) continue;
    if (QFileInfo::exists(*r.path)) continue;  // an existing WAV is never rewritten
    const auto start = static_cast<std::size_t>(r.offsetStart / 4);
    std::size_t end = static_cast<std::size_t>(r.offsetEnd / 4);
    std::size_t limit = n0;
    if (r.filePosition == AudioFilePositionEnum::both) {
      end = static_cast<std::size_t>((r.offsetEnd + static_cast<std::int64_t>(n0) - 32) / 4);
      limit = joined;
    } else if (r.filePosition == AudioFilePositionEnum::endOnly) {
      limit = joined;
    }
    // A range that does not fit the samples loses this recording only.
    if (start > end || end > limit) continue;
    writeWave(*r.path, mic0, mic1 ? &*mic1 : nullptr, start, end, normaliser);
  }
}

void KavelTestDecoder::handleExtraInfoSavedToTest(KavelTestModel& test, const QString& folder,
                                                  Context* context) {
  const QString path = folder + QStringLiteral("/data.json");
  if (!QFileInfo::exists(path)) return;
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  if (const std::optional<QByteArray> bytes = readSmallFile(path)) {
    auto parsed = nlohmann::ordered_json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (parsed.is_object()) map = std::move(parsed);  // an unreadable file counts as empty
  }
  std::vector<std::exception_ptr> skipped;
  KavelTestAdapter::processExtraInfoFromMap(map, test, &skipped);
  if (context) {
    for (auto& e : skipped) context->skipped.push_back(std::move(e));
  }
}

void KavelTestDecoder::setLogReadObserver(std::function<void()> observer) {
  const std::lock_guard lock(logReadObserverLock());
  logReadObserver() = std::move(observer);
}

KavelTestModel KavelTestDecoder::processRawData(std::span<const std::uint8_t> log, const QString& folder,
                                                Context* context) {
  if (log.size() <= static_cast<std::size_t>(KavelTestAdapter::kHeaderSize)) return KavelTestModel{};
  KavelTestModel test;
  test.path = folder;
  KavelTestAdapter::decodeLog(log, test);
  finishDecode(test, folder, context);
  return test;
}

void KavelTestDecoder::finishDecode(KavelTestModel& test, const QString& folder, Context* context) {
  checkCancelled(context);
  handleAudioRecords(test, folder);
  checkCancelled(context);
  KavelTestHelper::handleTestSize(test);
  KavelTestHelper::handleTestOctaveMode(test);
  handleExtraInfoSavedToTest(test, folder, context);
  KavelTestHelper::processThresholdPeaks(test);
  KavelTestHelper::processOverloads(test);
  KavelTestHelper::handleDosimeterMetrics(test);
  KavelTestHelper::handleChannelMetrics(test);
}

KavelTestModel KavelTestDecoder::decodeFolder(const QString& folder, Context* context) {
  const QString path = folder + QStringLiteral("/TEST.LOG");
  const QByteArray name = QFile::encodeName(path);
  // The records are the log as it was opened, whatever another program does to the file later:
  // read once into memory of the program's own, and taken only when the file (its identity, size
  // and change times, by its descriptor and by its name) is after the read as it was before it. A
  // writer that got in between costs one more read; a second one refuses the test.
  for (int attempt = 0;; ++attempt) {
    const LogDescriptor fd(name);
    struct stat before {};
    if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode))
      fileFailure(QStringLiteral("cannot read the test log"), path);
    const auto size = static_cast<std::size_t>(before.st_size);
    KavelTestModel test;
    bool shorter = false;
    std::exception_ptr damaged;  // counts only when nobody wrote meanwhile
    if (size > static_cast<std::size_t>(KavelTestAdapter::kHeaderSize)) {
      ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);  // only advice: a longer read-ahead
      auto block = std::make_shared<memory_pages::Block>(size, memory_pages::Block::Populate::later);
      std::size_t got = 0;
      // Each piece is read into its place (its pages mapped first, in one call) and decoded at once.
      const KavelTestAdapter::LogFill fill = [&](std::size_t end) {
        memory_pages::prefault(block->data() + got, end - got);
        while (got < end) {
          const ssize_t n = ::pread(fd.get(), block->data() + got, end - got, static_cast<off_t>(got));
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) fileFailure(QStringLiteral("cannot read the test log"), path);
          if (n == 0) throw KavelLogShorter{};
          got += static_cast<std::size_t>(n);
        }
      };
      test.path = folder;
      try {
        KavelTestAdapter::decodeLog({block->data(), size}, test, block, fill);
      } catch (const KavelLogShorter&) {
        shorter = true;
      } catch (...) {
        damaged = std::current_exception();  // a bad header or a failed read
      }
      block->seal();
    }
    {
      const std::lock_guard lock(logReadObserverLock());
      if (logReadObserver()) logReadObserver()();
    }
    struct stat after {};
    struct stat named {};
    const bool same = !shorter && ::fstat(fd.get(), &after) == 0 && ::stat(name.constData(), &named) == 0 &&
                      sameLogFile(before, after) && sameLogFile(before, named);
    if (same) {
      if (damaged) std::rethrow_exception(damaged);
      if (size <= static_cast<std::size_t>(KavelTestAdapter::kHeaderSize)) return KavelTestModel{};
      finishDecode(test, folder, context);
      return test;
    }
    if (attempt > 0) throw KavelLogChanged();
  }
}
