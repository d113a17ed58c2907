#include "../reports/report.h"
