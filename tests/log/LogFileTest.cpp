// Log files: open modes, folders, rotation into named backups, pruning, and
// the handling of a backup copy that fails.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "base/LogCore.h"
#include "base/LogFile.h"
#include "tests/TempDir.h"
#include "tests/log/LogTestUtil.h"

using namespace Corvane::Base;
using namespace LogTest;

namespace {

// Returns the names in a folder without "." and "..". readdir gives entries in no fixed order, so
// they are sorted to let tests compare whole lists or use an index. A folder that cannot be opened
// gives an empty list.
std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the order of log_list_backups, which the tests below rely on: the oldest backup comes
// first and the newest last.
std::vector<std::string> BackupPaths(const std::string& logPath) {
  std::vector<std::string> paths;
  for (const Log_Backup& b : log_list_backups(logPath)) paths.push_back(b.path);
  return paths;
}

// Gives each test its own folder and logger. Members are destroyed in reverse order, so _log goes
// before _dir, the folder its files lie in.
class LogFile : public ::testing::Test {
 protected:
  Log_Cfg_T Config(const std::string& file) {
    Log_Cfg_T cfg(file.c_str(), "File Test");
    // Level -1 has all bits set, so no line is dropped for its level and the tests can count what
    // they write.
    cfg.set_level(-1);
    return cfg;
  }
  std::string At(const std::string& name) const { return _dir.path() + "/" + name; }

  TempDir _dir;
  Log_Impl_T _log;
};

}  // namespace

TEST_F(LogFile, OpenModes) {
  // The banner begins with 61 equals signs. Mode 0 first ends an unfinished line: "abc" gets a
  // newline, while "abc\n" and an empty file get none. Mode 1 writes the banner straight after the
  // old text.
  struct Case {
    int mode;
    const char* before;
    std::string startsWith;
  } cases[] = {
      {0, "abc", "abc\n" + std::string(61, '=') + "\n"},  // a new banner starts on a new line
      {0, "abc\n", "abc\n" + std::string(61, '=') + "\n"},
      {0, "", std::string(61, '=') + "\n"},
      {1, "abc", "abc" + std::string(61, '=') + "\n"},
      {2, "old content\n", std::string(61, '=') + "\n"},  // emptied at open
      {3, "old content\n", std::string(61, '=') + "\n"},
      {9, "abc", "abc\n" + std::string(61, '=') + "\n"},  // an unknown mode is 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = At("modes.log");
    // All cases share one path, so the file is set anew here; otherwise the banners of the
    // previous case would still be in it.
    WriteFile(path, c.before);
    Log_Cfg_T cfg = Config(path);
    cfg.set_mode(c.mode);
    ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
    _log.close();
    const std::string content = ReadFile(path);
    // Only the beginning is compared, because the rest of the banner changes from run to run.
    // Content shorter than the expected text compares unequal and so fails the case.
    EXPECT_EQ(content.compare(0, c.startsWith.size(), c.startsWith), 0) << content;
    EXPECT_EQ(Count(content, "old content"), 0u);
  }
}

TEST_F(LogFile, BannersOfOpenAndClose) {
  const std::string path = At("banners.log");
  const Log_Cfg_T cfg = Config(path);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  _log.log_err("between");
  _log.close();
  const std::vector<std::string> lines = Lines(ReadFile(path));
  // Seven lines of head banner, one logged line and four lines of tail banner make 12, so the
  // logged line is at index 7 and the tail starts at index 8.
  ASSERT_EQ(lines.size(), 12u);
  // A test program is the host executable itself: no version text.
  EXPECT_TRUE(MatchesAt(lines, 0, HeadPattern("File Test", true, "", "")));
  EXPECT_TRUE(Matches(lines[7], kLongTime + R"(\[ERR\].* between)"));
  EXPECT_TRUE(MatchesAt(lines, 8, TailPattern("File Test", true)));
  // Style 256 writes no banners; neither does head 0.
  for (int variant = 0; variant < 2; ++variant) {
    const std::string quiet = At("quiet" + std::to_string(variant) + ".log");
    Log_Cfg_T q = Config(quiet);
    if (variant == 0) q.set_style(256); else q.set_head(false);
    ASSERT_EQ(_log.open(&q, nullptr, 0), 0);
    _log.log_err("only");
    _log.close();
    // A banner holds a row of equals signs, so finding no "==" shows that neither head nor tail
    // was written. The next check makes sure that the ordinary line still was.
    EXPECT_EQ(Count(ReadFile(quiet), "=="), 0u) << variant;
    EXPECT_EQ(Count(ReadFile(quiet), "only"), 1u) << variant;
  }
}

