// The logger's configuration record: defaults, the keys of a section, the
// level and style words, the lists and the include/exclude filter.
#include <gtest/gtest.h>

#include <climits>

#include "base/LogConfig.h"
#include "tests/TempDir.h"
#include "tests/log/LogTestUtil.h"

using namespace Corvane::Base;
using Corvane::Platform::ProfileFile;

namespace {

// A record loaded from the keys of one "[logger]" section given as text.
Log_Cfg_T Loaded(const std::string& keys, const Log_Cfg_T& start = Log_Cfg_T("a.log", "t")) {
  Log_Cfg_T cfg(start);
  cfg.load_keys(Log_Cfg_Heap_Reg("logger", ProfileFile::Parse("[logger]\n" + keys)));
  return cfg;
}

}  // namespace

TEST(LogConfig, Defaults) {
  const Log_Cfg_T cfg("x.log", "Title");
  EXPECT_STREQ(cfg.file(), "x.log");
  EXPECT_STREQ(cfg.title(), "Title");
  EXPECT_EQ(cfg.maxsize(), 10485760u);
  EXPECT_EQ(cfg.maxcount(), 20);
  EXPECT_EQ(cfg.output(), 1);
  EXPECT_EQ(cfg.level(), 7);
  EXPECT_EQ(cfg.style(), 255);
  EXPECT_EQ(cfg.subjects(), -1);
  EXPECT_FALSE(cfg.overwrite());
  EXPECT_FALSE(cfg.flush());
  EXPECT_TRUE(cfg.head());
  EXPECT_EQ(cfg.section(), "logger");
  EXPECT_STREQ(cfg.locale(), ".ACP");
  EXPECT_EQ(cfg.console_level(), 7);
  EXPECT_EQ(cfg.charset(), 0);
  EXPECT_EQ(cfg.mode(), 0);
  EXPECT_EQ(cfg.start_time(), 0);
  const Log_Cfg_T nulls(nullptr, nullptr);
  EXPECT_STREQ(nulls.file(), "");
  EXPECT_STREQ(nulls.title(), "");
}

TEST(LogConfig, NumberKeys) {
  const Log_Cfg_T cfg = Loaded(
      "output=0x0f\nsubjects=-2\nmaxcount=010\nmode=  +3junk\nhead=0\nmaxsize=2000000\n"
      "overwrite=5\nflush=abc\n");
  EXPECT_EQ(cfg.output(), 15);
  EXPECT_EQ(cfg.subjects(), -2);
  EXPECT_EQ(cfg.maxcount(), 8);  // a leading 0 is octal
  EXPECT_EQ(cfg.mode(), 3);
  EXPECT_FALSE(cfg.head());
  EXPECT_EQ(cfg.maxsize(), 2000000u);
  EXPECT_TRUE(cfg.overwrite());
  EXPECT_FALSE(cfg.flush());  // text that is no number reads as 0
  // Out of range saturates at 32 bits.
  EXPECT_EQ(Loaded("maxcount=99999999999").maxcount(), INT_MAX);
  EXPECT_EQ(Loaded("maxcount=-99999999999").maxcount(), INT_MIN);
}

