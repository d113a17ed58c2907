#include "kavel_processing/services/kavel_test_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <system_error>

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

// Outside bytes opened for reading: never waiting (a FIFO or a device at the name would hold the
// decoder's one worker for good), and nothing but a regular file.
class ReadOnlyFile {
 public:
  ReadOnlyFile(const QString& path, const char* what) {
    const RegularFile file = openRegularFile(path);
    if (file.fd < 0)
      fileFailure(
          QString::fromLatin1(what) + (file.error ? QString() : QStringLiteral(": not a regular file")),
          path);
    fd_ = file.fd;
    stat_ = file.status;
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  const struct stat& status() const { return stat_; }
  // Up to `bytes` from `offset` on; fewer only at the file's end.
  std::size_t readAt(void* into, std::size_t bytes, std::size_t offset) const {
    std::size_t got = 0;
    while (got < bytes) {
      const ssize_t n =
          ::pread(fd_, static_cast<char*>(into) + got, bytes - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::system_error(errno, std::generic_category());
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

 private:
  int fd_ = -1;
  struct stat stat_ {};
};

// A sample file read by blocks with pread: another program may shorten or rewrite it while a
// recording is extracted, which must fail this decode, never end the program (as a mapping's
// pages past a new end would).
class SampleFile {
 public:
  explicit SampleFile(const QString& path) : file_(path, "cannot open sample file"), path_(path) {
    count_ = static_cast<std::size_t>(file_.status().st_size / 4);  // a trailing partial sample is ignored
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
    bool whole = false;
    try {
      whole = file_.readAt(block_.data(), n * 4, i * 4) == n * 4;
    } catch (const std::system_error&) {
    }
    if (!whole) fileFailure(QStringLiteral("the sample file changed while it was read"), path_);
    first_ = i;
  }

  ReadOnlyFile file_;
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
std::function<void(std::size_t)>& logPieceObserver() {
  static std::function<void(std::size_t)> observer;
  return observer;
}
std::atomic<bool> g_logPieceObserved{false};

// The same file, unchanged: identity, size and both change times. The kernel gives a change made
// after a look at the times a newer time than the one seen, so equal times mean no change between.
bool sameLogFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Equal times prove nothing for a log changed shortly before it was first looked at: a file system
// keeps times in steps of up to 2 s (1 s with small inodes, 2 s on FAT), so a write in the same step
// leaves them as they were, and one write call that began before the look stamps its time once,
// then goes on changing the bytes. Such a log is read a second time and compared.
bool changedLately(const struct stat& log, const timespec& firstLook) {
  constexpr std::int64_t kTimeSteps = 3;  // the coarsest step, with a margin for the clock's tick
  return log.st_ctim.tv_sec + kTimeSteps > firstLook.tv_sec;
}

// The log read once more, piece by piece, against the bytes read before.
bool sameBytes(const ReadOnlyFile& log, const std::uint8_t* read, std::size_t size) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<std::uint8_t> piece(std::min(size, kPiece));
  for (std::size_t at = 0; at < size; at += kPiece) {
    const std::size_t n = std::min(kPiece, size - at);
    if (log.readAt(piece.data(), n, at) != n || std::memcmp(piece.data(), read + at, n) != 0) return false;
  }
  return log.readAt(piece.data(), 1, size) == 0;  // nothing past the end either
}

}  // namespace

void KavelTestDecoder::handleAudioRecords(KavelTestModel& test, const QString& folder) {
  if (!test.recordSettings.isRecordEnabled) return;
  const QString indexPath = folder + QStringLiteral("/AUDIO.DIR");
  const ReadOnlyFile index(indexPath, "cannot read the audio index");
  QByteArray bytes(static_cast<qsizetype>(index.status().st_size), Qt::Uninitialized);
  try {
    bytes.truncate(
        static_cast<qsizetype>(index.readAt(bytes.data(), static_cast<std::size_t>(bytes.size()), 0)));
  } catch (const std::system_error&) {
    fileFailure(QStringLiteral("cannot read the audio index"), indexPath);
  }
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

void KavelTestDecoder::setLogPieceObserver(std::function<void(std::size_t)> observer) {
  const std::lock_guard lock(logReadObserverLock());
  g_logPieceObserved.store(static_cast<bool>(observer), std::memory_order_relaxed);
  logPieceObserver() = std::move(observer);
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
  // and change times, by its descriptor and by its name) is after the read as it was before it, and,
  // when those times cannot tell, its bytes read again are those decoded. A writer that got in
  // between costs one more read; a second one refuses the test.
  for (int attempt = 0;; ++attempt) {
    timespec firstLook{};
    ::clock_gettime(CLOCK_REALTIME, &firstLook);
    const ReadOnlyFile fd(path, "cannot read the test log");
    const struct stat& before = fd.status();
    const auto size = static_cast<std::size_t>(before.st_size);
    KavelTestModel test;
    bool shorter = false;
    std::exception_ptr damaged;  // counts only when nobody wrote meanwhile
    std::shared_ptr<memory_pages::Block> block;
    if (size > static_cast<std::size_t>(KavelTestAdapter::kHeaderSize)) {
      ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);  // only advice: a longer read-ahead
      block = memory_pages::takeBlock(size);
      std::size_t got = 0;
      // Each piece is read into its place and decoded at once, while the processor's cache holds it.
      const KavelTestAdapter::LogFill fill = [&](std::size_t end) {
        std::size_t n = 0;
        try {
          n = fd.readAt(block->data() + got, end - got, got);
        } catch (const std::system_error&) {
          fileFailure(QStringLiteral("cannot read the test log"), path);
        }
        got += n;
        if (got < end) throw KavelLogShorter{};
        if (g_logPieceObserved.load(std::memory_order_relaxed)) {
          const std::lock_guard lock(logReadObserverLock());
          if (logPieceObserver()) logPieceObserver()(got);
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
    bool same = !shorter && ::fstat(fd.get(), &after) == 0 && ::stat(name.constData(), &named) == 0 &&
                sameLogFile(before, after) && sameLogFile(before, named);
    if (same && block && changedLately(before, firstLook)) {
      try {
        same = sameBytes(fd, block->data(), size) && ::fstat(fd.get(), &after) == 0 &&
               sameLogFile(before, after);
      } catch (const std::system_error&) {
        fileFailure(QStringLiteral("cannot read the test log"), path);
      }
    }
    if (same) {
      if (damaged) std::rethrow_exception(damaged);
      if (size <= static_cast<std::size_t>(KavelTestAdapter::kHeaderSize)) return KavelTestModel{};
      finishDecode(test, folder, context);
      return test;
    }
    if (attempt > 0) throw KavelLogChanged();
  }
}
