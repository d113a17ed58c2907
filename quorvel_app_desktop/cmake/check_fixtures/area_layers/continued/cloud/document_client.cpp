// clang-format off
#  include \
  "../reports/report.h"  // the report it fills
