#include "kavel_processing/services/kavel_test_decoder.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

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

#ifdef __linux__
// What tests and the program hang on the copier thread: the observer, the seam and the listeners of
// lost logs. Read and set under the lock; the copier calls them under it too.
struct LeaseHooks {
  std::mutex lock;
  KavelTestDecoder::LeaseCopyObserver observer;
  bool refuseMemoryFile = false;
  std::uint64_t nextListener = 1;
  std::map<std::uint64_t, std::function<void()>> lostListeners;
};
LeaseHooks& leaseHooks() {
  static LeaseHooks hooks;
  return hooks;
}

// The kernel's wait for a lease holder (lease-break-time), after which it breaks the lease itself.
std::chrono::milliseconds leaseBreakTime() {
  QFile file(QStringLiteral("/proc/sys/fs/lease-break-time"));
  bool ok = false;
  const int seconds = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt(&ok) : 0;
  return std::chrono::seconds(ok && seconds >= 0 ? seconds : 45);
}

// A read-only mapping of a test log held under a read lease (Linux): another program opening the
// file for writing or truncating it (cp, a file manager, truncate) waits until the lease is given
// back. The break is told by a signal directed at a thread of ours that blocks it and takes it with
// sigtimedwait (no handler at all); that thread copies the bytes into a memory file and moves its
// mapping over the file's at the same address, so that readers of the records meet the very same
// bytes and never a page past a new end of the file; then it gives the lease back. The copy (a
// fraction of a second for a day's log) is never made on the interface's thread. It is a shared
// mapping of a memory file, so that giving pages back behind a walk (as a file mapping's) keeps its
// bytes there.
// When no copy can be made (no memory file, no memory), or the copy would not be done well before
// the kernel breaks the lease itself, the file's pages are given up for empty ones and the records
// are marked lost (the test must be opened again; nothing reads them as data). Either way no page of
// the file is left to be cut under a reader. A log that a writer holds open cannot be leased: take()
// gives null, and the caller reads a private copy.
class LeasedLogMap {
 public:
  static std::shared_ptr<LeasedLogMap> take(int fd) {
    Copier* copier = Copier::instance();
    if (!copier) return nullptr;
    // The lease goes with the open file, so it needs its own: closing a duplicate keeps it.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const f_owner_ex owner{F_OWNER_TID, copier->tid()};
    struct stat st {};
    if (own < 0 || ::fcntl(own, F_SETSIG, copier->signal()) != 0 || ::fcntl(own, F_SETOWN_EX, &owner) != 0 ||
        ::fcntl(own, F_SETLEASE, F_RDLCK) != 0 || ::fstat(own, &st) != 0 || st.st_size <= 0) {
      if (own >= 0) ::close(own);  // closing gives a lease back
      return nullptr;
    }
    const auto size = static_cast<std::size_t>(st.st_size);  // stays as it is while leased
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, own, 0);
    if (at == MAP_FAILED) {
      ::close(own);
      return nullptr;
    }
    std::shared_ptr<LeasedLogMap> map(new LeasedLogMap(*copier, own, at, size));
    copier->add(map.get());
    // A break that came before the map was known found nothing to copy: ask for it again.
    if (::fcntl(own, F_GETLEASE) != F_RDLCK) copier->wake(own);
    return map;
  }
  LeasedLogMap(const LeasedLogMap&) = delete;
  LeasedLogMap& operator=(const LeasedLogMap&) = delete;
  ~LeasedLogMap() {
    copier_.remove(this);  // waits for a copy under way; the copier does not see this map after it
    ::munmap(at_, size_);
    ::close(fd_);  // gives the lease back when it is still held
  }
  const void* at() const { return at_; }
  std::size_t size() const { return size_; }
  std::shared_ptr<const std::atomic<bool>> lost() const { return lost_; }

 private:
  // The thread that takes the lease breaks and makes the copies.
  class Copier {
   public:
    // Null when no thread could be started (logs are then read into private copies).
    static Copier* instance() {
      static Copier copier;
      return copier.tid_ > 0 ? &copier : nullptr;
    }
    pid_t tid() const { return tid_; }
    int signal() const { return signal_; }

    void add(LeasedLogMap* map) {
      const std::lock_guard lock(mutex_);
      maps_[map->fd_] = map;
    }
    void remove(LeasedLogMap* map) {
      std::unique_lock lock(mutex_);
      idle_.wait(lock, [&] { return copying_ != map; });
      if (const auto it = maps_.find(map->fd_); it != maps_.end() && it->second == map) maps_.erase(it);
    }
    // Asks the thread to look at the lease of `fd` (-1: to stop).
    void wake(int fd) {
      sigval value{};
      value.sival_int = fd;
      ::pthread_sigqueue(thread_.native_handle(), signal_, value);
    }

    ~Copier() {
      if (!thread_.joinable()) return;
      stopping_.store(true);
      wake(-1);
      thread_.join();
    }

   private:
    Copier() {
      leaseHooks();  // made before, so gone after, this thread
      sigset_t set, old;
      sigemptyset(&set);
      sigaddset(&set, signal_);
      // The thread starts with the signal blocked, and keeps it so: it only ever waits for it.
      pthread_sigmask(SIG_BLOCK, &set, &old);
      std::promise<pid_t> started;
      std::future<pid_t> tid = started.get_future();
      try {
        thread_ = std::thread([this, set, &started] {
          started.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
          run(set);
        });
        tid_ = tid.get();
      } catch (...) {
        qWarning("test logs: no copier thread; logs are read into private copies");
      }
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    void run(sigset_t set) {
      const auto breakTime = leaseBreakTime();
      while (!stopping_.load()) {
        siginfo_t info{};
        const timespec wait{1, 0};
        if (::sigtimedwait(&set, &info, &wait) < 0) continue;  // EAGAIN, EINTR
        const int fd = info.si_code == SI_QUEUE ? info.si_value.sival_int : info.si_fd;
        // Kept well inside the kernel's wait, so that no page of the file is cut under a reader.
        copyAndRelease(fd, std::chrono::steady_clock::now() + breakTime * 2 / 3);
      }
    }

    void copyAndRelease(int fd, std::chrono::steady_clock::time_point deadline) {
      LeasedLogMap* map = nullptr;
      {
        const std::lock_guard lock(mutex_);
        const auto it = maps_.find(fd);
        if (it == maps_.end() || it->second->released_) return;  // gone, or copied already
        map = copying_ = it->second;
      }
      bool refuse = false;
      {
        const std::lock_guard lock(leaseHooks().lock);
        if (leaseHooks().observer) leaseHooks().observer();
        refuse = leaseHooks().refuseMemoryFile;
      }
      int why = 0;
      const bool copied = copyToMemory(*map, deadline, refuse, why);
      if (!copied) {
        // Marked before the pages go: whoever meets an empty page sees the mark after it.
        map->lost_->store(true, std::memory_order_release);
        // Empty pages cost no memory; the file's pages must go before the writer may cut them.
        const bool given = ::mmap(map->at_, map->size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                                  -1, 0) != MAP_FAILED;
        qWarning(
            "test logs: a log that another program changes could not be copied (%s); its open test must be "
            "opened again%s",
            std::strerror(why), given ? "" : " (its pages could not be given up)");
      }
      ::fcntl(map->fd_, F_SETLEASE, F_UNLCK);
      {
        const std::lock_guard lock(mutex_);
        map->released_ = true;
        copying_ = nullptr;
      }
      idle_.notify_all();
      if (!copied) {
        const std::lock_guard lock(leaseHooks().lock);
        for (const auto& [id, listener] : leaseHooks().lostListeners) listener();
      }
    }

    // The bytes, read from the file, in a memory file of their own mapped at the map's place; false
    // (with the reason) when that cannot be done before the deadline.
    static bool copyToMemory(const LeasedLogMap& map, std::chrono::steady_clock::time_point deadline,
                             bool refuse, int& why) {
      const int memory =
          refuse ? (errno = EMFILE, -1)
                 : static_cast<int>(::syscall(SYS_memfd_create, "test-log", 1u /* MFD_CLOEXEC */));
      if (memory < 0) {
        why = errno;
        return false;
      }
      // Reserved first: a memory file short of memory would fault the copy's writes instead.
      const bool reserved = ::ftruncate(memory, static_cast<off_t>(map.size_)) == 0 &&
                            ::fallocate(memory, 0, 0, static_cast<off_t>(map.size_)) == 0;
      void* copy =
          reserved ? ::mmap(nullptr, map.size_, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0) : MAP_FAILED;
      why = errno;
      ::close(memory);
      if (copy == MAP_FAILED) return false;
      // Read from the file, not from its mapping: a file cut meanwhile gives a short read, never a fault.
      auto* to = static_cast<char*>(copy);
      constexpr std::size_t kStep = std::size_t{8} << 20;
      for (std::size_t done = 0; done < map.size_;) {
        if (std::chrono::steady_clock::now() > deadline) {
          why = ETIMEDOUT;
          ::munmap(copy, map.size_);
          return false;
        }
        const ssize_t n =
            ::pread(map.fd_, to + done, std::min(kStep, map.size_ - done), static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          why = n < 0 ? errno : ENODATA;
          ::munmap(copy, map.size_);
          return false;
        }
        done += static_cast<std::size_t>(n);
      }
      ::mprotect(copy, map.size_, PROT_READ);
      if (::mremap(copy, map.size_, map.size_, MREMAP_MAYMOVE | MREMAP_FIXED, map.at_) != MAP_FAILED)
        return true;
      why = errno;
      ::munmap(copy, map.size_);
      return false;
    }

    std::thread thread_;
    pid_t tid_ = 0;
    // A real-time signal: it carries the file's descriptor. Only ever directed at this thread, which
    // blocks it, so no other part of the program sees it and no handler of theirs is touched.
    const int signal_ = SIGRTMIN + 6;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<int, LeasedLogMap*> maps_;  // by the lease's descriptor
    LeasedLogMap* copying_ = nullptr;
  };

  LeasedLogMap(Copier& copier, int fd, void* at, std::size_t size)
      : copier_(copier), fd_(fd), at_(at), size_(size) {}

  Copier& copier_;
  int fd_;
  void* at_;
  std::size_t size_;
  std::shared_ptr<std::atomic<bool>> lost_ = std::make_shared<std::atomic<bool>>(false);
  bool released_ = false;  // under the copier's lock
};
#else
class LeasedLogMap {
 public:
  static std::shared_ptr<LeasedLogMap> take(int) { return nullptr; }
  const void* at() const { return nullptr; }
  std::size_t size() const { return 0; }
  std::shared_ptr<const std::atomic<bool>> lost() const { return nullptr; }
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
  const std::lock_guard lock(leaseHooks().lock);
  leaseHooks().observer = std::move(observer);
#else
  (void)observer;
#endif
}

