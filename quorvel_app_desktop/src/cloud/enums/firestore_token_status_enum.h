#pragma once

// Whether the document database client has a usable sign-in token.
enum class FirestoreTokenStatusEnum { valid, invalid };
