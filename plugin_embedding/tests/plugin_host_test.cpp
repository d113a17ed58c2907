// The program side with Qt, against a plugin library loaded through QLibrary.
#include "plugin_embedding/plugin_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLibrary>
#include <QTest>
#include <QThread>
#include <chrono>
#include <optional>
#include <thread>

#include "plugin_embedding/host_method_channel.h"

using namespace plugin_embedding;

namespace {

// Looks up an export of the test plugin by name. Fn is not checked against the real signature, and
// a missing symbol gives null, so callers assert on the pointer first.
template <typename Fn>
Fn Resolve(const char* name) {
  return reinterpret_cast<Fn>(QLibrary::resolve(QStringLiteral(PLUGIN_EMBEDDING_TEST_PLUGIN), name));
}

// Each test gets its own host with the plugin loaded, and a channel on top of it. The assertion in
// SetUp keeps a test from running when loading fails.
class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(host_->loadPlugin(QStringLiteral(PLUGIN_EMBEDDING_TEST_PLUGIN),
                                  QStringLiteral("TestPluginRegisterWithRegistrar"), &error))
        << error.toStdString();
    channel_ = std::make_unique<HostMethodChannel>(host_.get(), "test_channel");
  }

  // Makes an asynchronous call look synchronous: it sends, then runs the Qt event loop for up to
  // ten seconds until the callback has filled reply. The callback writes to locals of this
  // function, so it must run before the function returns.
  MethodReply Call(const std::string& method, const EncodableValue& args = EncodableValue()) {
    std::optional<MethodReply> reply;
    bool on_gui_thread = false;
    channel_->invokeMethod(method, args, [&](const MethodReply& r) {
      reply = r;
      on_gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    EXPECT_FALSE(reply.has_value()) << "a reply must come in a later turn of the event loop";
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, 10000)) {
      // ADD_FAILURE is used because a fatal assertion cannot return from a function that has a
      // result. The caller then checks a default MethodReply.
      ADD_FAILURE() << "no reply to " << method;
      return {};
    }
    EXPECT_TRUE(on_gui_thread);
    return *reply;
  }

  std::unique_ptr<PluginHost> host_ = std::make_unique<PluginHost>();
  // Declared after host_, and so destroyed before it, because it was built on a raw pointer to the
  // host.
  std::unique_ptr<HostMethodChannel> channel_;
};

}  // namespace

TEST_F(PluginHostTest, RepliesOfEveryKindArriveOnTheGuiThread) {
  EncodableMap args{{EncodableValue("id"), EncodableValue("KAVEL:1")},
                    {EncodableValue("n"), EncodableValue(2.5)}};
  MethodReply echo = Call("echo", EncodableValue(args));
  EXPECT_EQ(echo.kind, MethodReply::Kind::kSuccess);
  EXPECT_EQ(echo.value, EncodableValue(args));

  MethodReply no_value = Call("noValue");
  EXPECT_EQ(no_value.kind, MethodReply::Kind::kSuccess);
  EXPECT_TRUE(no_value.value.IsNull());

  MethodReply error = Call("error");
  EXPECT_EQ(error.kind, MethodReply::Kind::kError);
  EXPECT_EQ(error.error_code, "some_code");
  EXPECT_EQ(error.error_message, "some message");
  EXPECT_EQ(error.error_details, EncodableValue(EncodableList{1, "two"}));

  EXPECT_EQ(Call("unknownMethod").kind, MethodReply::Kind::kNotImplemented);

  // The plugin runs on its own thread, not the GUI thread.
  MethodReply tag = Call("threadTag");
  // A thread id cannot travel as a value, so its hash does. One thread always gives the same hash,
  // so different hashes prove different threads.
  EXPECT_NE(tag.value.LongValue(),
            static_cast<int64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
}

TEST_F(PluginHostTest, AHandlerThatThrowsDropsOrAnswersTwiceStillGivesOneReply) {
  MethodReply thrown = Call("throw");
  EXPECT_EQ(thrown.kind, MethodReply::Kind::kError);
  EXPECT_EQ(thrown.error_message, "handler failed");

  // A handler that lets go of its result without answering must still end the call, as not
  // implemented.
  EXPECT_EQ(Call("drop").kind, MethodReply::Kind::kNotImplemented);

  int replies = 0;
  std::optional<MethodReply> first;
  // Sent directly and not through Call, which returns at the first reply and would leave a second
  // one writing to dead locals.
  channel_->invokeMethod("answerTwice", EncodableValue(), [&](const MethodReply& r) {
    ++replies;
    first = r;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return replies > 0; }, 10000));
  // Let anything else that might have been queued arrive.
  EXPECT_EQ(Call("noValue").kind, MethodReply::Kind::kSuccess);
  // Checked after one more full round trip, so a second answer queued behind the first would have
  // been counted by now.
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(first->value, EncodableValue("first"));

  // The plugin keeps serving after all of this.
  EXPECT_EQ(Call("echo", EncodableValue(7)).value, EncodableValue(7));
}

