#pragma once

#include <cstdint>
#include <functional>

// How far the record export has come, told by the writer on its own thread to whoever set a scope
// there (the exporter worker). Without a scope the reports go nowhere.
namespace export_progress {

using Sink = std::function<void(std::int64_t done, std::int64_t total)>;

// While it lives, the exports run on this thread report to `sink`.
class Scope {
 public:
  explicit Scope(Sink sink);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  Sink sink_;
  Scope* previous_;
};

// `done` of `total` records written.
void visited(std::int64_t done, std::int64_t total);

}  // namespace export_progress
