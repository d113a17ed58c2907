// Planted: a braced aggregate holding a text, made inside the awaiting statement.
QCoro::Task<void> send(QString text) { co_await deliver(Message{.text = text, .copies = 2}); }