// The "Edge cases worth testing" of the configuration, one row each.
TEST(LogConfig, LevelStyleAndConsoleWords) {
  struct Case {
    const char* keys;
    int level;
    int style;
    int consoleLevel;
  } cases[] = {
      {"level=debug", 63, 255, 63},
      {"level=Warning", 7, 255, 7},
      {"level=low,warning", 0, 255, 0},  // the whole text is compared with single words
      {"level=3", 3, 255, 3},
      {"level=INFO", 15, 255, 15},
      {"level=full", -1, 255, -1},
      {"level=none", 0, 255, 0},
      {"level=detail ", 63, 255, 63},
      {"level=0x10", 16, 255, 16},
      {"level=bogus", 0, 255, 0},
      {"style=short", 7, 61, 7},
      {"style=Simple", 7, 61, 7},
      {"style=0x7e", 7, 126, 7},
      {"style=long", 7, 126, 7},
      {"style=none", 7, 256, 7},
      {"style=6", 7, 6, 7},
      {"level=15", 15, 255, 15},
      {"level=15\nconsole_level=2", 15, 255, 2},
      {"console_level=debug", 7, 255, 63},
      {"console_level=0", 7, 255, 0},
      {"level=\nstyle=", 7, 255, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const Log_Cfg_T cfg = Loaded(c.keys);
    EXPECT_EQ(cfg.level(), c.level);
    EXPECT_EQ(cfg.style(), c.style);
    EXPECT_EQ(cfg.console_level(), c.consoleLevel);
  }
}

TEST(LogConfig, MaxsizeCharsetAndTexts) {
  EXPECT_EQ(Loaded("maxsize=1000").maxsize(), 81920u);
  EXPECT_EQ(Loaded("maxsize=-1").maxsize(), 0xFFFFFFFFu);  // no practical limit
  EXPECT_EQ(Loaded("maxsize=81921").maxsize(), 81921u);
  Log_Cfg_T two("a.log", "t");
  two = Loaded("charset=2");
  EXPECT_EQ(two.charset(), 2);
  EXPECT_EQ(Loaded("charset=3", two).charset(), 2);   // out of range: the previous stays
  EXPECT_EQ(Loaded("charset=-1", two).charset(), 2);
  EXPECT_EQ(Loaded("charset=0", two).charset(), 0);
  const Log_Cfg_T texts = Loaded("locale=de_DE.UTF-8\ntitle=My Log\nfile=logs/x.log\n");
  EXPECT_STREQ(texts.locale(), "de_DE.UTF-8");
  EXPECT_STREQ(texts.title(), "My Log");
  EXPECT_STREQ(texts.file(), "logs/x.log");
  // Empty texts leave the values alone.
  const Log_Cfg_T empty = Loaded("locale=\ntitle=\nfile=\n");
  EXPECT_STREQ(empty.file(), "a.log");
  EXPECT_STREQ(empty.title(), "t");
  // A value is cut to 1023 bytes.
  EXPECT_EQ(std::string(Loaded("title=" + std::string(5000, 'x')).title()).size(), 1023u);
}

TEST(LogConfig, OverwriteAndFlushStartAtZeroHeadKeepsItsValue) {
  Log_Cfg_T start("a.log", "t");
  start.set_flush(true);
  start.set_overwrite(true);
  start.set_head(false);
  const Log_Cfg_T cfg = Loaded("level=7", start);
  EXPECT_FALSE(cfg.flush());
  EXPECT_FALSE(cfg.overwrite());
  EXPECT_FALSE(cfg.head());
}

TEST(LogConfig, Lists) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"alpha;'b;c' , gamma", {"alpha", "'b;c'", "gamma"}},
      {"a,,b;;", {"a", "b"}},
      {"\"x,y\";z", {"\"x,y\"", "z"}},
      {"'unclosed;rest", {"'unclosed;rest"}},
      {"  \t ", {}},
      {"", {}},
      {"caf\xC3\xA9 ", {"caf\xC3\xA9"}},  // bytes above 127 are never stripped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> tokens;
    log_split_list(c.text, tokens);
    EXPECT_EQ(tokens, c.tokens);
  }
  std::vector<std::string> longToken;
  log_split_list(std::string(500, 'q') + ",r", longToken);
  ASSERT_EQ(longToken.size(), 2u);
  EXPECT_EQ(longToken[0].size(), 400u);
  // Appends to what is there: a second key adds to the first.
  const Log_Cfg_T cfg = Loaded("include=alpha;'b;c' , gamma\nexclude=noise");
  EXPECT_EQ(cfg.include(), (std::vector<std::string>{"alpha", "'b;c'", "gamma"}));
  EXPECT_EQ(cfg.exclude(), (std::vector<std::string>{"noise"}));
}

