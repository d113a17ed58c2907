/*
 * Checks that fieldCount counts the fields of nested maps, in arrays too, but not the array
 * elements themselves.
 */
#include "cloud_terms/document_size.h"

#include <gtest/gtest.h>

namespace quorvel::cloud_terms::document_size {
namespace {

using Json = nlohmann::json;

TEST(DocumentSizeTest, FieldsCountAtEveryDepthOfMaps) {
  const Json null = {{"nullValue", nullptr}};
  const auto map = [](Json fields) { return Json{{"mapValue", {{"fields", std::move(fields)}}}}; };
  const auto array = [](Json values) { return Json{{"arrayValue", {{"values", std::move(values)}}}}; };
  EXPECT_EQ(fieldCount(Json::object()), 0);
  EXPECT_EQ(fieldCount({{"a", null}, {"b", null}}), 2);
  // Counts m, a, n and b: a map field counts itself and its members.
  EXPECT_EQ(fieldCount({{"m", map({{"a", null}, {"n", map({{"b", null}})}})}}), 4);
  // An empty map may come without a "fields" member.
  EXPECT_EQ(fieldCount({{"m", {{"mapValue", Json::object()}}}}), 1);
  // An array's elements are no fields; the fields of its maps are.
  EXPECT_EQ(fieldCount({{"a", array(Json::array({null, null, null}))}}), 1);
  // The field a, plus x and y.
  EXPECT_EQ(fieldCount({{"a", array(Json::array({map({{"x", null}}), map({{"y", null}})}))}}), 3);
}

}  // namespace
}  // namespace quorvel::cloud_terms::document_size
