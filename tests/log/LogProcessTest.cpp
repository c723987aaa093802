// Two processes appending to one log file at once leave every line whole,
// with and without rotations.
#include <gtest/gtest.h>

#include <map>

#include "base/LogFile.h"
#include "tests/TempDir.h"
#include "tests/log/LogTestUtil.h"

using namespace LogTest;

// Runs the log_writer program twice at once on one shared file, then reads back everything both
// wrote, backups included. The first case allows 104857600 bytes, more than the test writes, so
// nothing rotates; the second allows 81920 and forces many rotations. Lines are matched whole and
// tallied by tag and number, so that torn, lost and repeated lines each fail a check.
TEST(LogProcesses, TwoWritersLeaveEveryLineWhole) {
  const int kCount = 3000;
  struct Case {
    const char* maxsize;
  } cases[] = {{"104857600"}, {"81920"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxsize);
    TempDir dir;
    const std::string log = dir.path() + "/shared.log";
    const pid_t a = Spawn({LOG_WRITER_PATH, log, "A", std::to_string(kCount), c.maxsize});
    const pid_t b = Spawn({LOG_WRITER_PATH, log, "B", std::to_string(kCount), c.maxsize});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Wait(b), 0);

    std::vector<std::string> files{log};
    for (const Corvane::Base::Log_Backup& backup : Corvane::Base::log_list_backups(log)) files.push_back(backup.path);
    // Together the writers send about 9 MB of letters, over a hundred times 81920 bytes, so more
    // than ten files is a loose bound.
    if (std::string(c.maxsize) == "81920") {
      EXPECT_GT(files.size(), 10u);
    }
    const std::regex line(kLongTime + R"(\[INF\])" + kProcess + kThread + R"( ([AB]) (\d+) ([AB]*))");
    std::map<std::string, std::vector<int>> seen{{"A", std::vector<int>(kCount)}, {"B", std::vector<int>(kCount)}};
    int bad = 0;
    for (const std::string& file : files) {
      const std::string content = ReadFile(file);
      EXPECT_EQ(content.back(), '\n');
      for (const std::string& l : Lines(content)) {
        if (l == std::string(61, '=') || (!l.empty() && l[0] == '\t')) continue;  // banners
        std::smatch m;
        if (!std::regex_match(l, m, line)) {
          if (++bad < 5) ADD_FAILURE() << "broken line in " << file << ": " << l.substr(0, 200);
          continue;
        }
        const int i = std::stoi(m[2]);
        ASSERT_LT(i, kCount);
        EXPECT_EQ(m[3].str(), std::string((i * 37) % 3000, m[1].str()[0])) << l.substr(0, 100);
        ++seen[m[1]][static_cast<size_t>(i)];
      }
    }
    EXPECT_EQ(bad, 0);
    for (auto& [tag, counts] : seen) {
      for (int i = 0; i < kCount; ++i) ASSERT_EQ(counts[static_cast<size_t>(i)], 1) << tag << " " << i;
    }
  }
}
