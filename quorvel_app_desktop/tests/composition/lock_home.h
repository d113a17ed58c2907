#pragma once

// The programs these tests start keep their locks in a home of the tests' own, never the account's: a
// folder made once per run and handed to the children through the environment, so that they meet there.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "platform/services/data_folder_lock.h"

namespace lock_home {

inline constexpr const char* kVariable = "QUORVEL_TEST_ACCOUNT_HOME";

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    QString home = qEnvironmentVariable(kVariable);
    if (home.isEmpty()) {
      dir_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("quorvel-home-XXXXXX")));
      home = dir_->path();
      qputenv(kVariable, QFile::encodeName(home));
    }
    DataFolderLock::setAccountHome(home);
  }
  void TearDown() override { DataFolderLock::setAccountHome({}); }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
};

inline ::testing::Environment* const kRegistered = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace lock_home