TEST_F(LogFile, MissingFoldersAreCreated) {
  // The doubled slash must not stop the creation of the folders; the file is then found under the
  // path with single slashes.
  const std::string path = At("a/b//c/app.log");
  const Log_Cfg_T cfg = Config(path);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  _log.close();
  EXPECT_TRUE(Exists(At("a/b/c/app.log")));
  // The path ends in a slash, and its last part, y, is created as a folder too.
  EXPECT_EQ(log_create_folders(At("x/y/")), 0);
  EXPECT_TRUE(Exists(At("x/y")));
  // A plain file stands where a folder is needed, so nothing can be created below it and the call
  // must report an error.
  WriteFile(At("file"), "");
  EXPECT_NE(log_create_folders(At("file/sub/")), 0);
}

TEST_F(LogFile, BackupNames) {
  // Serial 0 adds nothing and serial 2 adds "_2". Only the last extension of the file name is
  // taken off, so "a.b.log" keeps "a.b", and the dot in the folder "/logs.d" does not count as
  // one. Repeated slashes become single ones, and the backup ends in ".log" even when the log has
  // no extension.
  struct Case {
    const char* log;
    uint32_t serial;
    const char* backup;
  } cases[] = {
      {"/logs/app.log", 0, "/logs/app_2024-03-05_14-07-09.log"},
      {"/logs/app", 0, "/logs/app_2024-03-05_14-07-09.log"},  // no extension
      {"/logs/app.log", 2, "/logs/app_2024-03-05_14-07-09_2.log"},
      {"/logs.d/app", 0, "/logs.d/app_2024-03-05_14-07-09.log"},
      {"//logs//a.b.log", 0, "/logs/a.b_2024-03-05_14-07-09.log"},
      {"app.log", 0, "app_2024-03-05_14-07-09.log"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_backup_name(c.log, "2024-03-05_14-07-09", c.serial), c.backup);

  // The reverse direction is strict, since a name that matches may be deleted by pruning. A serial
  // that is empty or has a leading zero, a seconds field of one digit, another extension or any
  // text after ".log" is refused. "app_x_..." is refused for the log "app", so two logs with
  // similar names do not take each other's backups.
  struct Parse {
    const char* name;
    bool match;
    uint32_t serial;
  } parses[] = {
      {"app_2024-03-05_14-07-09.log", true, 0},  {"app_2024-03-05_14-07-09_1.log", true, 1},
      {"app_2024-03-05_14-07-09_12.log", true, 12}, {"app_gain.log", false, 0},
      {"app_2024-03-05_14-07-09_01.log", false, 0}, {"app_2024-03-05_14-07-09_.log", false, 0},
      {"app_2024-03-05_14-07-9.log", false, 0},     {"app_2024-03-05_14-07-09.txt", false, 0},
      {"app_2024-03-05_14-07-09.log.tmp-abc", false, 0}, {"other_2024-03-05_14-07-09.log", false, 0},
      {"app_x_2024-03-05_14-07-09.log", false, 0},  {"app_2024_03_05_14_07_09.log", false, 0},
      {"app.log", false, 0},
  };
  for (const Parse& p : parses) {
    Log_Backup b;
    EXPECT_EQ(log_parse_backup_name(p.name, "app", b), p.match) << p.name;
    // The serial is compared only after a match; for a refused name the test expects nothing of b.
    if (p.match) {
      EXPECT_EQ(b.serial, p.serial) << p.name;
    }
  }
}

// A line that would take the file past maxsize rotates it first; every part
// begins with a head banner and ends with a tail banner, backups within one
// second get serials, nothing is lost, and the file exceeds the limit only by
// its banners.
TEST_F(LogFile, RotationIntoNamedBackups) {
  const std::string path = At("rot.log");
  Log_Cfg_T cfg = Config(path);
  cfg.set_maxsize(81920);
  cfg.set_maxcount(0);  // keep every backup
  // With this style a line is just its level tag and its text, with no time, so the loop below can
  // compare whole lines exactly.
  cfg.set_style(4 | 16);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  const int kLines = 400;
  for (int i = 0; i < kLines; ++i) _log.log_inf("line " + std::to_string(i) + " " + std::string(1000, 'x'));
  _log.close();

  const std::vector<std::string> backups = BackupPaths(path);
  // A line takes about 1015 bytes, so at most 80 fit into 81920 bytes. 400 lines therefore need at
  // least five files: four backups and the current log.
  ASSERT_GE(backups.size(), 4u);
  EXPECT_EQ(std::set<std::string>(backups.begin(), backups.end()).size(), backups.size());
  int seen = 0;
  const size_t head = 7, tail = 4;
  std::vector<std::string> parts = backups;
  // The current log holds the newest lines, so it goes last. The parts are then in the order of
  // writing, which the running count in seen depends on.
  parts.push_back(path);
  for (size_t p = 0; p < parts.size(); ++p) {
    SCOPED_TRACE(parts[p]);
    const std::string content = ReadFile(parts[p]);
    const std::vector<std::string> lines = Lines(content);
    // The sizes are unsigned, so lines.size() - tail would wrap round for a part that is too
    // short; the assertion stops the test before that.
    ASSERT_GE(lines.size(), head + tail);
    const bool last = p + 1 == parts.size();
    // Only the first part has the banner of a fresh start; the later ones carry the one for a
    // continued log. In the same way only the last part ends with the banner of a real close.
    EXPECT_TRUE(MatchesAt(lines, 0, HeadPattern("File Test", p == 0, "", "")));
    EXPECT_TRUE(MatchesAt(lines, lines.size() - tail, TailPattern("File Test", last)));
    size_t bannerBytes = 0;
    // The added 1 is the newline, which is not part of the split line.
    for (size_t i = 0; i < head; ++i) bannerBytes += lines[i].size() + 1;
    for (size_t i = lines.size() - tail; i < lines.size(); ++i) bannerBytes += lines[i].size() + 1;
    EXPECT_LE(content.size() - bannerBytes, 81920u);
    for (size_t i = head; i < lines.size() - tail; ++i) {
      // seen runs on across the parts, so a line that is lost, doubled or out of order makes this
      // comparison fail, also at the border between two files.
      EXPECT_EQ(lines[i], "[INF] line " + std::to_string(seen) + " " + std::string(1000, 'x'));
      ++seen;
    }
  }
  EXPECT_EQ(seen, kLines);
}

TEST_F(LogFile, NeverMoreBackupsThanMaxcountAndTheOldestStays) {
  const std::string path = At("app.log");
  // Three backups present already.
  for (const char* old : {"app_2020-01-01_00-00-00.log", "app_2020-01-02_00-00-00.log", "app_2020-01-03_00-00-00.log"}) {
    WriteFile(At(old), "old\n");
  }
  Log_Cfg_T cfg = Config(path);
  cfg.set_maxsize(81920);
  cfg.set_maxcount(3);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  // Three backups exist and three are allowed, so one must go to make room for the new one.
  // 2020-01-02 is removed, which leaves 01-01, 01-03 and the new backup.
  EXPECT_EQ(_log.backup(), 0);
  std::vector<std::string> after = BackupPaths(path);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], At("app_2020-01-01_00-00-00.log"));  // the oldest stays
  EXPECT_EQ(after[1], At("app_2020-01-03_00-00-00.log"));  // the second-oldest went
  // Many more rotations: never more than three.
  for (int i = 0; i < 200; ++i) {
    // 200 lines of more than 2000 bytes come to over 400000 bytes, so the limit of 81920 is passed
    // several times, and the count is checked after every line.
    _log.log_err(std::string(2000, 'r'));
    ASSERT_LE(BackupPaths(path).size(), 3u);
  }
  _log.close();
  EXPECT_EQ(BackupPaths(path).front(), At("app_2020-01-01_00-00-00.log"));
}

