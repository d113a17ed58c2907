#include "kavel_processing/services/kavel_test_decoder.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtGlobal>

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
KavelTestDecoder::LeaseCopyObserver& leaseCopyObserver() {
  static KavelTestDecoder::LeaseCopyObserver observer;
  return observer;
}

// A read-only mapping of a test log held under a read lease (Linux): another program opening the
// file for writing or truncating it (cp, a file manager, truncate) waits until the lease is given
// back, and is told so by a signal. The signal's handler only wakes a thread of ours, which copies
// the mapped bytes into a memory file and moves that mapping over the file's at the same address,
// so that readers of the records meet the very same bytes and never a page past a new end of the
// file; then it gives the lease back. The copy (seconds for a day's log) is never made on whatever
// thread the signal interrupted, which may be the interface's. The copy is shared memory of a memory
// file, so that giving pages back behind a walk (as a file mapping's) keeps its bytes there. When no
// copy can be made (no memory file, no memory) the pages are replaced by empty ones before the lease
// is given back: the records then read as zeros, never as a fault, and the loss is logged. A log
// that a writer holds open cannot be leased: take() gives null, and the caller reads a private copy.
class LeasedLogMap {
 public:
  static std::shared_ptr<LeasedLogMap> take(int fd) {
    const int signal = Copier::signalNumber();
    if (signal == 0) return nullptr;
    Slot* slot = claimSlot();
    if (!slot) return nullptr;
    // The lease goes with the open file, so it needs its own: closing a duplicate keeps it.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (own < 0 || ::fcntl(own, F_SETSIG, signal) != 0 || ::fcntl(own, F_SETLEASE, F_RDLCK) != 0 ||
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
    // A break that came before the slot was armed found nothing to copy.
    if (::fcntl(own, F_GETLEASE) != F_RDLCK) Copier::wake(*slot);
    return std::shared_ptr<LeasedLogMap>(new LeasedLogMap(slot, at, size));
  }
  LeasedLogMap(const LeasedLogMap&) = delete;
  LeasedLogMap& operator=(const LeasedLogMap&) = delete;
  ~LeasedLogMap() {
    // A copy under way finishes first; after that the copier does not touch the slot.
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
    slot_->breaking.store(false);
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
    std::atomic<bool> breaking{false};
  };
  static constexpr int kSlots = 64;  // open tests at once; more read private copies
  static Slot* leaseSlots() {
    static Slot all[kSlots];
    return all;
  }

  // The thread that makes the copies, woken through an eventfd by the signal's handler. The signal
  // is a real-time one that no other part of the program handles: one with a handler is left alone.
  class Copier {
   public:
    // The signal the leases are taken with; 0 when none could be set up (logs are then copied).
    static int signalNumber() { return instance().signal_; }
    static void wake(Slot& slot) {
      slot.breaking.store(true);
      post();
    }

    ~Copier() {
      if (!thread_.joinable()) return;
      stopping_.store(true);
      post();
      thread_.join();
    }

   private:
    static Copier& instance() {
      static Copier copier;
      return copier;
    }
    static std::atomic<int>& wakeFd() {
      static std::atomic<int> fd{-1};
      return fd;
    }

    Copier() {
      leaseCopyObserver();  // made before, so gone after, this thread
      const int events = ::eventfd(0, EFD_CLOEXEC);
      if (events < 0) {
        qWarning("test logs: no eventfd (%s); logs are read into private copies", std::strerror(errno));
        return;
      }
      wakeFd().store(events);
      const int signal = freeSignal();
      if (signal == 0) return;
      try {
        thread_ = std::thread([this, signal] { run(signal); });
      } catch (...) {
        qWarning("test logs: no copier thread; logs are read into private copies");
        return;
      }
      struct sigaction action {};
      action.sa_sigaction = &onLeaseBreak;
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&action.sa_mask);
      if (::sigaction(signal, &action, nullptr) == 0) signal_ = signal;
    }

