// One message becomes one line: the prefix of each style, the level mask and
// names, the console, debugger and message-box outputs, long texts, and the
// per-level functions.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "base/LogCore.h"
#include "base/LogFacade.h"
#include "tests/TempDir.h"
#include "tests/log/LogTestUtil.h"

using namespace Corvane::Base;
using namespace LogTest;

namespace {

// Pads with zeros to at least four digits, so 26 becomes "001a"; larger values keep all their
// digits, so 70000 becomes "11170". Eight hex digits at most, so the buffer is large enough.
std::string Hex04(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04x", v);
  return buf;
}

// Fixture with a new folder and a new logger for each test. A test builds a configuration with
// Config(), opens _log with it, logs, closes, and then compares the whole file through Content().
class LogLine : public ::testing::Test {
 protected:
  // A configuration writing only lines (no banners) to the test's file.
  Log_Cfg_T Config(int style, int level = -1, int output = kLogOutputFile) {
    Log_Cfg_T cfg(path().c_str(), "Line Test");
    // The console mask starts out equal to the file mask; a test that needs them to differ sets
    // the console level afterwards. The default -1 has all bits set.
    cfg.set_style(style);
    cfg.set_level(level);
    cfg.set_console_level(level);
    cfg.set_output(output);
    cfg.set_head(false);
    return cfg;
  }
  std::string path() const { return _dir.path() + "/app.log"; }
  std::string Content() const { return ReadFile(path()); }

  // Declared before _log, so it is destroyed after it: the logger is gone before the folder object
  // is.
  TempDir _dir;
  Log_Impl_T _log;
};

}  // namespace

TEST_F(LogLine, PrefixOfEachStyle) {
  // The ids are known only at run time. The thread id is that of the test thread, so the pattern
  // holds only for messages logged from this same thread.
  const std::string pid = R"(\[Px)" + Hex04(static_cast<unsigned>(getpid())) + R"(\])";
  const std::string tid = R"(\[Tx)" + Hex04(static_cast<unsigned>(gettid())) + R"(\])";
  struct Case {
    int style;
    bool wide;
    // The subject takes exactly eight characters between its brackets: "network1234" is cut to
    // "network1", and "ab" is filled up with six spaces.
    const char* subject;
    std::string text;
    std::string pattern;  // of the whole file after one message
  } cases[] = {
      {255, true, nullptr, "hello", kLongTime + R"(\[ERR\])" + pid + tid + " hello\n"},
      {255, false, nullptr, "hello", kLongTime + R"(\[ERR\])" + pid + tid + " hello\n"},
      {61, true, nullptr, "hello", kShortTime + R"(\[ERR\])" + tid + " hello\n"},
      {126, true, nullptr, "hello", kLongTime + R"(\[ERR\])" + pid + tid + " hello\n"},
      {6, true, nullptr, "a", kLongTime + R"(\[ERR\] a)"},  // no line end added
      {16, true, nullptr, "x\r\n", " x\r\n"},              // wide: the space even without a prefix
      {16, false, nullptr, "x\r\n", "x\r\n"},              // narrow: no space without a prefix
      {16, false, nullptr, "y\n", "y\n"},
      {16 | 4, false, nullptr, "z", R"(\[ERR\] z\n)"},
      {255, false, "network1234", "s", kLongTime + R"(\[ERR\])" + pid + tid + R"(\[network1\] s\n)"},
      {32 | 16, false, "ab", "s", R"(\[ab      \] s\n)"},
      {32 | 16, true, nullptr, "s", " s\n"},  // no subject, no subject part
      {0x100 | 16, false, nullptr, "n", "n\n"},
  };
  // The rounds share one logger and one path, so each must close and then delete the file;
  // otherwise the next pattern would meet the text of the round before.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + (c.wide ? " wide " : " narrow ") + c.text);
    const Log_Cfg_T cfg = Config(c.style);
    ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
    if (c.wide) {
      // Widens each char to one UTF-16 unit, which is right only while the texts in the table are
      // plain ASCII.
      _log.log_msg_i_w(c.subject, LOG_LVL_ERR, 0, std::u16string(c.text.begin(), c.text.end()));
    } else {
      _log.log_msg_i(c.subject, LOG_LVL_ERR, 0, c.text);
    }
    _log.close();
    EXPECT_TRUE(Matches(Content(), c.pattern)) << Content();
    ::unlink(path().c_str());
  }
}

