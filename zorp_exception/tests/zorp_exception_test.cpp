#include <gtest/gtest.h>

#include "zorp_exception/zorp_exception.h"

TEST(ResponseStatusModelTest, DefaultsAreSuccessWithoutText) {
  const ResponseStatusModel status;
  EXPECT_EQ(status.status, ResponseStatusEnum::success);
  EXPECT_EQ(status.message, QStringLiteral("Success"));
  EXPECT_TRUE(status.hasCode(ZorpExceptionCodesEnum::exceptionDefault));
}
