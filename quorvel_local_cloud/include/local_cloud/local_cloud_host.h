#pragma once

#include "local_cloud/http_exchange.h"
#include "local_cloud/local_cloud_config.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel {
class BackgroundWorker;
}

namespace quorvel::local_cloud {

class LocalCloudBackend;
class PageListener;

// Runs a back end in a thread of its own for the program that embeds it, so that a nested event loop on the
// caller's side cannot stall it. The program's calls reach it as values (call()), through no socket: the
// host listens on no port, except for a stand-in provider page while one is open (openPage()). Each page
// listens in a thread of its own, so that what comes to its port (a storm of connections) costs that
// thread alone: only the page's requests with its key reach the back end's thread, as values.
class LocalCloudHost {
 public:
  enum class Page { google, apple };

  struct OpenPage;

  // A stand-in provider page served on a loopback port, for a browser, for as long as this is held.
  class PageDoor {
   public:
    ~PageDoor();  // closes the port; what the page's callers did there goes with it
    PageDoor(const PageDoor&) = delete;
    PageDoor& operator=(const PageDoor&) = delete;
    // The page with its key, as the browser is to open it.
    const QUrl& address() const { return address_; }
    quint16 port() const { return quint16(address_.port()); }

   private:
    friend class LocalCloudHost;
    PageDoor() = default;
    LocalCloudHost* host_ = nullptr;
    std::weak_ptr<void> hostAlive_;
    std::shared_ptr<OpenPage> page_;
    QUrl address_;
  };

  explicit LocalCloudHost(LocalCloudConfig config);
  ~LocalCloudHost();  // stops the thread; calls not yet answered by then are answered first
  LocalCloudHost(const LocalCloudHost&) = delete;
  LocalCloudHost& operator=(const LocalCloudHost&) = delete;

  // Starts the thread and opens the back end in it; false on failure (errorString says why). Blocks until
  // open.
  bool start();
  bool isRunning() const { return backend_ != nullptr; }
  // The name the program's clients give this back end. It names no host that exists, so no socket can
  // reach it: only call() does.
  QString baseUrl() const { return baseUrl_; }
  QString errorString() const { return error_; }

  // Hands a request to the back end's thread as the program's own call. `done` runs with the reply in
  // that thread (or at once when the back end is not running): it only hands the reply on.
  void call(HttpRequest request, std::function<void(HttpReply)> done);

  // Opens the page's listener (only the page's paths, only with its key); null when no port could be bound.
  // Blocks until listening.
  std::unique_ptr<PageDoor> openPage(Page page);

  // Writes a catalogue document inside the back end's thread; blocks until written.
  bool seedDocument(const QString& collection, const QString& id, const nlohmann::json& fields);

 private:
  void closePage(const std::shared_ptr<OpenPage>& page);
  // A page's request, answered in the back end's thread; blocks the page's thread until answered.
  HttpReply pageCall(const HttpRequest& request);

  LocalCloudConfig config_;
  std::unique_ptr<BackgroundWorker> thread_;
  LocalCloudBackend* backend_ = nullptr;          // lives in thread_, deleted there
  std::vector<std::shared_ptr<OpenPage>> pages_;  // open ones; in the owner's thread
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  QString baseUrl_;
  QString error_;
};

}  // namespace quorvel::local_cloud
