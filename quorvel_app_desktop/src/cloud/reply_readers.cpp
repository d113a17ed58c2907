#include "cloud/reply_readers.h"

namespace quorvel::cloud {

ReplyReaders::ReplyReaders()
    : workers_{std::make_unique<quorvel::BackgroundWorker>("reply-small"),
               std::make_unique<quorvel::BackgroundWorker>("reply-large")} {}

// The callers first (resumed with nullopt), then the readers: the jobs running finish, those waiting do
// not start. The hand-back goes last: the mailbox is still open when the last job ends, so what every job
// made is freed here, in this thread, when its letter goes unread.
ReplyReaders::~ReplyReaders() {
  back_.abortAll();
  for (auto& worker : workers_) worker.reset();
}

}  // namespace quorvel::cloud
