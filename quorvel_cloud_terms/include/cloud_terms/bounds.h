#pragma once

#include <QtGlobal>

#include <cstdint>

// Bounds the program checks before it sends and the back end checks when it receives: one number each, so
// that what the program lets through the back end takes.
namespace quorvel::cloud_terms::bounds {

// A document as the hosted database counts it (document_size.h), and its fields at every depth.
constexpr std::int64_t kMaxDocumentBytes = 1024 * 1024;
constexpr std::int64_t kMaxDocumentFields = 20'000;
// Document ids, collection ids and field names, in UTF-8 bytes.
constexpr qsizetype kMaxNameBytes = 1500;
constexpr qsizetype kMaxEmailLength = 254;
// Connections the system keeps waiting for a loopback listener to accept them (a storm's burst beside a
// browser's).
constexpr int kListenBacklog = 512;

}  // namespace quorvel::cloud_terms::bounds
