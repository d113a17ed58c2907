#include "cloud/http_reply_parser.h"

#include <algorithm>
#include <cstring>

namespace quorvel::cloud {

namespace {

// The characters of a header's name (RFC 9110's token).
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// The comma-separated elements of a header's values, trimmed and lower-cased, empty ones left out.
QList<QByteArray> listElements(const QList<QByteArray>& values) {
  QList<QByteArray> out;
  for (const QByteArray& value : values) {
    for (const QByteArray& element : value.split(',')) {
      const QByteArray trimmed = element.trimmed().toLower();
      if (!trimmed.isEmpty()) out.push_back(trimmed);
    }
  }
  return out;
}

bool isDigits(const QByteArray& text) {
  return !text.isEmpty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

QString malformedHead() { return QStringLiteral("The reply's head is malformed"); }
QString malformedChunk() { return QStringLiteral("The reply's chunked body is malformed"); }

}  // namespace

HttpReplyParser::HttpReplyParser(qint64 maxBodyBytes, bool headRequest, qsizetype maxHeadBytes)
    : maxBodyBytes_(maxBodyBytes), headRequest_(headRequest), maxHeadBytes_(maxHeadBytes) {}

qsizetype HttpReplyParser::feed(const char* data, qsizetype size) {
  if (size > 0 && !finished()) started_ = true;
  qsizetype used = 0;
  while (used < size && !finished()) {
    const char* at = data + used;
    const qsizetype left = size - used;
    if (state_ == State::head) {
      used += feedHead(at, left);
    } else if (framing_ == Framing::chunked) {
      used += feedChunked(at, left);
    } else if (framing_ == Framing::length) {
      used += feedLength(at, left);
    } else {
      if (!appendBody(at, left)) break;
      used = size;
    }
  }
  return used;
}

void HttpReplyParser::endOfInput() {
  if (finished()) return;
  if (state_ == State::body && framing_ == Framing::untilClose) {
    state_ = State::done;
    return;
  }
  fail(QStringLiteral("The connection closed before the reply was whole"));
}

qsizetype HttpReplyParser::feedHead(const char* data, qsizetype size) {
  for (qsizetype i = 0; i < size; ++i) {
    const char c = data[i];
    head_.append(c);
    if (headBytes_ + head_.size() > maxHeadBytes_) {
      fail(QStringLiteral("The reply's head is larger than %1 bytes").arg(maxHeadBytes_));
      return i + 1;
    }
    if (c == '\n' && (head_.endsWith("\n\n") || head_.endsWith("\n\r\n"))) {
      takeHead();
      return i + 1;
    }
  }
  return size;
}

void HttpReplyParser::takeHead() {
  headBytes_ += head_.size();
  QList<QByteArray> lines = head_.split('\n');
  head_.clear();
  lines.removeLast();  // what follows the last line's end: nothing
  // Every line ends in CR LF and holds no other CR and no NUL: a bare CR or LF would be read as a line's end
  // by one party and not by another (a header of the sender's choice), a NUL cuts a text short.
  for (QByteArray& line : lines) {
    if (!line.endsWith('\r')) {
      fail(malformedHead());
      return;
    }
    line.chop(1);
    if (line.contains('\r') || line.contains('\0')) {
      fail(malformedHead());
      return;
    }
  }
  // The status line: HTTP/1.x, three digits, then a reason that may be empty.
  const QByteArray& statusLine = lines.value(0);
  if (statusLine.size() < 12 || !statusLine.startsWith("HTTP/1.") ||
      (statusLine[7] != '0' && statusLine[7] != '1') || statusLine[8] != ' ' ||
      !isDigits(statusLine.mid(9, 3)) || (statusLine.size() > 12 && statusLine[12] != ' ')) {
    fail(malformedHead());
    return;
  }
  const bool http11 = statusLine[7] == '1';
  const int status = statusLine.mid(9, 3).toInt();
  if (status < 100) {
    fail(malformedHead());
    return;
  }
  QList<QPair<QByteArray, QByteArray>> headers;
  QList<QByteArray> transferEncodings;
  QList<QByteArray> lengths;
  QList<QByteArray> connections;
  QList<QByteArray> contentEncodings;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    if (line.isEmpty()) continue;  // the head's end
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = line.left(colon);
    // A folded line (one starting with white space) or a name that is no token is refused, not guessed at.
    if (colon <= 0 || !std::all_of(name.begin(), name.end(), isTokenChar)) {
      fail(malformedHead());
      return;
    }
    const QByteArray value = line.mid(colon + 1).trimmed();
    const QByteArray key = name.toLower();
    if (key == "transfer-encoding") transferEncodings.push_back(value);
    if (key == "content-length") lengths.push_back(value);
    if (key == "connection") connections.push_back(value);
    if (key == "content-encoding") contentEncodings.push_back(value);
    headers.push_back({name, value});
  }
  if (status < 200) {
    // An interim reply: the real one follows. A protocol switch was never asked for.
    if (status == 101) fail(malformedHead());
    return;
  }
  status_ = status;
  headers_ = std::move(headers);
  const bool close = listElements(connections).contains("close");
  startBody(listElements(transferEncodings), lengths, close, http11, listElements(contentEncodings));
}

void HttpReplyParser::startBody(const QList<QByteArray>& transferEncodings, const QList<QByteArray>& lengths,
                                bool connectionClose, bool http11,
                                const QList<QByteArray>& contentEncodings) {
  state_ = State::body;
  reusable_ = http11 && !connectionClose;
  if (headRequest_ || status_ == 204 || status_ == 304) {
    framing_ = Framing::none;
    state_ = State::done;
    // Here the reply's end is known only from its status or the request: a server that sends a body all
    // the same would have it read as the next request's reply, so the connection carries no other.
    reusable_ = false;
    return;
  }
  // Nothing was asked but the identity coding: a body that would have to be decoded is no answer (and a
  // small one may stand for a huge one).
  for (const QByteArray& coding : contentEncodings) {
    if (coding != "identity") {
      fail(QStringLiteral("The reply's body is encoded (%1), which was not asked for")
               .arg(QString::fromLatin1(coding.left(64))));
      return;
    }
  }
  if (!transferEncodings.isEmpty()) {
    if (transferEncodings != QList<QByteArray>{"chunked"}) {
      fail(QStringLiteral("The reply's transfer coding (%1) is not supported")
               .arg(QString::fromLatin1(transferEncodings.join(", ").left(64))));
      return;
    }
    framing_ = Framing::chunked;
    // A length beside the chunked coding is ignored, and the connection is not trusted with another request.
    if (!lengths.isEmpty()) reusable_ = false;
    return;
  }
  if (!lengths.isEmpty()) {
    QByteArray length;
    for (const QByteArray& value : lengths) {
      for (const QByteArray& element : value.split(',')) {
        const QByteArray trimmed = element.trimmed();
        // Every copy must say the same; more than 18 digits would not fit the count.
        if (!isDigits(trimmed) || trimmed.size() > 18 || (!length.isEmpty() && trimmed != length)) {
          fail(malformedHead());
          return;
        }
        length = trimmed;
      }
    }
    left_ = length.toLongLong();
    if (left_ > maxBodyBytes_) {
      fail(tooLarge(maxBodyBytes_));
      return;
    }
    framing_ = Framing::length;
    if (left_ == 0) {
      state_ = State::done;
      return;
    }
    body_.reserve(left_);
    return;
  }
  framing_ = Framing::untilClose;
  reusable_ = false;
}

qsizetype HttpReplyParser::feedLength(const char* data, qsizetype size) {
  const qsizetype n = static_cast<qsizetype>(std::min<qint64>(left_, size));
  if (!appendBody(data, n)) return n;
  left_ -= n;
  if (left_ == 0) state_ = State::done;
  return n;
}

qsizetype HttpReplyParser::feedChunked(const char* data, qsizetype size) {
  qsizetype used = 0;
  switch (chunkStep_) {
    case ChunkStep::size: {
      if (!takeLine(data, size, used, kMaxChunkLineBytes, "chunk")) return used;
      // At most 15 hex digits: a 16th is refused before it is multiplied in, as it could overflow the count.
      constexpr qsizetype kMaxChunkDigits = 15;
      qsizetype digits = 0;
      qint64 chunk = 0;
      while (digits < line_.size() && hexValue(line_[digits]) >= 0) {
        if (digits == kMaxChunkDigits) {
          ++digits;
          break;
        }
        chunk = chunk * 16 + hexValue(line_[digits]);
        ++digits;
      }
      // After the size only white space or an extension (ignored) may follow.
      const char next = digits < line_.size() ? line_[digits] : ';';
      line_.clear();
      if (digits == 0 || digits > kMaxChunkDigits || (next != ';' && next != ' ' && next != '\t')) {
        fail(malformedChunk());
        return used;
      }
      if (chunk == 0) {
        chunkStep_ = ChunkStep::trailers;
      } else if (body_.size() + chunk > maxBodyBytes_) {
        fail(tooLarge(maxBodyBytes_));
      } else {
        left_ = chunk;
        chunkStep_ = ChunkStep::data;
      }
      return used;
    }
    case ChunkStep::data: {
      const qsizetype n = static_cast<qsizetype>(std::min<qint64>(left_, size));
      if (!appendBody(data, n)) return n;
      left_ -= n;
      if (left_ == 0) chunkStep_ = ChunkStep::dataEnd;
      return n;
    }
    case ChunkStep::dataEnd: {
      if (!takeLine(data, size, used, 1, "chunk")) return used;
      if (!line_.isEmpty()) fail(malformedChunk());
      line_.clear();
      chunkStep_ = ChunkStep::size;
      return used;
    }
    case ChunkStep::trailers: {
      const bool whole = takeLine(data, size, used, maxHeadBytes_, "trailer");
      trailerBytes_ += used;
      if (trailerBytes_ > maxHeadBytes_) {
        fail(QStringLiteral("The reply's trailers are larger than %1 bytes").arg(maxHeadBytes_));
        return used;
      }
      if (!whole) return used;
      // The trailers say nothing this client reads; the empty line ends the reply.
      if (line_.isEmpty()) state_ = State::done;
      line_.clear();
      return used;
    }
  }
  return size;
}

bool HttpReplyParser::takeLine(const char* data, qsizetype size, qsizetype& used, qsizetype limit,
                               const char* what) {
  const char* end = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(size)));
  const qsizetype take = end ? end - data : size;
  used = end ? take + 1 : size;
  line_.append(data, take);
  const bool chunkLine = qstrcmp(what, "chunk") == 0;
  const auto tooLong = [&] {
    fail(chunkLine ? malformedChunk()
                   : QStringLiteral("The reply's trailers are larger than %1 bytes").arg(limit));
    return false;
  };
  // Until its LF has come, the line may hold its CR besides the limit.
  if (!end) return line_.size() > limit + 1 ? tooLong() : false;
  // As in the head: CR LF ends the line, and no other CR nor a NUL is in it.
  if (!line_.endsWith('\r') || line_.count('\r') != 1 || line_.contains('\0')) {
    fail(chunkLine ? malformedChunk() : malformedHead());
    return false;
  }
  line_.chop(1);
  return line_.size() > limit ? tooLong() : true;
}

bool HttpReplyParser::appendBody(const char* data, qsizetype size) {
  if (body_.size() + size > maxBodyBytes_) {
    fail(tooLarge(maxBodyBytes_));
    return false;
  }
  body_.append(data, size);
  return true;
}

void HttpReplyParser::fail(QString error) {
  state_ = State::failed;
  error_ = std::move(error);
  body_ = {};
  headers_.clear();
  line_.clear();
  head_.clear();
}

QString HttpReplyParser::tooLarge(qint64 maxBodyBytes) {
  return QStringLiteral("The reply is larger than %1 bytes").arg(maxBodyBytes);
}

}  // namespace quorvel::cloud