TEST_F(LogFile, MaxcountOneKeepsOnlyTheNewest) {
  const std::string path = At("one.log");
  Log_Cfg_T cfg = Config(path);
  // With a limit of one, the rule that the oldest stays gives way: the earlier backup is removed
  // and the new one remains.
  cfg.set_maxcount(1);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  for (int i = 0; i < 5; ++i) {
    _log.log_err("part " + std::to_string(i));
    EXPECT_EQ(_log.backup(), 0);
    const std::vector<std::string> b = BackupPaths(path);
    ASSERT_EQ(b.size(), 1u);
    // The content tells which backup is left, because the rounds can fall within the same second
    // and the time in the name would not show it.
    EXPECT_EQ(Count(ReadFile(b[0]), "part " + std::to_string(i)), 1u);
  }
  _log.close();
}

TEST_F(LogFile, MaxcountZeroAccumulates) {
  const std::string path = At("many.log");
  Log_Cfg_T cfg = Config(path);
  cfg.set_maxcount(0);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  // 25 is more than the default maxcount of 20, so falling back to the default would show. The
  // calls come so fast that many share a second, and each must still get a name of its own.
  for (int i = 0; i < 25; ++i) ASSERT_EQ(_log.backup(), 0);
  _log.close();
  EXPECT_EQ(BackupPaths(path).size(), 25u);
}

