// Nothing to find: named function objects, subscripts, empty braces, lambdas whose body awaits, "//" in
// texts.
QCoro::Task<void> fine(QString text, std::vector<Row> rows) {
  std::function<Json(const QString&)> body = [text](const QString& token) { return make(text, token); };
  const Json reply = co_await postWithToken(QStringLiteral("update"), std::move(body));
  const auto r = co_await add(rows[0]);
  co_await send("GET", QUrl(QStringLiteral("https://example.test/a")), {});
  auto run = [](QCoro::Task<int> t, std::optional<int>& out) -> QCoro::Task<void> {
    out = co_await std::move(t);
  };
  Message message{.text = text};
  co_await deliver(std::move(message));
  if (co_await ready()) {
    Message later{.text = text};
  }
}
struct Gate {
  auto operator co_await() { return Awaiter{*this}; }
};
