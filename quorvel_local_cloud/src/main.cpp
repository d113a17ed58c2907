// The local cloud back end as a process: the tests start it and read "port=<n>" from its first line.
#include "local_cloud/local_cloud_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Options become the config, the server binds, the port is printed and the event loop takes over;
// a failed bind ends the process with exit code 1 before anything is written to stdout.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Local cloud back end on 127.0.0.1"));
  parser.addHelpOption();
  const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                   QStringLiteral("Folder of the database and key."), QStringLiteral("dir"));
  const QCommandLineOption project(QStringLiteral("project-id"), QStringLiteral("Project id."),
                                   QStringLiteral("id"), QStringLiteral("quorvel-local"));
  const QCommandLineOption apiKey(QStringLiteral("api-key"), QStringLiteral("Required API key."),
                                  QStringLiteral("key"));
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port, 0 for a free one."),
                                QStringLiteral("port"), QStringLiteral("0"));
  // Options declared without a value name are plain switches, read with isSet below; the ones with
  // a value name take an argument.
  const QCommandLineOption testMode(QStringLiteral("test-mode"),
                                    QStringLiteral("Outbox, seeding and faults."));
  const QCommandLineOption embedded(QStringLiteral("embedded"),
                                    QStringLiteral("Verify new accounts at once."));
  const QCommandLineOption protection(
      QStringLiteral("enumeration-protection"),
      QStringLiteral("Answer like a project with e-mail enumeration protection."));
  const QCommandLineOption lifetime(QStringLiteral("token-lifetime"),
                                    QStringLiteral("ID token lifetime in s."), QStringLiteral("seconds"),
                                    QStringLiteral("3600"));
  const QCommandLineOption iterations(QStringLiteral("password-iterations"),
                                      QStringLiteral("PBKDF2 iterations."), QStringLiteral("n"),
                                      QStringLiteral("120000"));
  parser.addOptions({dataDir, project, apiKey, port, testMode, embedded, protection, lifetime, iterations});
  // process() ends the program itself on --help or an unknown option, so the code below runs only
  // with arguments that parsed.
  parser.process(app);

  quorvel::local_cloud::LocalCloudConfig config;
  config.dataDir = parser.value(dataDir);
  config.projectId = parser.value(project);
  config.apiKey = parser.value(apiKey);
  config.testMode = parser.isSet(testMode);
  config.embedded = parser.isSet(embedded);
  config.emailEnumerationProtection = parser.isSet(protection);
  config.idTokenLifetimeSec = parser.value(lifetime).toInt();
  // toInt gives 0 for text that is no number, so "abc" and "0" both become 1.
  // PasswordHasher::verify refuses counts below 1, and a hash stored with one could not be
  // verified again.
  config.passwordIterations = std::max(1, parser.value(iterations).toInt());

  quorvel::local_cloud::LocalCloudServer server(config);
  // Text that is no number reads as 0 here, which asks for a free port.
  const quint16 bound = server.listen(static_cast<quint16>(parser.value(port).toUInt()));
  // 0 is a valid request but not a valid result, so it can stand for failure without doubt.
  if (bound == 0) {
    std::fprintf(stderr, "cannot start: %s\n", qPrintable(server.backend().errorString()));
    return 1;
  }
  std::printf("port=%u\n", unsigned(bound));
  // stdout is usually buffered in full when it goes to a pipe. Without the flush the line could
  // sit in the buffer while exec() runs, and the process that waits for the port would hang.
  std::fflush(stdout);
  return app.exec();
}
