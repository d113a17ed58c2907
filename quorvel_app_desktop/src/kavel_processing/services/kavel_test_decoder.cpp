#include "kavel_processing/services/kavel_test_decoder.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/helpers/kavel_test_helper.h"
#include "kavel_processing/helpers/memory_pages.h"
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
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) fileFailure(QStringLiteral("cannot write WAV file"), path);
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

#ifdef __linux__
// A read-only mapping of a test log held under a read lease (Linux): another program opening the
// file for writing or truncating it (cp, a file manager, truncate) waits until the lease is given
// back, and is told so by a signal. Its handler copies the mapped bytes into a memory file and moves
// that mapping over the file's at the same address, so that readers of the records meet the very
// same bytes and never a page past a new end of the file; then it gives the lease back. The copy is
// shared memory of a memory file, so that giving pages back behind a walk (as a file mapping's) keeps
// its bytes there. A log that a writer holds open cannot be leased: take() gives null, and the
// caller reads a private copy instead.
class LeasedLogMap {
 public:
  static std::shared_ptr<LeasedLogMap> take(int fd) {
    if (!installHandler()) return nullptr;
    Slot* slot = claimSlot();
    if (!slot) return nullptr;
    // The lease goes with the open file, so it needs its own: closing a duplicate keeps it.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (own < 0 || ::fcntl(own, F_SETSIG, signalNumber()) != 0 || ::fcntl(own, F_SETLEASE, F_RDLCK) != 0 ||
        ::fstat(own, &st) != 0 || st.st_size <= 0) {
      if (own >= 0) ::close(own);  // closing gives a lease back
      slot->state.store(kFree);
      return nullptr;
    }
    const auto size = static_cast<std::size_t>(st.st_size);  // stays as it is while leased
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, own, 0);
    if (at == MAP_FAILED) {
      ::close(own);
      slot->state.store(kFree);
      return nullptr;
    }
    slot->fd.store(own);
    slot->at.store(at);
    slot->size.store(size);
    slot->state.store(kArmed);
    // A break that came before the slot was armed found nothing to copy: copy now.
    if (::fcntl(own, F_GETLEASE) != F_RDLCK) copyAndRelease(*slot);
    return std::shared_ptr<LeasedLogMap>(new LeasedLogMap(slot, at, size));
  }
  LeasedLogMap(const LeasedLogMap&) = delete;
  LeasedLogMap& operator=(const LeasedLogMap&) = delete;
  ~LeasedLogMap() {
    // A copy under way on another thread finishes first; after that no handler touches the slot.
    for (;;) {
      int state = slot_->state.load();
      if (state == kCopying) {
        sched_yield();
        continue;
      }
      if (slot_->state.compare_exchange_weak(state, kClosing)) break;
    }
    ::munmap(at_, size_);
    ::close(slot_->fd.exchange(-1));  // gives the lease back when it is still held
    slot_->state.store(kFree);
  }
  const void* at() const { return at_; }
  std::size_t size() const { return size_; }

 private:
  enum : int { kFree, kClaimed, kArmed, kCopying, kCopied, kClosing };
  struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<int> fd{-1};
    std::atomic<void*> at{nullptr};
    std::atomic<std::size_t> size{0};
  };
  static constexpr int kSlots = 64;  // open tests at once; more read private copies
  static Slot* leaseSlots() {
    static Slot all[kSlots];
    return all;
  }
  static int signalNumber() { return SIGRTMIN + 6; }

  LeasedLogMap(Slot* slot, void* at, std::size_t size) : slot_(slot), at_(at), size_(size) {}

  static Slot* claimSlot() {
    for (int i = 0; i < kSlots; ++i) {
      int unused = kFree;
      if (leaseSlots()[i].state.compare_exchange_strong(unused, kClaimed)) return &leaseSlots()[i];
    }
    return nullptr;
  }

  static bool installHandler() {
    static const bool installed = [] {
      struct sigaction action {};
      action.sa_sigaction = &onLeaseBreak;
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&action.sa_mask);
      return ::sigaction(signalNumber(), &action, nullptr) == 0;
    }();
    return installed;
  }

  // Only async-signal-safe calls from here on: it runs in the signal handler.
  static void onLeaseBreak(int, siginfo_t* info, void*) {
    const int saved = errno;
    for (int i = 0; i < kSlots; ++i) {
      if (leaseSlots()[i].fd.load() == info->si_fd) copyAndRelease(leaseSlots()[i]);
    }
    errno = saved;
  }

  static void copyAndRelease(Slot& slot) {
    int armed = kArmed;
    if (!slot.state.compare_exchange_strong(armed, kCopying)) return;  // copied already, or closing
    void* at = slot.at.load();
    const std::size_t size = slot.size.load();
    bool copied = false;
    const int memory = static_cast<int>(::syscall(SYS_memfd_create, "test-log", 1u /* MFD_CLOEXEC */));
    if (memory >= 0) {
      void* copy = ::ftruncate(memory, static_cast<off_t>(size)) == 0
                       ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0)
                       : MAP_FAILED;
      ::close(memory);
      if (copy != MAP_FAILED) {
        std::memcpy(copy, at, size);
        ::mprotect(copy, size, PROT_READ);
        copied = ::mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, at) != MAP_FAILED;
        if (!copied) ::munmap(copy, size);
      }
    }
    // Without a copy the lease is kept: the writer waits until the system breaks it.
    if (copied) ::fcntl(slot.fd.load(), F_SETLEASE, F_UNLCK);
    slot.state.store(copied ? kCopied : kArmed);
  }

  Slot* slot_;
  void* at_;
  std::size_t size_;
};
#else
class LeasedLogMap {
 public:
  static std::shared_ptr<LeasedLogMap> take(int) { return nullptr; }
  const void* at() const { return nullptr; }
  std::size_t size() const { return 0; }
};
#endif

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
  QFile file(folder + QStringLiteral("/data.json"));
  if (!file.exists()) return;
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    auto parsed = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_object()) map = std::move(parsed);  // an unreadable file counts as empty
  }
  std::vector<std::exception_ptr> skipped;
  KavelTestAdapter::processExtraInfoFromMap(map, test, &skipped);
  if (context) {
    for (auto& e : skipped) context->skipped.push_back(std::move(e));
  }
}