// Shows that a plugin's worker can send while the GUI thread is busy, and that the message is
// handled there once the event loop turns again.
TEST_F(PluginHostTest, ACallFromAWorkerThreadEnqueuesAndArrivesOnTheGuiThread) {
  auto worker_sent = Resolve<bool (*)()>("TestPluginWorkerSent");
  auto release_worker = Resolve<void (*)()>("TestPluginReleaseWorker");
  ASSERT_NE(worker_sent, nullptr);
  ASSERT_NE(release_worker, nullptr);
  std::optional<MethodCall> received;
  bool on_gui_thread = false;
  channel_->setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    received = call;
    on_gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
    result->Success();
  });

  EXPECT_EQ(Call("callbackFromWorker", EncodableValue("payload")).kind, MethodReply::Kind::kSuccess);
  // The GUI thread does not run its event loop here: a send that waited for it would never return.
  release_worker();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Sleeps and polls instead of using qWaitFor, which would run the event loop and hide a send
  // that depends on it.
  while (!worker_sent() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(worker_sent());
  // Sent but not yet received: the message is waiting in a queue for the event loop.
  EXPECT_FALSE(received.has_value());

  ASSERT_TRUE(QTest::qWaitFor([&] { return received.has_value(); }, 10000));
  EXPECT_TRUE(on_gui_thread);
  EXPECT_EQ(received->method_name(), "workerCallback");
  const auto& map = received->arguments()->Get<EncodableMap>();
  EXPECT_EQ(map.at(EncodableValue("payload")), EncodableValue("payload"));
  // The tag differs from this thread's hash, so the call really did start on another thread.
  EXPECT_NE(map.at(EncodableValue("workerTag")).LongValue(),
            static_cast<int64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
}

TEST_F(PluginHostTest, ShutdownDestroysThePluginOnItsOwnThread) {
  auto destroyed = Resolve<int (*)()>("TestPluginDestroyedCount");
  auto on_handler_thread = Resolve<bool (*)()>("TestPluginDestroyedOnHandlerThread");
  ASSERT_NE(destroyed, nullptr);
  ASSERT_NE(on_handler_thread, nullptr);
  Call("noValue");
  // Compared with an earlier count because the library may stay loaded between tests and keep
  // counting plugins destroyed before.
  const int before = destroyed();
  host_->shutdown();
  // Read straight after shutdown() with no event loop turn between, so the destruction must be
  // complete when it returns.
  EXPECT_EQ(destroyed(), before + 1);
  EXPECT_TRUE(on_handler_thread());
  // Calls after shutdown are answered, empty.
  EXPECT_EQ(Call("echo", EncodableValue(1)).kind, MethodReply::Kind::kNotImplemented);
}

// Covers two separate failures on one host: a library that cannot be found, and one that is there
// but lacks the named export.
TEST(PluginHostLoad, AMissingLibraryOrExportIsReportedNotFatal) {
  PluginHost host;
  QString error;
  EXPECT_FALSE(host.loadPlugin(QStringLiteral("/nonexistent/libnothing.so"), QStringLiteral("X"), &error));
  EXPECT_FALSE(error.isEmpty());
  // Cleared so that the second check cannot pass on the text of the first failure.
  error.clear();
  EXPECT_FALSE(
      host.loadPlugin(QStringLiteral(PLUGIN_EMBEDDING_TEST_PLUGIN), QStringLiteral("NoSuchExport"), &error));
  EXPECT_FALSE(error.isEmpty());
}
