#pragma once

#include <functional>
#include <memory>

namespace quorvel {

// Hands work from any thread to one thread with a Qt event loop, the mailbox's own. The letters wait in a
// list under a std::mutex, which ThreadSanitizer sees (Qt's event queue hands over under locks it cannot
// see), and the thread is woken by an eventfd that a socket notifier of that thread watches, so nothing of
// Qt's memory is written by the posting thread. Letters run in the order they were posted, one at a time, so
// a letter that runs an event loop of its own (a dialog's) still sees the later ones, in order.
class Mailbox {
 public:
  using Letter = std::function<void()>;
  struct State;

  // What a sender holds: it may outlive the mailbox, and posting then drops the letter.
  class Address {
   public:
    Address() = default;
    // From any thread. False, and the letter goes in the caller's thread, once the mailbox is closed.
    bool post(Letter letter) const;

   private:
    friend class Mailbox;
    explicit Address(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  Mailbox();   // in the thread it delivers in
  ~Mailbox();  // there; closes it
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  Address address() const { return Address(state_); }
  bool post(Letter letter) const { return address().post(std::move(letter)); }
  // Runs the letters waiting now, at once (a thread whose loop has ended delivers its last ones so).
  void deliver();
  // No letter is taken any more; those waiting go unrun, in this thread.
  void close();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvel
