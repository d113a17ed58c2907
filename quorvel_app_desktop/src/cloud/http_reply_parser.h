#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace quorvel::cloud {

// Reads one HTTP/1.1 reply from the bytes of a connection as they come, within bounds: the heads (interim
// ones included) and the trailers each within maxHeadBytes, the body within maxBodyBytes. Anything it cannot
// take as a plain reply (a malformed head or chunk, a body it would have to decode, a body past the cap, a
// reply cut off) fails it with a text for the transport error; it then takes no more bytes.
class HttpReplyParser {
 public:
  static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
  static constexpr qsizetype kMaxChunkLineBytes = 4096;

  enum class State { head, body, done, failed };

  // headRequest: the reply to a HEAD request, which has no body whatever its head says.
  HttpReplyParser(qint64 maxBodyBytes, bool headRequest, qsizetype maxHeadBytes = kMaxHeadBytes);

  // Takes in the next bytes; returns how many it used: all of them, unless the reply ended or failed
  // before their end.
  qsizetype feed(const char* data, qsizetype size);
  // The peer closed the connection: the end of a body that runs until then, a cut-off reply otherwise.
  void endOfInput();

  State state() const { return state_; }
  bool finished() const { return state_ == State::done || state_ == State::failed; }
  // Some byte of a reply came (the connection was alive when the request went).
  bool started() const { return started_; }
  const QString& error() const { return error_; }

  int status() const { return status_; }
  const QList<QPair<QByteArray, QByteArray>>& headers() const { return headers_; }
  QByteArray takeBody() { return std::move(body_); }
  // The connection may carry the next request: the reply was read whole, its end was framed by a length or
  // chunks (not the connection's close, its status or a HEAD request) and the peer did not ask to close.
  bool reusable() const { return state_ == State::done && reusable_; }

  // The transport error of a body past `maxBodyBytes`, for replies that come by other ways as well.
  static QString tooLarge(qint64 maxBodyBytes);

 private:
  enum class Framing { none, length, chunked, untilClose };
  enum class ChunkStep { size, data, dataEnd, trailers };

  qsizetype feedHead(const char* data, qsizetype size);
  qsizetype feedChunked(const char* data, qsizetype size);
  qsizetype feedLength(const char* data, qsizetype size);
  void takeHead();
  void startBody(const QList<QByteArray>& transferEncodings, const QList<QByteArray>& lengths,
                 bool connectionClose, bool http11, const QList<QByteArray>& contentEncodings);
  bool appendBody(const char* data, qsizetype size);
  // Takes bytes up to and including a line's end into line_; false while the line is still open.
  bool takeLine(const char* data, qsizetype size, qsizetype& used, qsizetype limit, const char* what);
  void fail(QString error);

  qint64 maxBodyBytes_;
  bool headRequest_;
  qsizetype maxHeadBytes_;
  State state_ = State::head;
  bool started_ = false;
  QString error_;

  QByteArray head_;          // the head being read
  qsizetype headBytes_ = 0;  // of every head so far, the interim ones included
  int status_ = 0;
  QList<QPair<QByteArray, QByteArray>> headers_;

  Framing framing_ = Framing::none;
  bool reusable_ = false;
  qint64 left_ = 0;  // of the declared length or of the current chunk
  ChunkStep chunkStep_ = ChunkStep::size;
  QByteArray line_;
  qsizetype trailerBytes_ = 0;
  QByteArray body_;
};

}  // namespace quorvel::cloud
