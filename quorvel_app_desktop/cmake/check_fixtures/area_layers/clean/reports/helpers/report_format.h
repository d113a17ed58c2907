#pragma once

#include "../report.h"
#include "cloud/services/report_service.h"