void KavelTestDecoder::setLeaseMemoryFileRefused(bool refused) {
#ifdef __linux__
  const std::lock_guard lock(leaseHooks().lock);
  leaseHooks().refuseMemoryFile = refused;
#else
  (void)refused;
#endif
}

std::uint64_t KavelTestDecoder::addRecordsLostListener(std::function<void()> listener) {
#ifdef __linux__
  const std::lock_guard lock(leaseHooks().lock);
  const std::uint64_t id = leaseHooks().nextListener++;
  leaseHooks().lostListeners.emplace(id, std::move(listener));
  return id;
#else
  (void)listener;
  return 0;
#endif
}

void KavelTestDecoder::removeRecordsLostListener(std::uint64_t id) {
#ifdef __linux__
  const std::lock_guard lock(leaseHooks().lock);
  leaseHooks().lostListeners.erase(id);
#else
  (void)id;
#endif
}

KavelTestModel KavelTestDecoder::processRawData(std::span<const std::uint8_t> log, const QString& folder,
                                                Context* context) {
  return decode(log, folder, context, nullptr, false, nullptr);
}

KavelTestModel KavelTestDecoder::decode(std::span<const std::uint8_t> log, const QString& folder,
                                        Context* context, std::shared_ptr<const void> owner, bool fileMapped,
                                        std::shared_ptr<const std::atomic<bool>> lost) {
  if (log.size() <= static_cast<std::size_t>(KavelTestAdapter::kHeaderSize)) return KavelTestModel{};
  KavelTestModel test;
  test.path = folder;
  KavelTestAdapter::decodeLog(log, test, std::move(owner), fileMapped, std::move(lost));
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
    auto lost = leased->lost();
    KavelTestModel test = decode(log, folder, context, std::move(leased), true, lost);
    // Results computed from bytes that went while they were read are no results.
    if (test.recordsLost())
      fileFailure(QStringLiteral("the test log changed on disk while it was decoded"), path);
    return test;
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
  return decode(log, folder, context, std::move(block), false, nullptr);
}