TEST(LogConfig, Filter) {
  struct Case {
    const char* keys;
    const char* text;
    const char* subject;
    bool passes;
  } cases[] = {
      {"", "anything", nullptr, true},
      {"exclude=noise", "some noise here", nullptr, false},
      {"exclude=noise", "quiet", nullptr, true},
      {"include=alpha", "beta", nullptr, false},
      {"include=alpha", "xalphax", nullptr, true},
      {"include=alpha\nexclude=alpha", "alpha", nullptr, false},  // exclude first
      {"include=net", "text", "net", true},                     // subject equal to the entry
      {"exclude=net", "text", "net", false},
      {"include=ne", "text", "net", false},                     // a subject must be equal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " / " + c.text);
    EXPECT_EQ(Loaded(c.keys).passes_filter(c.text, c.subject), c.passes);
  }
}

TEST(LogConfig, WordsDirectly) {
  EXPECT_EQ(log_level_word("medium"), 15);
  EXPECT_EQ(log_level_word("NORMAL"), 15);
  EXPECT_EQ(log_level_word("Full"), -1);
  EXPECT_EQ(log_level_word("low,warning"), std::nullopt);
  EXPECT_EQ(log_style_word("all"), 255);
  EXPECT_EQ(log_style_word("normal"), 126);  // a style word, not the level row
  EXPECT_EQ(log_style_word("debug"), std::nullopt);
}

TEST(LogConfig, CopyFromInterfaceLeavesListsAndSourceEmpty) {
  Log_Cfg_T source = Loaded("include=a\nexclude=b\nlevel=63\nstyle=61\nmaxsize=100000");
  source.set_cfg_mtime(5);
  const Log_Cfg& asInterface = source;
  const Log_Cfg_T copy(asInterface);
  EXPECT_EQ(copy.level(), 63);
  EXPECT_EQ(copy.style(), 61);
  EXPECT_EQ(copy.maxsize(), 100000u);
  EXPECT_STREQ(copy.file(), "a.log");
  EXPECT_TRUE(copy.include().empty());
  EXPECT_TRUE(copy.exclude().empty());
  EXPECT_STREQ(copy.cfg_path(), "");
  EXPECT_EQ(copy.section(), "");
  EXPECT_EQ(copy.cfg_mtime(), 0);
  const Log_Cfg_T full(source);  // the record's own copy takes everything
  EXPECT_EQ(full.include(), source.include());
  EXPECT_EQ(full.cfg_mtime(), 5);
}

TEST(LogConfig, LoadFromFile) {
  TempDir dir;
  const std::string path = dir.path() + "/my.cfg";
  LogTest::WriteFile(path, "[other]\nlevel=63\n[mine]\nlevel=15\nstyle=short\n");
  Log_Cfg_T cfg("a.log", "t");
  EXPECT_EQ(cfg.load("mine", path.c_str()), 0);
  EXPECT_EQ(cfg.level(), 15);
  EXPECT_EQ(cfg.style(), 61);
  EXPECT_EQ(cfg.section(), "mine");
  EXPECT_EQ(cfg.cfg_path(), path);
  EXPECT_NE(cfg.cfg_mtime(), 0);
  // A file that does not exist is no error; nothing changes, no time.
  Log_Cfg_T missing("a.log", "t");
  EXPECT_EQ(missing.load(nullptr, (dir.path() + "/none.cfg").c_str()), 0);
  EXPECT_EQ(missing.level(), 7);
  EXPECT_EQ(missing.cfg_mtime(), 0);
  EXPECT_EQ(missing.section(), "logger");
  // No path at all reads no keys.
  Log_Cfg_T none("a.log", "t");
  EXPECT_EQ(none.load(nullptr, nullptr), 0);
  EXPECT_STREQ(none.cfg_path(), "");
  EXPECT_EQ(none.cfg_mtime(), 0);
}
