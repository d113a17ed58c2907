#pragma once

#include "services/report_service.h"
