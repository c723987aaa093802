// Several threads logging while the configuration is re-read and the file
// rotates, and while the holder goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/LogCore.h"
#include "base/LogFacade.h"
#include "base/LogFile.h"
#include "base/LogHolder.h"
#include "tests/TempDir.h"
#include "tests/log/LogTestUtil.h"

using namespace Corvane::Base;
using namespace LogTest;

// Drives the logger from several threads and checks the files afterwards. The first test shares
// one logger between six writers while the main thread rewrites the configuration, forces re-reads
// and lets small files rotate; the threads are joined and the logger closed before anything is
// read back. The second test destroys a LogHolder while four threads still log through LogStream,
// so the file must end with the closing banner. In both, whole-line patterns expose torn or
// misplaced lines.
TEST(LogThreads, LinesStayWholeWhileTheConfigurationReloads) {
  TempDir dir;
  const std::string log = dir.path() + "/threads.log";
  const std::string cfgFile = dir.path() + "/threads.cfg";
  auto writeCfg = [&](int level, time_t mtime) {
    WriteFile(cfgFile, "[logger]\nlevel=" + std::to_string(level) + "\nstyle=255\nflush=1\n");
    SetMtime(cfgFile, mtime);
  };
  writeCfg(15, 1000000000);
  Log_Cfg_T cfg(log.c_str(), "Threads");
  cfg.set_maxsize(81920);
  cfg.set_maxcount(0);
  cfg.load("logger", cfgFile.c_str());
  Log_Impl_T logger;
  ASSERT_EQ(logger.open(&cfg, nullptr, 0), 0);

  const int kThreads = 6;
  const int kLines = 1500;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string text = "T" + std::to_string(t) + " " + std::to_string(i) + " " + std::string(i % 700, 'x');
        if (i % 2 == 0) {
          logger.log_inf(text);
        } else {
          logger.log_inf_w(std::u16string(text.begin(), text.end()));
        }
        logger.log_vbs("only while the level is 63");
        if (i % 100 == 0) logger.log_flush();
      }
      --running;
    });
  }
  time_t mtime = 1000000000;
  int changes = 0;
  while (running.load() > 0) {
    // Each rewrite gets a modification time one second later, since an unchanged time would not
    // count as a change; expire_timers then makes the next look due at once instead of ten seconds
    // on.
    writeCfg(changes % 2 == 0 ? 63 : 15, ++mtime);
    logger.expire_timers();
    (void)logger.config();
    ++changes;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (std::thread& th : threads) th.join();
  logger.close();
  EXPECT_GT(changes, 1);

  std::vector<std::string> files{log};
  for (const Log_Backup& b : log_list_backups(log)) files.push_back(b.path);
  EXPECT_GT(files.size(), 2u);
  const std::regex line(kLongTime + R"(\[(INF|VBS)\])" + kProcess + kThread + R"( (T(\d) (\d+) (x*)|only while the level is 63))");
  std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kLines));
  for (const std::string& file : files) {
    for (const std::string& l : Lines(ReadFile(file))) {
      if (l == std::string(61, '=') || (!l.empty() && l[0] == '\t')) continue;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, line)) << l.substr(0, 120);
      // How many verbose lines appear depends on when the level happened to be 63, so they are
      // checked for shape but not counted.
      if (m[1] == "VBS") continue;
      const int t = std::stoi(m[3]);
      const int i = std::stoi(m[4]);
      EXPECT_EQ(m[5].length(), i % 700);
      ++seen[static_cast<size_t>(t)][static_cast<size_t>(i)];
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(seen[t][i], 1) << t << " " << i;
  }
}

// Threads that keep logging while the holder is destroyed: their late lines
// are dropped, none follows the closing banner, nothing crashes.
TEST(LogThreads, HolderGoesAwayWhileThreadsLog) {
  TempDir dir;
  ModulePaths paths;
  paths.exe_path = dir.path() + "/host";
  paths.exe_dir = dir.path() + "/";
  paths.module_path = dir.path() + "/avuKit.so";
  paths.module_dir = dir.path() + "/";
  paths.module_name = "avuKit";
  paths.inited = true;
  std::atomic<bool> stop{false};
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  {
    LogHolder holder(paths);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        while (!stop.load()) {
          LogStream(LOG_LVL_ERR) << "thread " << t;
          LogStream(LOG_LVL_VBS) << "verbose " << t;
          ++logged;
        }
      });
    }
    while (logged.load() < 2000) std::this_thread::yield();
  }
  // The holder is gone here. Waiting for 2000 more passes proves that the threads really logged
  // without it before they are told to stop.
  const int atClose = logged.load();
  while (logged.load() < atClose + 2000) std::this_thread::yield();
  stop = true;
  for (std::thread& th : threads) th.join();
  const std::vector<std::string> lines = Lines(ReadFile(dir.path() + "/avuKit.log"));
  // Seven opening banner lines and four closing ones make 11, which lets the loop below start at 7
  // and stop four before the end.
  ASSERT_GE(lines.size(), 11u);
  EXPECT_TRUE(MatchesAt(lines, lines.size() - 4, TailPattern("Corvane Logging File!", true)));
  for (size_t i = 7; i + 4 < lines.size(); ++i) {
    ASSERT_TRUE(Matches(lines[i], kLongTime + R"(\[ERR\])" + kProcess + kThread + R"( thread \d)")) << lines[i];
  }
}
