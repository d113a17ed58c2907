#pragma once

#  include \
    "../cloud/document_value.h"  // its fields
#include /* the bounds */ "terms/bounds.h"

inline int reportFields() { return kMaxFields; }