TEST_F(LogFile, OverwriteEmptiesWithoutBackupButStillPrunes) {
  const std::string path = At("ow.log");
  for (const char* old : {"ow_2020-01-01_00-00-00.log", "ow_2020-01-02_00-00-00.log"}) WriteFile(At(old), "old\n");
  Log_Cfg_T cfg = Config(path);
  cfg.set_overwrite(true);
  // Pruning makes room for one new backup, as it does without overwrite, so two old files become
  // one. No copy is written then, and a single backup remains at the end.
  cfg.set_maxcount(2);
  cfg.set_maxsize(81920);
  cfg.set_style(4 | 16);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  for (int i = 0; i < 200; ++i) _log.log_err("w" + std::to_string(i) + std::string(1000, 'o'));
  _log.close();
  const std::vector<std::string> backups = BackupPaths(path);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0], At("ow_2020-01-01_00-00-00.log"));
  const std::string content = ReadFile(path);
  // The extra 1000 bytes leave room for the banners, which may take the file past maxsize.
  EXPECT_LE(content.size(), 81920u + 1000);
  EXPECT_EQ(Count(content, "[ERR] w199"), 1u);
  EXPECT_EQ(Count(content, "[ERR] w0o"), 0u);
  // About 200000 bytes are written, so the log is emptied more than once. Each emptying also
  // removes the previous continuation banner, and only the latest is left.
  EXPECT_EQ(Count(content, "Continued-Time"), 1u);
}

// Only names of the exact backup form in the log's own folder are pruned;
// other files of similar names, and backups in folders below, are kept.
TEST_F(LogFile, PruningTouchesOnlyTrueBackups) {
  const std::string path = At("avuKit.log");
  const std::vector<std::string> unrelated = {
      "avuKit_gain.log", "avuKit_2024-01-01_00-00-00.txt", "avuKit_2024-01-01_00-00-0.log",
      "avuKit_2024-01-01_00-00-00_01.log", "other_2024-01-01_00-00-00.log", "avuKit_gain_2024-01-01_00-00-00.log",
      "sub/avuKit_2024-01-01_00-00-00.log"};
  mkdir(At("sub").c_str(), 0777);
  for (const std::string& name : unrelated) WriteFile(At(name), "keep\n");
  mkdir(At("avuKit_2000-01-01_00-00-00.log").c_str(), 0777);  // a folder of a backup's name
  Log_Cfg_T cfg = Config(path);
  // A limit of one is the strictest case: any file wrongly taken for an older backup would be
  // deleted in the five rounds below.
  cfg.set_maxcount(1);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(_log.backup(), 0);
  _log.close();
  for (const std::string& name : unrelated) EXPECT_TRUE(Exists(At(name))) << name;
  EXPECT_TRUE(Exists(At("avuKit_2000-01-01_00-00-00.log")));
  // The folder with a backup's name still exists here, so a count of one also shows that it is not
  // listed as a backup.
  EXPECT_EQ(BackupPaths(path).size(), 1u);
}

TEST_F(LogFile, LogWithoutExtension) {
  const std::string path = At("app");
  const Log_Cfg_T cfg = Config(path);
  ASSERT_EQ(_log.open(&cfg, nullptr, 0), 0);
  EXPECT_EQ(_log.backup(), 0);
  _log.close();
  const std::vector<std::string> names = FileNames(_dir.path());
  // Exactly two names also means that the copying left no temporary file behind. "app" sorts
  // before "app_...", which fixes the indexes below.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "app");
  EXPECT_TRUE(Matches(names[1], R"(app_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)")) << names[1];
}

