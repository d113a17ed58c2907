#include <backend/backend_store.h>
