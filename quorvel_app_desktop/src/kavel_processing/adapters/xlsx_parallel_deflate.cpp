#include "kavel_processing/adapters/xlsx_parallel_deflate.h"

#include <algorithm>
#include <thread>

#include "quorvel_async/fan_out.h"

namespace xlsx_parallel_deflate {

PieceDeflater::PieceDeflater(int level) {
  ok_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

PieceDeflater::~PieceDeflater() { deflateEnd(&z_); }

void PieceDeflater::begin(std::string& packed) {
  if (ok_) ok_ = deflateReset(&z_) == Z_OK;
  packed_ = &packed;
  packed.clear();
  crc_ = crc32(0L, Z_NULL, 0);
  size_ = 0;
}

void PieceDeflater::append(const char* data, std::size_t size) {
  crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size);
  size_ += size;
  run(data, size, Z_NO_FLUSH);
}

bool PieceDeflater::end(bool last) {
  run(nullptr, 0, last ? Z_FINISH : Z_SYNC_FLUSH);
  return ok_;
}

void PieceDeflater::run(const char* data, std::size_t size, int flush) {
  if (!ok_) return;
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z_.avail_in = static_cast<uInt>(size);  // the writers append at most a few hundred KiB at once
  int rc = Z_OK;
  do {
    std::string& out = *packed_;
    const std::size_t used = out.size();
    // Text of this kind deflates to well under a quarter at every level.
    const std::size_t room = std::max<std::size_t>(1 << 16, size / 4 + 64);
    out.resize(used + room);
    z_.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z_.avail_out = static_cast<uInt>(room);
    rc = deflate(&z_, flush);
    // Cut back to what was written (erase never grows the text).
    out.erase(used + (room - std::min<std::size_t>(room, z_.avail_out)));
    if (rc == Z_STREAM_ERROR) {
      ok_ = false;
      return;
    }
  } while (z_.avail_in != 0 || z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

PieceMill::PieceMill(std::vector<Job> jobs, const Produce& produce,
                     const xlsx_exact_numbers::DeflateOptions& options)
    : jobs_(std::move(jobs)), produce_(produce), level_(options.level), pieces_(jobs_.size()) {
  width_ = std::max(1, std::min<int>(options.threads > 0 ? options.threads : quorvel::usableProcessors(),
                                     static_cast<int>(jobs_.size())));
  window_ = 2 * static_cast<std::size_t>(width_);
}

bool PieceMill::run(const std::function<bool()>& write) {
  const std::thread::id caller = std::this_thread::get_id();
  bool wrote = false;  // the caller's alone
  bool ok = false;
  std::exception_ptr writeError;
  const auto writeHere = [&] {
    wrote = true;
    try {
      ok = write();
    } catch (...) {
      writeError = std::current_exception();
    }
    // Written or given up: the other threads leave.
    stop();
  };
  quorvel::fanOut(
      static_cast<std::size_t>(width_),
      [&](std::size_t) {
        if (std::this_thread::get_id() == caller && !wrote)
          writeHere();
        else
          work();
      },
      width_);
  // The other threads took every part before the caller had one: with no writer they stopped only once
  // every piece was taken, so all are made, and written now.
  if (!wrote) writeHere();
  if (writeError) std::rethrow_exception(writeError);
  if (error_) std::rethrow_exception(error_);
  return ok;
}

PieceMill::Piece* PieceMill::take(std::size_t k) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return nullptr;
    if (ready_[k]) return &pieces_[k];
    // While its piece is being made the writer makes the next one itself (on one thread, every piece),
    // within the window as the others.
    if (next_ < jobs_.size() && next_ < written_ + window_) {
      const std::size_t j = next_++;
      lock.unlock();
      if (!writerDeflater_) writerDeflater_.emplace(level_);
      make(j, *writerDeflater_);
      lock.lock();
      continue;
    }
    made_.wait(lock);
  }
}

void PieceMill::release(std::size_t k) {
  {
    std::lock_guard lock(mutex_);
    std::string().swap(pieces_[k].packed);
    written_ = k + 1;
  }
  room_.notify_all();
}

void PieceMill::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  made_.notify_all();
}

void PieceMill::work() {
  std::optional<PieceDeflater> deflater;
  for (;;) {
    std::size_t k = 0;
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return stopping_ || next_ >= jobs_.size() || next_ < written_ + window_; });
      if (stopping_ || next_ >= jobs_.size()) return;
      k = next_++;
    }
    if (!deflater) deflater.emplace(level_);
    make(k, *deflater);
  }
}

void PieceMill::make(std::size_t k, PieceDeflater& deflater) {
  Piece piece;
  bool thrown = false;
  const Job& job = jobs_[k];
  try {
    deflater.begin(piece.packed);
    piece.ok = produce_(job.sheet, job.piece, deflater) && deflater.end(job.last);
    piece.crc = deflater.crc();
    piece.size = deflater.size();
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::current_exception();
    stopping_ = true;
    thrown = true;
  }
  bool failed = false;
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      // A failed piece fails the workbook: no later one is needed.
      failed = !piece.ok;
      stopping_ = failed;
      pieces_[k] = std::move(piece);
      ready_[k] = true;
    }
  }
  made_.notify_all();
  // Stopped by a failure or an exception: the threads waiting for room leave too.
  if (failed || thrown) room_.notify_all();
}

}  // namespace xlsx_parallel_deflate
