#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Bounds on what one request may make the back end do, checked before any parse, copy or recursion.
namespace quorvel::local_cloud::request_limits {

// Larger bodies are refused, by the server before they are read whole.
constexpr qsizetype kMaxBodyBytes = 2 * 1024 * 1024;
// Headers of one request.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// Nesting of JSON arrays and objects in a body; a document value nested 20 maps deep stays well inside.
constexpr int kMaxJsonDepth = 96;
// Document ids, collection ids and field names, in UTF-8 bytes.
constexpr qsizetype kMaxNameBytes = 1500;
constexpr qsizetype kMaxEmailLength = 254;
// Longer passwords would make every hash of them costlier.
constexpr qsizetype kMaxPasswordLength = 1024;
constexpr qsizetype kMaxDisplayNameLength = 256;
// Connections the system keeps waiting for a loopback listener to accept them (a storm's burst beside a
// browser's).
constexpr int kListenBacklog = 512;

// The deepest nesting of unquoted brackets in the bytes (strings and escapes skipped); stops counting once
// past `limit`, so the answer is at most limit + 1.
int jsonDepth(const QByteArray& bytes, int limit = kMaxJsonDepth);

// Why a body is refused before it is parsed, empty when it may be parsed.
QString bodyRefusal(const QByteArray& body);

// A document id, collection id or field name: not empty, no NUL, at most kMaxNameBytes.
bool validName(const QString& name);
bool validName(const std::string& name);

}  // namespace quorvel::local_cloud::request_limits
