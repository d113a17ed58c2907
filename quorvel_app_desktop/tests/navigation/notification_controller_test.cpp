/*
 * Checks how NotificationController turns optional arguments into the response and presentation
 * data handed to its sink. The fixture registers a recording sink for the length of each test, and
 * the tests read the recorded calls back by position.
 */
#include "navigation/controllers/notification_controller.h"

#include <gtest/gtest.h>

namespace {

struct RecordingSink : NotificationSink {
  void alert(const ResponseStatusModel& r, const AppAlertModel& d) override {
    calls.push_back({"alert", r, d});
  }
  void snackBar(const ResponseStatusModel& r, const AppAlertModel& d) override {
    calls.push_back({"snackBar", r, d});
  }
  // The kind tells which of the two sink methods was reached, since both take the same arguments.
  struct Call {
    std::string kind;
    ResponseStatusModel response;
    AppAlertModel data;
  };
  std::vector<Call> calls;
};

class NotificationControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { NotificationController::setSink(&sink); }
  // The controller is static and would otherwise keep a pointer to a destroyed sink.
  void TearDown() override { NotificationController::setSink(nullptr); }
  RecordingSink sink;
};

// Covers code alone, nothing, both, and response alone, in that order; the indexes below follow
// it.
TEST_F(NotificationControllerTest, AlertRecordFromCodeResponseOrNeither) {
  NotificationController::alert({.code = AppResponseCodesEnum::appNoInternetConnection});
  NotificationController::alert();
  const auto failed = ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionTimeout);
  NotificationController::alert({.code = AppResponseCodesEnum::testDeleted, .response = failed});
  NotificationController::alert({.response = failed});

  // Has to stop the test on a wrong count, because the lines below index into the list.
  ASSERT_EQ(sink.calls.size(), 4u);
  EXPECT_EQ(sink.calls[0].response.status, ResponseStatusEnum::info);
  EXPECT_EQ(sink.calls[0].response.message, "Success");
  EXPECT_TRUE(sink.calls[0].response.hasCode(AppResponseCodesEnum::appNoInternetConnection));
  EXPECT_EQ(sink.calls[0].data, AppAlertModel{});
  // Without arguments the sink gets a default response, whose code is exceptionDefault.
  EXPECT_EQ(sink.calls[1].response, ResponseStatusModel{});
  EXPECT_TRUE(sink.calls[1].response.hasCode(ZorpExceptionCodesEnum::exceptionDefault));
  EXPECT_TRUE(sink.calls[2].response.hasCode(AppResponseCodesEnum::testDeleted));  // the code wins
  EXPECT_EQ(sink.calls[3].response, failed);
}

TEST_F(NotificationControllerTest, MessageCarriesItsPresentation) {
  NotificationController::snackBar({.canClose = false,
                                    .code = AppResponseCodesEnum::appNoInternetConnection,
                                    .duration = 30,
                                    .uri = "https://x"});
  NotificationController::snackBar();
  ASSERT_EQ(sink.calls.size(), 2u);
  EXPECT_EQ(sink.calls[0].kind, "snackBar");
  // Link, duration and closability travel in the data, while the code goes into the response.
  EXPECT_EQ(sink.calls[0].data, (AppAlertModel{.uri = "https://x", .duration = 30, .canClose = false}));
  EXPECT_EQ(sink.calls[1].data, AppAlertModel{});
  EXPECT_EQ(sink.calls[1].response.status, ResponseStatusEnum::success);
}

}  // namespace