// Style 6 adds no line end, so the second prefix starts directly after "first" and one pattern has
// to cover both messages.
TEST_F(LogLine, StyleSixRunsOnIntoTheNextLine) {
  const Log_Cfg_T cfg = Config(6);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  _log.log_err("first");
  _log.log_err("second");
  _log.close();
  EXPECT_TRUE(Matches(Content(), kLongTime + R"(\[ERR\] first)" + kLongTime + R"(\[ERR\] second)")) << Content();
}

TEST_F(LogLine, LevelMaskAndNames) {
  struct Case {
    // A message is written when mask and level share a bit. Level 3 passes masks 1 and 2 but not
    // 4, since 4 & 3 is 0; mask 0 lets nothing through.
    int mask;
    int level;
    bool written;
  } cases[] = {
      {1, 3, true}, {2, 3, true}, {4, 3, false}, {7, 8, false}, {15, 8, true}, {-1, 256, true}, {0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mask) + "/" + std::to_string(c.level));
    const Log_Cfg_T cfg = Config(4 | 16, c.mask);
    ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
    _log.log_msg(c.level, "m");
    _log.close();
    const std::string expected = c.written ? std::string("[") + Log_Impl_T::level_name(c.level) + "] m\n" : "";
    EXPECT_EQ(Content(), expected);
    ::unlink(path().c_str());
  }
  // Names go by range, not by bit: 3 and 4 are WAN, 5 to 8 are INF, 9 starts VBS. The rows sit on
  // both sides of each boundary; negative levels and those above 256 give UNK.
  struct Name {
    int level;
    const char* name;
  } names[] = {{0, "CRT"},   {1, "CRT"},   {2, "ERR"},   {3, "WAN"},   {4, "WAN"},   {5, "INF"},
               {8, "INF"},   {9, "VBS"},   {16, "VBS"},  {17, "DBG"},  {32, "DBG"},  {33, "PRF"},
               {64, "PRF"},  {65, "TRC"},  {128, "TRC"}, {129, "SPK"}, {256, "SPK"}, {257, "UNK"},
               {-1, "UNK"}, {INT32_MAX, "UNK"}};
  for (const Name& n : names) EXPECT_STREQ(Log_Impl_T::level_name(n.level), n.name) << n.level;
}

TEST_F(LogLine, PerLevelFunctionsCopyTheTextAsItIs) {
  const Log_Cfg_T cfg = Config(4 | 16, 63);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  // The percent marks must come out unchanged. If the text were used as a printf format, %s and %d
  // would read missing arguments and %n would write to memory.
  _log.log_err_w(u"100%s %d %n done");
  _log.log_wan("w %s");
  _log.log_inf_w(u"i");
  _log.log_vbs("v");
  _log.log_dbg_w(u"d \u00e9\u4e2d");
  _log.close();
  EXPECT_EQ(Content(), "[ERR] 100%s %d %n done\n[WAN] w %s\n[INF] i\n[VBS] v\n[DBG] d \xC3\xA9\xE4\xB8\xAD\n");
}

TEST_F(LogLine, LongTextsAreCutWithoutSplittingCharacters) {
  const Log_Cfg_T cfg = Config(255);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  // 100000 units of surrogate pairs: the cut never leaves half a pair.
  std::u16string wide;
  // Each emoji is a surrogate pair, so 50000 of them make 100000 UTF-16 units, more than a line
  // may hold.
  for (int i = 0; i < 50000; ++i) wide += u"\U0001F600";
  _log.log_err_w(wide);
  _log.close();
  const std::string wideLine = Content();
  EXPECT_EQ(wideLine.back(), '\n');
  EXPECT_EQ(wideLine.find('?'), std::string::npos);
  // The limit counts UTF-16 units here, not bytes: 81920 units hold 40960 pairs, less the prefix.
  // In the file each pair takes four bytes, so the line may be far longer than 81920 bytes.
  EXPECT_GT(Count(wideLine, "\xF0\x9F\x98\x80"), 40000u);
  ::unlink(path().c_str());

  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  _log.log_err(std::string(100000, 'x'));
  _log.close();
  const std::string narrowLine = Content();
  // Prefix, cut text and line end together stay within the limit. The text gives way, not the line
  // end, so a following message would still start on its own line.
  EXPECT_LE(narrowLine.size(), kLogMaxLineChars);
  EXPECT_GT(narrowLine.size(), kLogMaxLineChars - 100);
  EXPECT_EQ(narrowLine.back(), '\n');
}

