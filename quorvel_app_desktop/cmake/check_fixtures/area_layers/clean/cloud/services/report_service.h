#pragma once

#include "../repositories/report_repository.h"
#include "cloud/repositories/report_repository.h"

class ReportService {};
