#include "cloud/document_client.h"