namespace {

// Carries the logger through the single void pointer of a pthread start routine. The job lives in
// the test's own frame, which is valid until the join.
struct SmallStackJob {
  Log_Impl_T* log;
};

void* LogOnSmallStack(void* arg) {
  Log_Impl_T* log = static_cast<SmallStackJob*>(arg)->log;
  // The text alone already fills the limit, so with the prefix added both calls also go through
  // the cutting of long lines.
  log->log_err_w(std::u16string(kLogMaxLineChars, u'w'));
  log->log_err(std::string(kLogMaxLineChars, 'n'));
  return nullptr;
}

}  // namespace

// Two 81920-character buffers would not fit on this stack; lines are built on
// the heap.
TEST_F(LogLine, LongLinesOnASmallThreadStack) {
  const Log_Cfg_T cfg = Config(255);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 128 * 1024 is 131072 bytes, while two buffers of 81920 one-byte characters need 163840. The
  // result is asserted because a refused size would leave the default stack and prove nothing.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 * 1024), 0);
  SmallStackJob job{&_log};
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, &LogOnSmallStack, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  _log.close();
  const std::vector<std::string> lines = Lines(Content());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_GT(lines[0].size(), kLogMaxLineChars - 100);
  EXPECT_GT(lines[1].size(), kLogMaxLineChars - 100);
}

TEST_F(LogLine, ConsoleCarriesTheFullLineOnlyForItsLevels) {
  Log_Cfg_T cfg = Config(4 | 16, -1, kLogOutputConsole);
  cfg.set_console_level(LOG_LVL_ERR);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  CapturedFd out(STDOUT_FILENO);
  _log.log_msg_w(LOG_LVL_ERR, u"e1");
  _log.log_msg_w(LOG_LVL_INF, u"i1");  // wide outside console_level: the text alone
  _log.log_msg(LOG_LVL_INF, "n1");     // narrow outside console_level: nothing
  _log.log_msg(LOG_LVL_ERR, "n2");
  const std::string text = out.Text();
  _log.close();
  // "i1" comes without prefix and without line end, so the next full line follows it directly.
  EXPECT_EQ(text, "[ERR] e1\ni1[ERR] n2\n");
  EXPECT_FALSE(Exists(path()));  // no file output, no file
}

TEST_F(LogLine, DebuggerAndMessageBoxGoToStandardError) {
  const Log_Cfg_T cfg = Config(4 | 16, -1, kLogOutputDebugger | kLogOutputMessageBox);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  CapturedFd err(STDERR_FILENO);
  _log.log_msg_w(LOG_LVL_ERR, u"boxed");
  _log.log_msg(LOG_LVL_INF, "narrow");
  const std::string text = err.Text();
  _log.close();
  // Each message appears twice, once plain and once behind a title. The wide call uses the fixed
  // title "Logger", the narrow one the title from the configuration.
  EXPECT_EQ(text, "[ERR] boxed\nLogger: [ERR] boxed\n[INF] narrow\nLine Test: [INF] narrow\n");
}

// With standard error a full pipe, the message box and debugger outputs drop
// the line instead of holding up the thread.
TEST_F(LogLine, MessageBoxNeverBlocks) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int flags = fcntl(pipeFds[1], F_GETFL);
  // Non-blocking only while filling: write then fails once the pipe is full, which ends the loop,
  // instead of hanging the test.
  fcntl(pipeFds[1], F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'f');
  while (write(pipeFds[1], block.data(), block.size()) > 0) {
  }
  // The flag belongs to the open pipe end and is shared by its duplicates, so it has to be
  // restored for standard error to behave like an ordinary blocking descriptor.
  fcntl(pipeFds[1], F_SETFL, flags);  // a plain write would block from here on
  std::fflush(stderr);
  const int savedErr = dup(STDERR_FILENO);
  dup2(pipeFds[1], STDERR_FILENO);

  const Log_Cfg_T cfg = Config(255, -1, kLogOutputMessageBox | kLogOutputDebugger);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  // Logs from another thread so that this one can notice a hang by timeout. The second text is far
  // longer than a 4096-byte block.
  auto done = std::async(std::launch::async, [this] {
    _log.log_err_w(u"must not wait");
    _log.log_err(std::string(20000, 'b'));
  });
  const bool finished = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!finished) {
    // Unblock the writer so that the test can end.
    char sink[65536];
    // The read end is made non-blocking so that draining stops when the pipe is empty. The value
    // of finished is already fixed, so the test still fails after the rescue.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    while (read(pipeFds[0], sink, sizeof sink) > 0) {
    }
  }
  // The task must have ended before standard error is put back and the pipe closed, because it
  // still writes to that descriptor.
  done.wait();
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  close(pipeFds[0]);
  close(pipeFds[1]);
  _log.close();
  EXPECT_TRUE(finished);
}

