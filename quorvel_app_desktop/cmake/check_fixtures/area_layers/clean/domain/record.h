/*
 * Plain record of one name that includes nothing but the standard library, so it depends on no
 * other area.
 */
#pragma once

#include <string>

struct Record {
  std::string name;
};
