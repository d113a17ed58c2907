#pragma once

#include "local_cloud/document_values.h"
#include "local_cloud/local_cloud_config.h"

#include <QString>

#include <memory>

class QObject;
class QThread;

namespace quorvel::local_cloud {

class LocalCloudServer;

// Runs a back end in a thread of its own, so that a nested event loop on the caller's side cannot stall it.
class LocalCloudHost {
 public:
  explicit LocalCloudHost(LocalCloudConfig config);
  ~LocalCloudHost();  // stops the thread
  LocalCloudHost(const LocalCloudHost&) = delete;
  LocalCloudHost& operator=(const LocalCloudHost&) = delete;

  // Starts the thread and binds a free loopback port; returns the port, 0 on failure. Blocks until bound.
  quint16 start();
  quint16 port() const { return port_; }
  QString baseUrl() const;
  QString errorString() const { return error_; }
  // What the program that runs this host sends in LocalCloudBackend::kCallerHeader (see there).
  QString programKey() const { return programKey_; }
  // Writes a catalogue document inside the server's thread; blocks until written.
  bool seedDocument(const QString& collection, const QString& id, const Json& fields);

 private:
  LocalCloudConfig config_;
  std::unique_ptr<QThread> thread_;
  QObject* anchor_ = nullptr;           // lives in thread_, runs the set-up
  LocalCloudServer* server_ = nullptr;  // lives in thread_, deleted there
  quint16 port_ = 0;
  QString error_;
  QString programKey_;
};

}  // namespace quorvel::local_cloud