TEST_F(LogLine, RawWritesRulesAndIds) {
  const Log_Cfg_T cfg = Config(255);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  // Raw text gets no prefix even with style 255, and the return value is the number of bytes
  // written.
  EXPECT_EQ(_log.write_raw("raw\n", 4), 4);
  _log.write_line('-');
  _log.log_flush();
  _log.close();
  EXPECT_EQ(Content(), "raw\n" + std::string(80, '-') + "\n");
  EXPECT_EQ(_log.write_raw("x", 1), -1);  // closed
  EXPECT_EQ(Log_Impl_T::id_text(0x1a2b), "    1a2b");
  EXPECT_EQ(Log_Impl_T::id_text(0xdeadbeef), "deadbeef");
}

TEST_F(LogLine, SubjectsAndTimeStamps) {
  Log_Cfg_T cfg = Config(255);
  // 0x5 is binary 101, so subjects 0 and 2 are on and 1 and 31 are off. Number 32 lies beyond the
  // mask and counts as enabled, as does a subject given by name.
  cfg.set_subjects(0x5);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  EXPECT_TRUE(_log.subject_enabled(0));
  EXPECT_FALSE(_log.subject_enabled(1));
  EXPECT_TRUE(_log.subject_enabled(2));
  EXPECT_FALSE(_log.subject_enabled(31));
  EXPECT_TRUE(_log.subject_enabled(32));
  EXPECT_TRUE(_log.subject_enabled("any"));
  EXPECT_TRUE(Matches(_log.time_stamp(true, false), R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)"));
  EXPECT_TRUE(Matches(_log.time_stamp(false, true), R"(\d\d:\d\d:\d\d \d{3})"));
  EXPECT_TRUE(Matches(_log.time_stamp(false, false), R"(\d\d/\d\d/\d\d-\d\d:\d\d:\d\d \d{3})"));
  EXPECT_NE(_log.config().start_tick(), 0u);
  EXPECT_NE(_log.config().start_time(), 0);
}

TEST_F(LogLine, LocaleSettingNeverTouchesTheProcessLocale) {
  // Copied into a string because a later setlocale call may overwrite the text it returned. With a
  // null locale the call only queries.
  const std::string before = setlocale(LC_ALL, nullptr);
  for (const char* locale : {"de_DE.UTF-8", "", "empty", "null", "C", "skip"}) {
    Log_Cfg_T cfg = Config(255, -1, kLogOutputFile);
    cfg.load_keys(Log_Cfg_Heap_Reg("logger", Corvane::Platform::ProfileFile::Parse(
                                                   std::string("[logger]\nlocale=") + locale)));
    ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
    _log.log_err("x");
    _log.close();
    EXPECT_EQ(before, setlocale(LC_ALL, nullptr)) << locale;
  }
}

TEST_F(LogLine, NothingHappensWhenNotOpen) {
  Log_Impl_T fresh;
  // A logger that was not opened refuses the lock and raw writes with -1, and its log calls return
  // without output.
  EXPECT_EQ(fresh.lock(-1), -1);
  EXPECT_EQ(fresh.write_raw("x", 1), -1);
  CapturedFd out(STDOUT_FILENO);
  fresh.log_err("not open");
  // After close, even the console stays silent.
  const Log_Cfg_T cfg = Config(255, -1, kLogOutputConsole);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  _log.close();
  _log.log_err("closed");
  _log.log_err_w(u"closed");
  EXPECT_EQ(out.Text(), "");
}

// A file that cannot be opened fails open() with its errno; the other outputs
// still serve.
TEST_F(LogLine, UnopenableFileLeavesTheOtherOutputs) {
  // A plain file where the path needs a folder makes the open fail whatever the user's rights,
  // which a permission test would not do for root.
  WriteFile(_dir.path() + "/plain", "not a folder");
  Log_Cfg_T cfg = Config(4 | 16, -1, kLogOutputFile | kLogOutputConsole);
  cfg.set_file(_dir.path() + "/plain/app.log");
  EXPECT_NE(_log.open(&cfg, nullptr, 0), 0);
  CapturedFd out(STDOUT_FILENO);
  _log.log_err("still here");
  EXPECT_EQ(out.Text(), "[ERR] still here\n");
  // There is no open file to back up, so the call reports EBADF although the console output is
  // working.
  EXPECT_EQ(_log.backup(), EBADF);
  _log.close();
}
