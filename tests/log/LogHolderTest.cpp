// The log holder and the bridges: where the settings are looked for, what
// reaches the log file through the facade, and logging after unload.
#include <gtest/gtest.h>

#include "base/LogFacade.h"
#include "base/LogFile.h"
#include "base/LogHolder.h"
#include "base/LogSingleton.h"
#include "tests/TempDir.h"
#include "tests/log/LogTestUtil.h"

using namespace Corvane::Base;
using namespace LogTest;

namespace {

// The host at <dir>/host and the library at <dir>/lib/avuKit.so.
class LogHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((_dir.path() + "/lib").c_str(), 0777);
    _paths.exe_path = _dir.path() + "/host";
    _paths.exe_dir = _dir.path() + "/";
    _paths.module_path = _dir.path() + "/lib/avuKit.so";
    _paths.module_dir = _dir.path() + "/lib/";
    _paths.module_name = "avuKit";
    _paths.inited = true;
  }
  std::string At(const std::string& name) const { return _dir.path() + "/" + name; }

  TempDir _dir;
  ModulePaths _paths;
};

}  // namespace

// Without a configuration file the log lies beside the library, named after
// it; level 15 writes ERR, WAN and INF lines but not VBS and DBG.
TEST_F(LogHolderTest, NoConfigurationLogsBesideTheLibrary) {
  {
    LogHolder holder(_paths);
    CapturedFd out(STDOUT_FILENO);  // the narrow bridge's echo
    LogStream(LOG_LVL_ERR) << "Class::Method - " << "error " << 42;
    LogStream(LOG_LVL_WAN) << "warning";
    LogStream(LOG_LVL_INF) << "information";
    LogStream(LOG_LVL_VBS) << "verbose";
    LogStream(LOG_LVL_DBG) << "debug";
    LogStreamA(LOG_LVL_ERR) << "narrow error";
  }
  const std::string content = ReadFile(At("lib/avuKit.log"));
  const std::vector<std::string> lines = Lines(content);
  ASSERT_GE(lines.size(), 15u);
  EXPECT_TRUE(MatchesAt(lines, 0, HeadPattern("Corvane Logging File!", true, "", "")));
  const std::string prefix = kLongTime + R"(\[(ERR|WAN|INF)\])" + kProcess + kThread + " ";
  EXPECT_TRUE(Matches(lines[7], prefix + "Class::Method - error 42"));
  EXPECT_TRUE(Matches(lines[8], prefix + "warning"));
  EXPECT_TRUE(Matches(lines[9], prefix + "information"));
  EXPECT_TRUE(Matches(lines[10], prefix + "narrow error"));
  EXPECT_TRUE(MatchesAt(lines, 11, TailPattern("Corvane Logging File!", true)));
  EXPECT_EQ(lines.size(), 15u);
}

TEST_F(LogHolderTest, WhichConfigurationFileIsUsed) {
  struct Case {
    const char* hostCfg;  // content of <dir>/host.cfg
    const char* libCfg;   // content of <dir>/lib/avuKit.cfg
    const char* logFile;  // where the log goes
    const char* title;
  } cases[] = {
      // The prefixed section of the host's file wins over the library's own.
      {"[avuKit_logger]\nfile=@/host.log\n", "[logger]\nfile=@/lib.log\n", "host.log", "Corvane Logging File!"},
      // A plain "logger" section in the host's file is not used.
      {"[logger]\nfile=@/host.log\n", "[logger]\nfile=@/lib.log\ntitle=Lib\n", "lib.log", "Lib"},
      // Section names are case-sensitive.
      {"[AVUKIT_LOGGER]\nfile=@/host.log\n", "[Logger]\nfile=@/lib.log\n", "lib/avuKit.log", "Corvane Logging File!"},
      {"", "[logger]\nlevel=debug\n", "lib/app.log", "Corvane Logging File!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logFile);
    auto expand = [this](std::string text) {
      for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) text.replace(at, 1, _dir.path());
      return text;
    };
    WriteFile(At("host.cfg"), expand(c.hostCfg));
    WriteFile(At("lib/avuKit.cfg"), expand(c.libCfg));
    {
      LogHolder holder(_paths);
      // "app.log" is relative: its folder is this library's, which in a test
      // program is the program's own; point it at the fake library folder.
      std::string file = Log_Current()->config().file();
      if (std::string(c.logFile) == "lib/app.log") {
        EXPECT_EQ(file, log_module_folder(log_this_module()) + "app.log");
        continue;
      }
      EXPECT_EQ(file, At(c.logFile));
      LogStream(LOG_LVL_ERR) << "where";
    }
    const std::string content = ReadFile(At(c.logFile));
    EXPECT_EQ(Count(content, "\tSubject:\t" + std::string(c.title) + "\n"), 1u) << content;
    EXPECT_EQ(Count(content, "] where\n"), 1u);
    for (const char* f : {"host.log", "lib.log", "lib/avuKit.log"}) ::unlink(At(f).c_str());
  }
  ::unlink((log_module_folder(log_this_module()) + "app.log").c_str());
}

