/*
 * Links the scopes of each thread through previous_, so that reports reach the innermost sink;
 * scopes must end in the reverse order of their creation.
 */
#include "kavel_processing/adapters/export_progress.h"

namespace export_progress {

namespace {
thread_local Scope* t_current = nullptr;
thread_local const Sink* t_sink = nullptr;
}  // namespace

Scope::Scope(Sink sink) : sink_(std::move(sink)), previous_(t_current) {
  t_current = this;
  t_sink = &sink_;
}

Scope::~Scope() {
  t_current = previous_;
  t_sink = previous_ ? &previous_->sink_ : nullptr;
}

void visited(std::int64_t done, std::int64_t total) {
  if (t_sink && *t_sink) (*t_sink)(done, total);
}

}  // namespace export_progress
