#include "reports/report.h"

#include <cloud/services/report_service.h>

#include "../cloud/document_client.h"
#include "helpers/report_format.h"
