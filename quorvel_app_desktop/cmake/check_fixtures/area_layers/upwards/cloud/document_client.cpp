#include "services/report_service.h"
