#include <reports/report.h>
