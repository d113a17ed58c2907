/*
 * Checks the two file-backed stores, SettingsStore and SecretStore, against real files in a
 * temporary folder. Tests write through one store object and often read through a second one, so
 * that a value must have passed through the file. They cover owner-only permissions, failed
 * writes, malformed content and oversized files. SecretStore works through coroutines, which the
 * tests run to their end with waitFor before they check the results.
 */
#include "platform/services/settings_store.h"
#include "platform/services/secret_store.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform_test_support.h"
#include "zorp_exception/errors.h"

using platform_test::readFile;
using platform_test::writeFile;

namespace {
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Used as a mask: Qt may also report the current user's access in separate User bits, which would
// make a direct comparison with kOwnerOnly fail.
const auto kAllPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
}  // namespace

TEST(SettingsStore, KeepsValuesAcrossReloadsInAnOwnerOnlyFile) {
  QTemporaryDir dir;
  // The config folder does not exist yet, so the store has to create it on its first write.
  const QString path = dir.filePath("config/settings.json");
  {
    SettingsStore store(path);
    store.load();
    EXPECT_FALSE(store.containsKey("applicationSettings"));
    store.setString("applicationSettings", R"({"language":"portuguese"})");
    store.setString("u1_evaluators", "[]");
    store.remove("u1_evaluators");
    // Removing a key that was never stored must pass without an exception.
    store.remove("never-there");
  }
  EXPECT_EQ(QFileInfo(path).permissions() & kAllPermissions, kOwnerOnly);
  SettingsStore again(path);
  again.load();
  EXPECT_EQ(again.getString("applicationSettings"), QString(R"({"language":"portuguese"})"));
  EXPECT_EQ(again.keys(), QStringList{"applicationSettings"});
}

TEST(SettingsStore, FailedWriteThrowsAndKeepsTheOldValues) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.json");
  SettingsStore store(path);
  store.setString("a", "1");
  // The file's place is taken by a folder: no write can succeed.
  QFile::remove(path);
  QDir().mkpath(path);
  EXPECT_THROW(store.setString("a", "2"), zorp::FileSystemException);
  EXPECT_THROW(store.remove("a"), zorp::FileSystemException);
  // Neither failed call may leave its change in memory: the value is still "1", not "2" and not
  // gone.
  EXPECT_EQ(store.getString("a"), QString("1"));
}

TEST(SettingsStore, MalformedFileReadsAsEmptyAndIsReplacedByTheNextWrite) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.json");
  // Three ways to be malformed: no JSON at all, JSON whose root is not an object, and an object
  // with a value that is not a string. In each case load() must not throw, and the next write
  // keeps nothing of the old content.
  for (const QByteArray& bad : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(R"({"a":1})")}) {
    writeFile(path, bad);
    SettingsStore store(path);
    store.load();
    EXPECT_TRUE(store.keys().isEmpty()) << bad.toStdString();
    store.setString("b", "x");
    SettingsStore again(path);
    again.load();
    EXPECT_EQ(again.keys(), QStringList{"b"});
  }
}

TEST(SecretStore, FileFallbackStoresListsAndRemovesSecretsOwnerOnly) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets.json");
  SecretStore secrets("quorvel-test", path, SecretStore::Backend::FileOnly);
  EXPECT_TRUE(secrets.usingFallback());
  std::vector<std::optional<QString>> reads;
  std::vector<bool> oks;
  std::vector<QStringList> listings;
  // Results are collected here and compared after waitFor, in call order. The first read finds
  // nothing, the second finds the token. Removing the same key twice reports success both times.
  auto body = [&]() -> QCoro::Task<> {
    reads.push_back(co_await secrets.read("idToken"));
    oks.push_back(co_await secrets.write("idToken", "token-1"));
    oks.push_back(co_await secrets.write("client.example.apps_refresh", "r"));
    reads.push_back(co_await secrets.read("idToken"));
    listings.push_back(co_await secrets.keys());
    oks.push_back(co_await secrets.remove("idToken"));
    oks.push_back(co_await secrets.remove("idToken"));
    listings.push_back(co_await secrets.keys());
  };
  QCoro::waitFor(body());
  EXPECT_EQ(reads, (std::vector<std::optional<QString>>{std::nullopt, QString("token-1")}));
  EXPECT_EQ(oks, (std::vector<bool>{true, true, true, true}));
  // Keys come back sorted: idToken was written first but is listed second.
  EXPECT_EQ(listings, (std::vector<QStringList>{{"client.example.apps_refresh", "idToken"},
                                                {"client.example.apps_refresh"}}));
  EXPECT_EQ(QFileInfo(path).permissions() & kAllPermissions, kOwnerOnly);
  // The token must not appear in the file as plain text.
  EXPECT_FALSE(readFile(path).contains("token-1"));
}

namespace {

// A valid object of `key` = `value`, padded to 100 MB.
bool writeHugeObject(const QString& path, const char* key, const char* value) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(QByteArray("{\"") + key + "\": \"" + value + "\", \"pad\": \"");
  // Written in pieces of 1 MiB, so the whole content is never held in memory.
  const QByteArray chunk(1024 * 1024, 'x');
  for (int i = 0; i < 100; ++i) out.write(chunk);
  return out.write("\"}") == 2;
}

}  // namespace

// A huge settings or secrets file is refused before it is read (so a start never spends its time on
// it), read as empty, and the next write replaces it.
TEST(SettingsStore, AHugeSettingsOrSecretsFileIsRefusedUnread) {
  QTemporaryDir dir;
  {
    SCOPED_TRACE("settings");
    const QString path = dir.filePath("settings.json");
    // The object is well formed and holds only strings, so without the size check load() would
    // list applicationSettings and pad.
    ASSERT_TRUE(writeHugeObject(path, "applicationSettings", "{}"));
    SettingsStore store(path);
    store.load();
    EXPECT_TRUE(store.keys().isEmpty());
    store.setString("b", "x");
    SettingsStore again(path);
    again.load();
    EXPECT_EQ(again.keys(), QStringList{"b"});
  }
  {
    SCOPED_TRACE("secrets");
    const QString path = dir.filePath("secrets.json");
    ASSERT_TRUE(writeHugeObject(path, "idToken", "token-1"));
    SecretStore secrets("quorvel-test", path, SecretStore::Backend::FileOnly);
    std::optional<QString> read;
    bool written = false;
    std::optional<QString> again;
    auto body = [&]() -> QCoro::Task<> {
      read = co_await secrets.read("idToken");
      written = co_await secrets.write("idToken", "token-2");
      again = co_await secrets.read("idToken");
    };
    QCoro::waitFor(body());
    EXPECT_EQ(read, std::nullopt);
    EXPECT_TRUE(written);
    EXPECT_EQ(again, QString("token-2"));
    // A size under 1 KB shows that the padding is gone, so the write replaced the old file and did
    // not add to it.
    EXPECT_LT(QFileInfo(path).size(), 1024);
  }
}