TEST_F(LogHolderTest, BridgeLevelsAndTexts) {
  WriteFile(At("lib/avuKit.cfg"), "[logger]\nfile=" + At("b.log") + "\nlevel=all\nstyle=20\n");
  LogHolder holder(_paths);
  CapturedFd out(STDOUT_FILENO);
  // 64, 128, 256 and combinations of bits reach no log file.
  for (int level : {64, 128, 256, 3, 6, 1, 0}) {
    LogStream(level) << "dropped wide " << level;
    LogStreamA(level) << "dropped narrow " << level << ";";
  }
  // Every level is on disk when the call returns (there is no buffer in the
  // process); 2, 4 and 8 are flushed by the bridge in addition.
  for (int level : {2, 4, 8, 16, 32}) {
    LogStream(level) << "wide %s %d " << level;
    EXPECT_EQ(Count(ReadFile(At("b.log")), "wide %s %d " + std::to_string(level) + "\n"), 1u) << level;
    LogStreamA(level) << "narrow %n " << level;
    EXPECT_EQ(Count(ReadFile(At("b.log")), "narrow %n " + std::to_string(level) + "\n"), 1u) << level;
  }
  const std::string printed = out.Text();
  const std::string content = ReadFile(At("b.log"));
  EXPECT_EQ(Count(content, "dropped"), 0u);
  // The narrow bridge echoes every text unchanged, without a line end, the
  // dropped ones included; wide texts are not echoed.
  EXPECT_EQ(printed,
            "dropped narrow 64;dropped narrow 128;dropped narrow 256;dropped narrow 3;dropped narrow 6;"
            "dropped narrow 1;dropped narrow 0;narrow %n 2narrow %n 4narrow %n 8narrow %n 16narrow %n 32");
}

TEST_F(LogHolderTest, ExcludeStopsNarrowMessagesOnly) {
  WriteFile(At("lib/avuKit.cfg"), "[logger]\nfile=" + At("f.log") + "\nexclude=noise\n");
  {
    LogHolder holder(_paths);
    CapturedFd out(STDOUT_FILENO);
    LogStreamA(LOG_LVL_ERR) << "narrow noise";
    LogStreamA(LOG_LVL_ERR) << "narrow quiet";
    LogStream(LOG_LVL_ERR) << "wide noise";
  }
  const std::string content = ReadFile(At("f.log"));
  EXPECT_EQ(Count(content, "narrow noise"), 0u);
  EXPECT_EQ(Count(content, "narrow quiet"), 1u);
  EXPECT_EQ(Count(content, "wide noise"), 1u);
}

// After the holder is gone the hooks still point at the bridges, which find
// no logger: nothing is written, nothing is echoed, nothing crashes.
TEST_F(LogHolderTest, LoggingAfterTheHolderIsANoOp) {
  { LogHolder holder(_paths); }
  EXPECT_EQ(GetLogHooks().wide.load(), &LogWideBridge);
  EXPECT_EQ(GetLogHooks().narrow.load(), &LogNarrowBridge);
  const std::string closed = ReadFile(At("lib/avuKit.log"));
  CapturedFd out(STDOUT_FILENO);
  LogStream(LOG_LVL_ERR) << "late wide";
  LogStreamA(LOG_LVL_ERR) << "late narrow";
  LogWideBridge(LOG_LVL_ERR, nullptr);
  LogNarrowBridge(LOG_LVL_ERR, nullptr);
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(ReadFile(At("lib/avuKit.log")), closed);
}

// A configuration with level, style, file, maxsize and maxcount: lines of the
// chosen form, rotation into named backups whose parts begin and end with
// banners, never more than maxcount backups; a changed level takes effect at
// the next re-read, a changed file does not.
TEST_F(LogHolderTest, ConfiguredLevelStyleFileMaxsizeMaxcount) {
  const std::string log = At("cfg.log");
  const std::string cfgFile = At("lib/avuKit.cfg");
  WriteFile(cfgFile, "[logger]\nfile=" + log + "\nlevel=low\nstyle=short\nmaxsize=81920\nmaxcount=2\n");
  SetMtime(cfgFile, 1000000000);
  {
    LogHolder holder(_paths);
    for (int i = 0; i < 200; ++i) {
      LogStream(LOG_LVL_ERR) << "error " << i << " " << std::string(2000, 'e');
      LogStream(LOG_LVL_INF) << "info " << i;
      ASSERT_LE(log_list_backups(log).size(), 2u);
    }
    WriteFile(cfgFile, "[logger]\nfile=" + At("other.log") + "\nlevel=info\nstyle=short\n");
    SetMtime(cfgFile, 1000000001);
    Log_Current()->expire_timers();
    LogStream(LOG_LVL_INF) << "info after the change";
  }
  const std::vector<Log_Backup> backups = log_list_backups(log);
  ASSERT_EQ(backups.size(), 2u);
  const std::string line = kShortTime + R"(\[ERR\])" + kThread + R"( error (\d+) e{2000})";
  // The oldest part is kept by the pruning; the parts after it follow on
  // without a gap.
  const std::vector<std::string> parts{backups[0].path, backups[1].path, log};
  int last = -1;
  for (size_t p = 0; p < parts.size(); ++p) {
    SCOPED_TRACE(parts[p]);
    const std::vector<std::string> lines = Lines(ReadFile(parts[p]));
    ASSERT_GE(lines.size(), 11u);
    EXPECT_TRUE(MatchesAt(lines, 0, HeadPattern("Corvane Logging File!", p == 0, "", "")));
    EXPECT_TRUE(MatchesAt(lines, lines.size() - 4, TailPattern("Corvane Logging File!", p == 2)));
    for (size_t i = 7; i + 4 < lines.size(); ++i) {
      if (p == 2 && i + 5 == lines.size()) {
        EXPECT_TRUE(Matches(lines[i], kShortTime + R"(\[INF\])" + kThread + " info after the change"));
        continue;
      }
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[i], m, std::regex(line))) << lines[i].substr(0, 80);
      const int n = std::stoi(m[1]);
      if (p == 0 && i == 7) {
        EXPECT_EQ(n, 0);
      } else if (p != 1 || i != 7) {
        EXPECT_EQ(n, last + 1);
      }
      last = n;
    }
  }
  EXPECT_EQ(last, 199);
  EXPECT_FALSE(Exists(At("other.log")));
  EXPECT_EQ(Count(ReadFile(log), "] info 199"), 0u);
}
