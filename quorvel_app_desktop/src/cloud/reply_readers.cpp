#include "cloud/reply_readers.h"

namespace quorvel::cloud {

ReplyReaders::ReplyReaders()
    : workers_{std::make_unique<quorvel::BackgroundWorker>("reply-small"),
               std::make_unique<quorvel::BackgroundWorker>("reply-large")} {}

// The callers first (resumed with nullopt), then the readers: the jobs running finish, those waiting do
// not start. The hand-back goes last, so a job's letter never finds its mailbox gone mid-way; what such
// letters hold is freed here, in this thread.
ReplyReaders::~ReplyReaders() {
  back_.abortAll();
  for (auto& worker : workers_) worker.reset();
}

}  // namespace quorvel::cloud