    // The first real-time signal from SIGRTMIN + 6 on without a handler of its own.
    static int freeSignal() {
      for (int signal = SIGRTMIN + 6; signal <= SIGRTMAX; ++signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        const bool handled =
            (current.sa_flags & SA_SIGINFO) ? current.sa_sigaction != nullptr : current.sa_handler != SIG_DFL;
        if (!handled) return signal;
        qInfo("test logs: signal %d has a handler of another part of the program; trying the next one",
              signal);
      }
      qWarning("test logs: no real-time signal is free; logs are read into private copies");
      return 0;
    }

    // Async-signal-safe: the signal's handler wakes the thread with it too.
    static void post() {
      const std::uint64_t one = 1;
      const int fd = wakeFd().load();
      if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) return;  // a full counter wakes the thread as well
    }

    // Only async-signal-safe calls: it runs in the signal handler, on any thread.
    static void onLeaseBreak(int, siginfo_t* info, void*) {
      const int saved = errno;
      bool ours = false;
      for (int i = 0; i < kSlots; ++i) {
        if (leaseSlots()[i].fd.load() == info->si_fd) {
          leaseSlots()[i].breaking.store(true);
          ours = true;
        }
      }
      if (ours) post();
      errno = saved;
    }

    void run(int signal) {
      // This thread can always take the signal, whatever the other threads block.
      sigset_t own;
      sigemptyset(&own);
      sigaddset(&own, signal);
      pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
      const int fd = wakeFd().load();
      while (!stopping_.load()) {
        std::uint64_t count = 0;
        if (::read(fd, &count, sizeof count) < 0 && errno != EINTR) return;
        for (int i = 0; i < kSlots; ++i) {
          Slot& slot = leaseSlots()[i];
          if (slot.breaking.exchange(false)) copyAndRelease(slot);
        }
      }
    }

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int signal_ = 0;
  };

  LeasedLogMap(Slot* slot, void* at, std::size_t size) : slot_(slot), at_(at), size_(size) {}

  static Slot* claimSlot() {
    for (int i = 0; i < kSlots; ++i) {
      int unused = kFree;
      if (leaseSlots()[i].state.compare_exchange_strong(unused, kClaimed)) return &leaseSlots()[i];
    }
    return nullptr;
  }

  // The bytes in a memory file of their own, mapped at `at`; false when that cannot be done.
  static bool copyToMemory(void* at, std::size_t size) {
    const int memory = static_cast<int>(::syscall(SYS_memfd_create, "test-log", 1u /* MFD_CLOEXEC */));
    if (memory < 0) return false;
    // Reserved first: a memory file short of memory would fault the copy's writes instead.
    const bool reserved = ::ftruncate(memory, static_cast<off_t>(size)) == 0 &&
                          ::fallocate(memory, 0, 0, static_cast<off_t>(size)) == 0;
    void* copy = reserved ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0) : MAP_FAILED;
    ::close(memory);
    if (copy == MAP_FAILED) return false;
    std::memcpy(copy, at, size);
    ::mprotect(copy, size, PROT_READ);
    if (::mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, at) != MAP_FAILED) return true;
    ::munmap(copy, size);
    return false;
  }

  static void copyAndRelease(Slot& slot) {
    int armed = kArmed;
    if (!slot.state.compare_exchange_strong(armed, kCopying)) return;  // copied already, or closing
    if (const auto& observe = leaseCopyObserver()) observe();
    void* at = slot.at.load();
    const std::size_t size = slot.size.load();
    bool released = copyToMemory(at, size);
    if (!released) {
      // Empty pages cost no memory; the file's pages must go before the writer may cut them.
      released = ::mmap(at, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
      qWarning("test logs: a log that another program changes could not be copied (%s); %s",
               std::strerror(errno),
               released ? "its open test now reads empty records"
                        : "its lease is kept until the system breaks it");
    }
    if (released) ::fcntl(slot.fd.load(), F_SETLEASE, F_UNLCK);
    slot.state.store(released ? kCopied : kArmed);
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

void KavelTestDecoder::setLeaseCopyObserver(LeaseCopyObserver observer) {
#ifdef __linux__
  leaseCopyObserver() = std::move(observer);
#else
  (void)observer;
#endif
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
