#pragma once

// The account status the authentication service derives from the user record and the identity account.
enum class UserServiceStatusEnum { loggedOut, valid, missingFields, accountedCreated, emailNotVerified };
