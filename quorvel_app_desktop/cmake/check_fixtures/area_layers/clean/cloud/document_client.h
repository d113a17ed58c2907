#pragma once

#include <domain/record.h>

#include "../domain/record.h"
#include "date_time_helper.h"
#include "document_value.h"
#include "domain/record.h"

class DocumentClient {};