namespace {

// A file output whose backup copy always fails, as on a full disk.
class FailingBackupIO : public Log_IO {
 public:
  int open(const char*, Log_Mutex*, int, uintptr_t) override { return 0; }
  int close() override { return 0; }
  int64_t write(const void* b, size_t n) override {
    content.append(static_cast<const char*>(b), n);
    return static_cast<int64_t>(n);
  }
  int put_w(std::u16string_view) override { return 0; }
  int put(std::string_view t) override {
    content.append(t);
    return 0;
  }
  // Really empties the text, so a logger that truncated after a failed backup would lose lines and
  // the count of 300 in the test would not be reached.
  int truncate() override {
    content.clear();
    return 0;
  }
  void flush() override {}
  // Reports the true length, which keeps growing past maxsize because the failing backup leaves
  // the content as it is.
  uint64_t size() override { return content.size(); }
  int backup(const char*) override {
    ++backups;
    return ENOSPC;
  }
  int handle() const override { return 0; }
  void set_lock(Log_Mutex*) override {}
  Log_Mutex* lock() const override { return nullptr; }
  void set_cfg(Log_Cfg*) override {}
  Log_Cfg* cfg() const override { return nullptr; }

  std::string content;
  int backups = 0;
};

}  // namespace

// A failed copy is not tried again on every line (copying the whole file
// under the lock each time) but at most once a minute; nothing is lost.
TEST_F(LogFile, FailedBackupIsRetriedAtMostOnceAMinute) {
  FailingBackupIO io;
  Log_Cfg_T cfg = Config(At("full.log"));
  cfg.set_maxsize(81920);
  cfg.set_style(4 | 16);
  // io is local to the test while _log belongs to the fixture and lives longer, so the log must be
  // closed before the test returns.
  ASSERT_EQ(_log.open(&cfg, &io, 0), 0);
  CapturedFd out(STDOUT_FILENO);
  // A line takes 1007 bytes, so the limit is passed by the 82nd line at the latest. More than 200
  // further lines find the file too large, yet only one copy is tried.
  for (int i = 0; i < 300; ++i) _log.log_err(std::string(1000, 'f'));
  EXPECT_EQ(io.backups, 1);
  _log.expire_timers();  // as when the minute has passed
  _log.log_err("after a minute");
  EXPECT_EQ(io.backups, 2);
  // Taken before close, so the count below covers just the two failed attempts, with one note for
  // each.
  const std::string printed = out.Text();
  _log.close();
  EXPECT_EQ(Count(io.content, std::string("[ERR] ") + std::string(1000, 'f')), 300u);
  EXPECT_EQ(Count(printed, "Log_Impl_T::backup copy to"), 2u);
  // A given file output stays the caller's: no closing banner, not deleted.
  EXPECT_EQ(Count(io.content, "End-Time"), 0u);
}

TEST_F(LogFile, RealCopyFailureKeepsTheLogAndLeavesNoHalfBackup) {
  Log_IO_FILE io;
  const std::string path = At("keep.log");
  Log_Win32_Process_Mutex lock;
  ASSERT_EQ(lock.create("keep"), 0);
  ASSERT_EQ(io.open(path.c_str(), &lock, kLogModeAppend, 0), 0);
  ASSERT_EQ(io.put("precious\n"), 0);
  // The backup call does not create missing folders, so the copy cannot be written. The log must
  // then keep its nine bytes, as it may be emptied only after a complete copy.
  EXPECT_NE(io.backup(At("no/such/folder/b.log").c_str()), 0);
  EXPECT_EQ(ReadFile(path), "precious\n");
  EXPECT_EQ(io.size(), 9u);
  EXPECT_EQ(io.backup(At("copy.log").c_str()), 0);
  EXPECT_EQ(ReadFile(At("copy.log")), "precious\n");
  // A successful backup also empties the log; the caller does not truncate it separately.
  EXPECT_EQ(io.size(), 0u);
  EXPECT_EQ(FileNames(_dir.path()), (std::vector<std::string>{"copy.log", "keep.log"}));
  // The output was given a pointer to lock, which is destroyed before io because it was declared
  // later, so the file is closed while both exist. After that the size is 0 and writing or
  // truncating gives -1.
  io.close();
  EXPECT_EQ(io.size(), 0u);
  EXPECT_EQ(io.put("x"), -1);
  EXPECT_EQ(io.truncate(), -1);
}
