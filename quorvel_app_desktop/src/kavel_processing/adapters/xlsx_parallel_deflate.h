#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "kavel_processing/adapters/xlsx_exact_numbers.h"

// The sheets' deflate streams, made in independent pieces on the fan-out and written in order.
namespace xlsx_parallel_deflate {

// One piece of a sheet's deflate stream: the text deflated into memory, ended on a byte (a sync
// flush) so that the next piece's blocks follow it, or with the stream's end when it is the last.
class PieceDeflater final : public xlsx_exact_numbers::SheetSink {
 public:
  explicit PieceDeflater(int level);
  ~PieceDeflater() override;
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  // Starts the next piece; its bytes go to `packed`, which is emptied.
  void begin(std::string& packed);
  void append(const char* data, std::size_t size) override;
  // False when zlib failed.
  bool end(bool last);
  uLong crc() const { return crc_; }
  std::uint64_t size() const { return size_; }

 private:
  void run(const char* data, std::size_t size, int flush);

  z_stream z_{};
  std::string* packed_ = nullptr;
  uLong crc_ = crc32(0L, Z_NULL, 0);
  std::uint64_t size_ = 0;
  bool ok_ = false;
};

// The pieces of every sheet, made on the fan-out's threads in order of need and handed in order to
// the one that writes them, the calling thread. At most `window` pieces are ahead of the one being
// written, so the memory held is a few pieces whatever the sheet's length.
class PieceMill {
 public:
  struct Job {
    std::size_t sheet, piece;
    bool last;  // the sheet's last piece
  };
  struct Piece {
    std::string packed;
    uLong crc = 0;
    std::uint64_t size = 0;
    bool ok = false;
  };
  using Produce = std::function<bool(std::size_t, std::size_t, xlsx_exact_numbers::SheetSink&)>;

  PieceMill(std::vector<Job> jobs, const Produce& produce, const xlsx_exact_numbers::DeflateOptions& options);
  PieceMill(const PieceMill&) = delete;
  PieceMill& operator=(const PieceMill&) = delete;

  // Runs `write` on the calling thread while the pieces are made on the fan-out (the caller among its
  // threads, and so on one thread too); returns what `write` returned once every thread has stopped.
  // Then throws what `write` threw, else the first exception of `produce`.
  bool run(const std::function<bool()>& write);

  // For `write`: piece `k` once made (made here when no thread has taken it yet); null when the mill
  // stopped (a failure or an exception) before it.
  Piece* take(std::size_t k);
  // Piece `k` is written: its memory goes and a thread may start a later one.
  void release(std::size_t k);

 private:
  // A fan-out thread's part: makes the next pieces while they are within the window.
  void work();
  void make(std::size_t k, PieceDeflater& deflater);
  void stop();

  const std::vector<Job> jobs_;
  const Produce& produce_;
  const int level_;
  int width_ = 1;
  std::vector<Piece> pieces_;
  std::vector<bool> ready_ = std::vector<bool>(jobs_.size(), false);
  std::size_t window_ = 2;
  std::mutex mutex_;
  std::condition_variable made_, room_;
  std::size_t next_ = 0;
  std::size_t written_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::optional<PieceDeflater> writerDeflater_;  // the writer's own, for the pieces it makes itself
};

}  // namespace xlsx_parallel_deflate
