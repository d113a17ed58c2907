/*
 * Drives AppWrapCubit on virtual time and checks when each state is emitted and which fields carry
 * over from one state to the next. The fixture listens to a fresh cubit and records each emission
 * with its delay from the start. A test calls alert, snackBar or onTasks, advances the clock by
 * hand and reads that record or the current state. The last test works on the shared instance
 * instead, fills it through init and destroys it at the end.
 */
#include "shared_ui/app_wrap_cubit.h"

#include "quorvel_async/virtual_scheduler.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<const UsbTaskList> someTaskList() { return std::make_shared<const UsbTaskList>(); }

class AppWrapCubitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cubit.listen(&context, [this](const AppWrapState& s) {
      states.push_back({scheduler.nowMs() - start, s});
    });
  }
  struct Seen {
    std::int64_t atMs;
    AppWrapState state;
  };
  quorvel::VirtualScheduler scheduler;
  // Declared before the cubit so that the virtual clock is already in place when the cubit is
  // built, and still in place when it is destroyed, since members go in reverse order.
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  std::int64_t start = scheduler.nowMs();
  AppWrapCubit cubit;
  QObject context;
  std::vector<Seen> states;
};

TEST_F(AppWrapCubitTest, AlertPulseAppearsAfter80msAndClearsWithin200To699ms) {
  cubit.alert(ResponseStatusModel::fromAppCode(AppResponseCodesEnum::appNoInternetConnection),
              AppAlertModel{});
  // 1000 ms runs past the 80 ms delay and past the latest clearing time of 699 ms, so both
  // emissions are on record and a third would show up.
  scheduler.advanceBy(1000);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].atMs, 80);
  ASSERT_TRUE(states[0].state.alertResponse);
  EXPECT_EQ(states[0].state.alertResponse->status, ResponseStatusEnum::info);
  EXPECT_EQ(states[0].state.alertResponse->message, "Success");
  EXPECT_TRUE(states[0].state.alertResponse->hasCode(AppResponseCodesEnum::appNoInternetConnection));
  EXPECT_EQ(states[0].state.alertData, AppAlertModel{});
  EXPECT_GE(states[1].atMs, 200);
  EXPECT_LE(states[1].atMs, 699);
  EXPECT_FALSE(states[1].state.alertResponse);
}

TEST_F(AppWrapCubitTest, MessagePulseCarriesItsDurationAndKeepsAnAlertThatIsStillPresent) {
  cubit.snackBar(ResponseStatusModel::fromAppCode(AppResponseCodesEnum::appNoInternetConnection),
                 AppAlertModel{.duration = 30});
  scheduler.advanceBy(100);
  ASSERT_EQ(states.size(), 1u);
  ASSERT_TRUE(states[0].state.snackBarResponse);
  EXPECT_EQ(states[0].state.alertData.duration, 30);
  // 100 + 600 = 700 ms in total, just past the latest clearing time.
  scheduler.advanceBy(600);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_FALSE(states[1].state.snackBarResponse);

  // An alert and its own reset pass the other field on.
  states.clear();
  cubit.snackBar(ResponseStatusModel{}, AppAlertModel{});
  scheduler.advanceBy(100);
  const SharedResponse message = cubit.state().snackBarResponse;
  ASSERT_TRUE(message);
  cubit.alert(ResponseStatusModel{}, AppAlertModel{});
  scheduler.advanceBy(80);
  EXPECT_FALSE(cubit.state().snackBarResponse);  // a copy clears what it is not given
  EXPECT_TRUE(cubit.state().alertResponse);
}

TEST_F(AppWrapCubitTest, EqualRecordsAreTwoEmissionsAndTasksCarryOver) {
  cubit.alert(ResponseStatusModel{}, AppAlertModel{});
  scheduler.advanceBy(80);
  const SharedResponse first = cubit.state().alertResponse;
  cubit.alert(ResponseStatusModel{}, AppAlertModel{});
  scheduler.advanceBy(80);
  // Both alerts carry equal default records, so the difference cannot come from their contents:
  // each emission holds a response of its own.
  EXPECT_NE(cubit.state().alertResponse, first);

  auto tasks = someTaskList();
  cubit.onTasks(tasks);
  EXPECT_TRUE(cubit.state().tasks == tasks);
  EXPECT_FALSE(cubit.state().alertResponse);  // a task list clears both response fields
  EXPECT_EQ(cubit.state().alertData, AppAlertModel{});
  cubit.snackBar(ResponseStatusModel{}, AppAlertModel{.uri = "https://a"});
  // Long enough for the message and its clearing, so the list has to survive both emissions.
  scheduler.advanceBy(1000);
  EXPECT_TRUE(cubit.state().tasks == tasks);
}

TEST(AppWrapCubitInit, TaskFeedSubscribesOnceAndCopiesEveryList) {
  quorvel::Broadcast<std::shared_ptr<const UsbTaskList>> stream;
  int subscriptions = 0;
  const auto subscribe = [&](AppWrapCubit::TaskListener l) {
    ++subscriptions;
    return stream.listen(std::move(l));
  };
  AppWrapCubit::init(subscribe);
  AppWrapCubit::init(subscribe);
  EXPECT_EQ(subscriptions, 1);
  auto list = someTaskList();
  stream.add(list);
  EXPECT_TRUE(AppWrapCubit::instance().state().tasks == list);
  AppWrapCubit::destroyInstance();
}

}  // namespace
