/*
 * Empty repository that climbs one folder for the client but names the value header by its cloud/
 * path.
 */
#pragma once

#include "../document_client.h"
#include "cloud/document_value.h"

class ReportRepository {};
