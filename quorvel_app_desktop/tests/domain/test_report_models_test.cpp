#include <gtest/gtest.h>

#include "domain/models/test_model.h"

TEST(TestModelTest, EmptyMapGivesDefaults) {
  const TestModel test = TestModel::fromJson(json_fields::Json::object());
  EXPECT_EQ(test.name, QStringLiteral("N/A"));
}
