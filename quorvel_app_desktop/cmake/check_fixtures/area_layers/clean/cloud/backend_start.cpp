#include "backend/backend_host.h"
#include "cloud/document_value.h"
