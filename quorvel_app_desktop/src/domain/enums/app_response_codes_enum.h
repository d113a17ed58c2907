#pragma once

// The application's result codes live with the status record in the error package, so that packages
// below the program (the device link) can return them too.
#include "zorp_exception/enums/app_response_codes_enum.h"
