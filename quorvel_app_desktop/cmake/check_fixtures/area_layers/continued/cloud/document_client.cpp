#  include \
  "../reports/report.h"  // the report it fills
