#pragma once

#include "cloud_terms/bounds.h"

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
constexpr qsizetype kMaxNameBytes = cloud_terms::bounds::kMaxNameBytes;
constexpr qsizetype kMaxEmailLength = cloud_terms::bounds::kMaxEmailLength;
// Longer passwords would make every hash of them costlier.
constexpr qsizetype kMaxPasswordLength = 1024;
constexpr qsizetype kMaxDisplayNameLength = 256;
constexpr int kListenBacklog = cloud_terms::bounds::kListenBacklog;

// The deepest nesting of unquoted brackets in the bytes (strings and escapes skipped); stops counting once
// past `limit`, so the answer is at most limit + 1.
int jsonDepth(const QByteArray& bytes, int limit = kMaxJsonDepth);

// Why a body is refused before it is parsed, empty when it may be parsed.
QString bodyRefusal(const QByteArray& body);

// A document id, collection id or field name: not empty, no NUL, at most kMaxNameBytes.
bool validName(const QString& name);
bool validName(const std::string& name);

}  // namespace quorvel::local_cloud::request_limits
