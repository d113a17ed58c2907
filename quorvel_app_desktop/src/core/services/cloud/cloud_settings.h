#pragma once

#include <QString>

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
  bool embedded = false;  // the in-process local back end: no e-mail, no provider sign-in

  bool isConfigured() const { return !projectId.isEmpty() && !firestoreHost.isEmpty() && !identityHost.isEmpty(); }

  // All services on one local back end at baseUrl ("http://127.0.0.1:<port>").
  static CloudSettings forLocalBackend(const QString& baseUrl, const QString& projectId, const QString& apiKey = {}) {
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
