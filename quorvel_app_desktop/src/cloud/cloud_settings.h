#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::cloud {

// Where the cloud lives. Every host, the project id and the keys are settings; none is built in.
struct CloudSettings {
  QString identityHost;     // e.g. "https://identitytoolkit.example" -> {host}/v1/accounts:...
  QString secureTokenHost;  // {host}/v1/token
  QString firestoreHost;    // {host}/v1/projects/<id>/databases/(default)/documents
  QString functionsHost;    // {host}/deleteAccount
  QString projectId;
  QString apiKey;
  // The desktop OAuth client of the Google sign-in.
  QString oauthAuthorizationEndpoint;
  QString oauthTokenEndpoint;
  QString oauthRevokeEndpoint;
  QString oauthClientId;
  QString oauthClientSecret;  // desktop clients carry a non-confidential one
  int listenerIntervalMs = 10000;
  bool embedded = false;  // the in-process local back end: no e-mail, stand-in provider pages

  bool isConfigured() const {
    return !projectId.isEmpty() && !firestoreHost.isEmpty() && !identityHost.isEmpty();
  }

  // The unset ones of the settings that name a cloud project, when some of them are set: a project named
  // by halves is a deployment mistake, never a reason to run on the embedded back end. The three that name
  // it (project id, database and identity hosts), and with any of them the secure-token host, without which
  // no sign-in can be renewed. Empty when all are set or none of the three.
  QStringList missingProjectSettings() const {
    const struct {
      const char* name;
      const QString& value;
    } parts[] = {
        {"project id", projectId}, {"database host", firestoreHost}, {"identity host", identityHost}};
    QStringList missing;
    for (const auto& p : parts) {
      if (p.value.isEmpty()) missing.push_back(QLatin1String(p.name));
    }
    if (missing.size() == 3) return {};
    if (secureTokenHost.isEmpty()) missing.push_back(QStringLiteral("secure-token host"));
    return missing;
  }

  // The secure-token host that goes with an identity host, as the hosted services' clients derive it
  // (their emulator's address form included); empty for any other identity host.
  static QString secureTokenHostFor(QString identityHost) {
    static const QString kIdentity = QStringLiteral("identitytoolkit.googleapis.com");
    if (!identityHost.contains(kIdentity, Qt::CaseInsensitive)) return {};
    return identityHost.replace(kIdentity, QStringLiteral("securetoken.googleapis.com"), Qt::CaseInsensitive);
  }

  // The start-up's check: "" when the settings can be used, otherwise the error to show before anything
  // starts ("The cloud settings are incomplete: the database host is not set.").
  QString incompleteError() const {
    const QStringList missing = missingProjectSettings();
    if (missing.isEmpty()) return {};
    return QStringLiteral("The cloud settings are incomplete: the %1 %2 not set.")
        .arg(missing.join(QStringLiteral(" and the ")),
             missing.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
  }

  // All services on one local back end at baseUrl ("http://127.0.0.1:<port>", or the embedded one's name).
  static CloudSettings forLocalBackend(const QString& baseUrl, const QString& projectId,
                                       const QString& apiKey = {}) {
    CloudSettings s;
    s.identityHost = s.secureTokenHost = s.firestoreHost = s.functionsHost = baseUrl;
    s.projectId = projectId;
    s.apiKey = apiKey;
    s.oauthAuthorizationEndpoint = baseUrl + QStringLiteral("/o/oauth2/auth");
    s.oauthTokenEndpoint = baseUrl + QStringLiteral("/o/oauth2/token");
    s.oauthRevokeEndpoint = baseUrl + QStringLiteral("/o/oauth2/revoke");
    s.oauthClientId = QStringLiteral("local-desktop");
    return s;
  }
};

}  // namespace quorvel::cloud
