#pragma once

#include <stdexcept>
#include <string>

// The thrown kinds that ZorpException::handle tells apart. Program faults ("errors") derive from
// zorp::Error; failures of the outside world ("exceptions") derive from zorp::Exception. Standard library
// kinds are classified too (std::out_of_range as an index error, std::invalid_argument as an argument
// error, std::bad_cast as a type error, std::bad_alloc as out of memory, ...).
namespace zorp {

// Program faults.
class Error : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
// A failed cast or type check, also a JSON value of the wrong type or a missing required value.
class TypeError : public Error {
 public:
  using Error::Error;
};
class ArgumentError : public Error {
 public:
  using Error::Error;
};
// A value outside its range.
class RangeError : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
};
// An index outside a list's bounds.
class IndexError : public RangeError {
 public:
  using RangeError::RangeError;
};
class NoSuchMethodError : public Error {
 public:
  using Error::Error;
};
class UnsupportedError : public Error {
 public:
  using Error::Error;
};
class UnimplementedError : public UnsupportedError {
 public:
  using UnsupportedError::UnsupportedError;
};
class StateError : public Error {
 public:
  using Error::Error;
};
class ConcurrentModificationError : public Error {
 public:
  using Error::Error;
};
class StackOverflowError : public Error {
 public:
  using Error::Error;
};

// Failures of the outside world.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// An awaited operation exceeded its time limit.
class TimeoutException : public Exception {
 public:
  using Exception::Exception;
};
// Any input/output failure.
class IoException : public Exception {
 public:
  using Exception::Exception;
};
// A file or folder operation failed, including a path that does not exist. `osError` is the
// system's error number (errno) where it is known, 0 otherwise; it tells the user why.
class FileSystemException : public IoException {
 public:
  FileSystemException(const std::string& message, std::string path = {}, int osError = 0)
      : IoException(path.empty() ? message : message + ", path = '" + path + "'"),
        path_(std::move(path)),
        osError_(osError) {}
  const std::string& path() const { return path_; }
  int osError() const { return osError_; }

 private:
  std::string path_;
  int osError_ = 0;
};
// A socket failure, also an HTTP client's socket failure.
class SocketException : public IoException {
 public:
  using IoException::IoException;
};

// A failure of a cloud service client, carrying the service's error code string.
class FirebaseException : public Exception {
 public:
  FirebaseException(std::string code, const std::string& message, std::string plugin = "cloud")
      : Exception("[" + plugin + "/" + code + "] " + message),
        code_(std::move(code)),
        plugin_(std::move(plugin)) {}
  const std::string& code() const { return code_; }
  const std::string& plugin() const { return plugin_; }

 private:
  std::string code_;
  std::string plugin_;
};
// A failure of the identity service.
class FirebaseAuthException : public FirebaseException {
 public:
  FirebaseAuthException(std::string code, const std::string& message)
      : FirebaseException(std::move(code), message, "auth") {}
};

// An identity call that a proxy between the program and the service failed. Handled as a network failure
// whose text names the proxy (host:port) and what it answered, or how long it was waited for.
class ProxyException : public FirebaseAuthException {
 public:
  // gateway: it could not reach the service (502, 504); silent: it took the connection and never answered.
  enum class Kind { credentials, refused, closed, unreachable, gateway, silent };
  ProxyException(Kind kind, std::string proxy, int status, const std::string& message, int waitedMs = 0)
      : FirebaseAuthException("network-request-failed", message),
        kind_(kind),
        proxy_(std::move(proxy)),
        status_(status),
        waitedMs_(waitedMs) {}
  Kind kind() const { return kind_; }
  const std::string& proxy() const { return proxy_; }
  int status() const { return status_; }      // 0 when it gave no answer
  int waitedMs() const { return waitedMs_; }  // how long a silent one was waited for

 private:
  Kind kind_;
  std::string proxy_;
  int status_;
  int waitedMs_;
};

// A failed gRPC call of the document database's client; code is the gRPC status code.
class GrpcError : public std::runtime_error {
 public:
  GrpcError(int code, const std::string& message)
      : std::runtime_error("gRPC Error (code: " + std::to_string(code) + ", codeName: " + codeName(code) +
                           ", message: " + message + ")"),
        code_(code),
        message_(message) {}
  int code() const { return code_; }
  // The service's own words, without the code around them.
  const std::string& message() const { return message_; }
  static std::string codeName(int code);

 private:
  int code_;
  std::string message_;
};

}  // namespace zorp
