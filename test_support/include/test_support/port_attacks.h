#pragma once

// What another local process can do to a program's loopback ports: find them and jam them. Plain POSIX
// sockets, so the attack runs in a thread of its own, apart from any event loop of the program.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::test_support {

// The TCP ports this process listens on (its own sockets in /proc/self/fd, matched in /proc/self/net/tcp*).
inline std::set<std::uint16_t> listeningPorts() {
  std::set<unsigned long> inodes;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(fds)) {
      char target[128] = {};
      const std::string path = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t n = ::readlink(path.c_str(), target, sizeof(target) - 1);
      unsigned long inode = 0;
      if (n > 0 && std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
    }
    ::closedir(fds);
  }
  std::set<std::uint16_t> ports;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state != "0A" || !inodes.count(inode)) continue;  // 0A: listening
      ports.insert(static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
    }
  }
  return ports;
}

// A slowloris and a silent-connect flood against ports of 127.0.0.1, from a thread of its own, until it goes:
// connections that send nothing (more than a listen queue holds), and connections that send an endless
// request head a byte at a time. A connection the server closes is opened again.
class PortFlood {
 public:
  explicit PortFlood(std::set<std::uint16_t> ports, int silentPerPort = 120, int slowPerPort = 70)
      : ports_(std::move(ports)), silentPerPort_(silentPerPort), slowPerPort_(slowPerPort) {
    thread_ = std::thread([this] { run(); });
  }
  ~PortFlood() {
    stop_ = true;
    thread_.join();
  }
  PortFlood(const PortFlood&) = delete;
  PortFlood& operator=(const PortFlood&) = delete;

  // Connections made so far (new ones after the server closed one included).
  long connects() const { return connects_; }

 private:
  struct Conn {
    int fd = -1;
    std::uint16_t port = 0;
    bool slow = false;
    std::size_t sent = 0;
  };

  int open(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));  // goes on in the background
    ++connects_;
    return fd;
  }

  static bool closedByPeer(int fd) {
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN);
  }

  void run() {
    static const std::string head = "POST /o/oauth2/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
    std::vector<Conn> conns;
    for (std::uint16_t port : ports_) {
      for (int i = 0; i < silentPerPort_; ++i) conns.push_back({open(port), port, false, 0});
      for (int i = 0; i < slowPerPort_; ++i) conns.push_back({open(port), port, true, 0});
    }
    while (!stop_) {
      for (Conn& c : conns) {
        if (c.fd >= 0 && closedByPeer(c.fd)) {
          ::close(c.fd);
          c.fd = -1;
        }
        if (c.fd < 0) {
          c.fd = open(c.port);
          c.sent = 0;
          continue;
        }
        if (!c.slow) continue;
        const char byte = c.sent < head.size() ? head[c.sent] : 'a';
        if (::send(c.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++c.sent;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (Conn& c : conns) {
      if (c.fd >= 0) ::close(c.fd);
    }
  }

  std::set<std::uint16_t> ports_;
  int silentPerPort_;
  int slowPerPort_;
  std::atomic<bool> stop_{false};
  std::atomic<long> connects_{0};
  std::thread thread_;
};

// A connect storm against ports of 127.0.0.1 from a thread of its own: non-blocking connects in bursts with a
// short sleep between them, each closed with a reset (no TIME_WAIT left behind) once a few hundred later ones
// are under way. The sleeps keep it (and the accepts it causes) from taking every core of a small machine,
// which would measure the machine rather than the program. Stops by itself after `durationMs`, or when it
// goes.
class ConnectStorm {
 public:
  ConnectStorm(std::set<std::uint16_t> ports, int durationMs) : ports_(std::move(ports)) {
    thread_ = std::thread([this, durationMs] { run(durationMs); });
  }
  ~ConnectStorm() {
    stop_ = true;
    thread_.join();
  }
  ConnectStorm(const ConnectStorm&) = delete;
  ConnectStorm& operator=(const ConnectStorm&) = delete;

  long connects() const { return connects_; }
  bool running() const { return !ended_; }

 private:
  static void reset(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(fd);
  }

  void run(int durationMs) {
    constexpr std::size_t kInFlight = 256;
    constexpr long kBurst = 32;
    std::vector<int> open(kInFlight, -1);
    std::size_t next = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs);
    while (!stop_ && !ports_.empty() && std::chrono::steady_clock::now() < end) {
      for (std::uint16_t port : ports_) {
        if (open[next] >= 0) reset(open[next]);
        open[next] = -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
        open[next] = fd;
        next = (next + 1) % kInFlight;
        if (++connects_ % kBurst == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    for (int fd : open) {
      if (fd >= 0) reset(fd);
    }
    ended_ = true;
  }

  std::set<std::uint16_t> ports_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<long> connects_{0};
  std::thread thread_;
};

}  // namespace quorvel::test_support