KavelTestModel KavelTestDecoder::processRawData(std::span<const std::uint8_t> log, const QString& folder,
                                                Context* context) {
  return decode(log, folder, context, nullptr, false);
}

KavelTestModel KavelTestDecoder::decode(std::span<const std::uint8_t> log, const QString& folder,
                                        Context* context, std::shared_ptr<const void> owner,
                                        bool fileMapped) {
  if (log.size() <= static_cast<std::size_t>(KavelTestAdapter::kHeaderSize)) return KavelTestModel{};
  KavelTestModel test;
  test.path = folder;
  KavelTestAdapter::decodeLog(log, test, std::move(owner), fileMapped);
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
  return test;
}

KavelTestModel KavelTestDecoder::decodeFolder(const QString& folder, Context* context) {
  const QString path = folder + QStringLiteral("/TEST.LOG");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    fileFailure(QStringLiteral("cannot read the test log"), path);
  // The records are read for as long as the test lives from bytes that nothing outside the program
  // can change: a mapping of the log under a read lease, which another program's opening it for
  // writing or shortening it breaks, and which is copied into memory of the program's own before
  // that program may go on; where no lease can be had, a private copy taken now. Either way the
  // open test's records and its results stay as they were decoded, and no read of them can fault.
  if (auto leased = LeasedLogMap::take(file.handle())) {
    const std::span<const std::uint8_t> log{static_cast<const std::uint8_t*>(leased->at()), leased->size()};
    return decode(log, folder, context, std::move(leased), true);
  }
  const qint64 size = file.size();
  if (size <= 0) return processRawData({}, folder, context);
  ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);  // only advice: a longer read-ahead
  auto block = std::make_shared<memory_pages::Block>(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(size)) {
    const ssize_t n = ::read(file.handle(), block->data() + got, static_cast<std::size_t>(size) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fileFailure(QStringLiteral("cannot read the test log"), path);
    if (n == 0) break;  // the file became shorter meanwhile: what was there
    got += static_cast<std::size_t>(n);
  }
  block->seal();
  const std::span<const std::uint8_t> log{block->data(), got};
  return decode(log, folder, context, std::move(block), false);
}
