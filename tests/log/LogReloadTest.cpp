// The re-read of the configuration file while the logger runs, through the
// process-wide logger as the library configures it.
#include <gtest/gtest.h>

#include "base/LogCore.h"
#include "base/LogSingleton.h"
#include "tests/TempDir.h"
#include "tests/log/LogTestUtil.h"

using namespace Corvane::Base;
using namespace LogTest;

namespace {

class LogReload : public ::testing::Test {
 protected:
  void SetUp() override {
    cfgPath = _dir.path() + "/app.cfg";
    logPath = _dir.path() + "/app.log";
  }
  void TearDown() override { Log_Release(); }

  // Rewrites the section and gives the file a new time.
  void Rewrite(const std::string& keys) {
    WriteFile(cfgPath, "[logger]\n" + keys);
    SetMtime(cfgPath, ++_mtime);
  }

  TempDir _dir;
  std::string cfgPath;
  std::string logPath;
  time_t _mtime = 1000000000;
};

}  // namespace

// "level" follows the file at the next re-read; "file" and "maxsize" do not.
TEST_F(LogReload, ChangedLevelTakesEffectChangedFileDoesNot) {
  Rewrite("file=" + logPath + "\nlevel=low\nstyle=short\nmaxsize=200000\n");
  const Log_Cfg_T source("app.log", "Reload Test");
  ASSERT_EQ(Log_Configure(cfgPath.c_str(), &source, "logger"), 0);
  std::shared_ptr<Log_Impl_T> log = Log_Current();
  ASSERT_TRUE(log);
  log->log_inf("info before");
  log->log_err("error before");
  Rewrite("file=" + _dir.path() + "/other.log\nlevel=info\nstyle=none\nmaxsize=100000\n");
  log->expire_timers();
  log->log_inf("info after");
  const Log_Cfg_T now = log->config();
  EXPECT_EQ(now.level(), 15);
  EXPECT_EQ(now.console_level(), 15);
  EXPECT_EQ(now.style(), 256);
  EXPECT_EQ(now.file(), logPath);
  EXPECT_EQ(now.maxsize(), 200000u);
  Log_Release();
  const std::string content = ReadFile(logPath);
  EXPECT_EQ(Count(content, "info before"), 0u);
  EXPECT_EQ(Count(content, "error before"), 1u);
  EXPECT_EQ(Count(content, "info after"), 1u);
  EXPECT_EQ(Count(content, "End-Time"), 0u);  // style none from the re-read: no closing banner
  EXPECT_FALSE(Exists(_dir.path() + "/other.log"));
}

TEST_F(LogReload, RemovingFlushTurnsItOff) {
  Rewrite("file=" + logPath + "\nflush=1\nlevel=3\n");
  ASSERT_EQ(Log_Configure(cfgPath.c_str(), nullptr, nullptr), 0);
  std::shared_ptr<Log_Impl_T> log = Log_Current();
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->config().flush());
  EXPECT_STREQ(log->config().title(), "Running Information");
  Rewrite("file=" + logPath + "\nlevel=3\nconsole_level=1\n");
  log->expire_timers();
  log->log_err("x");
  EXPECT_FALSE(log->config().flush());
  EXPECT_EQ(log->config().console_level(), 3);  // the new level, whatever the key says
}

TEST_F(LogReload, NoChangeNoReadAndNotBeforeTenSeconds) {
  Rewrite("file=" + logPath + "\nlevel=7\n");
  ASSERT_EQ(Log_Configure(cfgPath.c_str(), nullptr, nullptr), 0);
  std::shared_ptr<Log_Impl_T> log = Log_Current();
  log->log_err("first line looks once");
  // A rewrite now is not seen before the next look, ten seconds on.
  Rewrite("file=" + logPath + "\nlevel=63\n");
  log->log_err("second");
  EXPECT_EQ(log->config().level(), 7);
  log->expire_timers();
  log->log_err("third");
  EXPECT_EQ(log->config().level(), 63);
  // The same time again: no change is seen even though the text differs.
  WriteFile(cfgPath, "[logger]\nlevel=7\n");
  SetMtime(cfgPath, _mtime);
  log->expire_timers();
  log->log_err("fourth");
  EXPECT_EQ(log->config().level(), 63);
  // A removed file reads as no keys: values stay but the absent flush is 0.
  ::unlink(cfgPath.c_str());
  log->expire_timers();
  log->log_err("fifth");
  EXPECT_EQ(log->config().level(), 63);
}

// The first configuration stays in force: a second acquire returns 0 and
// changes nothing.
TEST_F(LogReload, SecondAcquireChangesNothing) {
  Log_Cfg_T first(logPath.c_str(), "First");
  ASSERT_EQ(Log_Acquire(first), 0);
  std::shared_ptr<Log_Impl_T> log = Log_Current();
  Log_Cfg_T second((_dir.path() + "/second.log").c_str(), "Second");
  second.set_level(63);
  EXPECT_EQ(Log_Acquire(second), 0);
  EXPECT_EQ(Log_Current(), log);
  EXPECT_STREQ(log->config().title(), "First");
  EXPECT_EQ(log->config().level(), 7);
  Log_Release();
  EXPECT_FALSE(Log_Current());
  EXPECT_FALSE(Exists(_dir.path() + "/second.log"));
  EXPECT_EQ(Count(ReadFile(logPath), "First End-Time"), 1u);
  EXPECT_EQ(Log_Release(), 0);  // nothing left to release
}

// A relative file name is taken from the folder of the record's module.
TEST_F(LogReload, RelativeFileFromTheModuleFolder) {
  Log_Cfg_T cfg("avukit-relative-test.log", "Rel");
  cfg.set_module(log_this_module());
  ASSERT_EQ(Log_Acquire(cfg), 0);
  const std::string file = Log_Current()->config().file();
  Log_Release();
  EXPECT_EQ(file, log_module_folder(log_this_module()) + "avukit-relative-test.log");
  EXPECT_TRUE(Exists(file));
  ::unlink(file.c_str());
}
