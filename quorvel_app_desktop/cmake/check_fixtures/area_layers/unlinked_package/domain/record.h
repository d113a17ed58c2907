/*
 * Empty record whose header still ties the domain area to the terms package through its include.
 */
#pragma once

#include "terms/bounds.h"

struct Record {};
