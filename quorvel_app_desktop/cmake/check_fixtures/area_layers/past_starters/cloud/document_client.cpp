#include "backend/backend_host.h"
