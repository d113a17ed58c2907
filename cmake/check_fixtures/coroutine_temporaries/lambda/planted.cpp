// Planted: the closure (and its copy of the text) is a temporary of the awaiting statement.
QCoro::Task<void> IdentityClient::updatePassword(QString password) {
  const Json reply = co_await postWithToken(
      QStringLiteral("update"), [password](const QString& token) { return body(password, token); });
}
