#pragma once

#include <algorithm>
#include <memory>
#include <vector>

namespace quorvel::cloud {

// A waiting call on its owner's open list for as long as the call's frame lives. Should the frame go
// while it waits, the call leaves the list and a late answer resumes nothing.
template <typename Pending>
class OpenCall {
 public:
  OpenCall(std::vector<std::shared_ptr<Pending>>& open, std::shared_ptr<Pending> pending)
      : open_(open), pending_(std::move(pending)) {
    open_.push_back(pending_);
  }
  ~OpenCall() {
    pending_->waiter = {};
    open_.erase(std::remove(open_.begin(), open_.end(), pending_), open_.end());
  }
  OpenCall(const OpenCall&) = delete;
  OpenCall& operator=(const OpenCall&) = delete;

 private:
  std::vector<std::shared_ptr<Pending>>& open_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace quorvel::cloud
