// From outside: the real library, loaded by the host program from a folder
// of its own, logs from load to unload where its configuration says.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/TempDir.h"
#include "tests/log/LogTestUtil.h"

using namespace LogTest;

namespace {

// A fresh folder with a copy of the host program, and a copy of the library
// in it or in a folder below, so that tests never share a log.
class Installation {
 public:
  explicit Installation(const std::string& libFolder = "") {
    namespace fs = std::filesystem;
    _libDir = libFolder.empty() ? _dir.path() : _dir.path() + "/" + libFolder;
    fs::create_directories(_libDir);
    fs::copy_file(AVUHOST_PATH, host());
    fs::copy_file(AVUKIT_PATH, library());
  }
  std::string root() const { return _dir.path(); }
  std::string libDir() const { return _libDir; }
  std::string host() const { return _dir.path() + "/avuhost"; }
  std::string library() const { return _libDir + "/avuKit.so"; }
  // Loads the library, lists its exports and unloads it.
  int RunInfo() const { return Run({host(), "--lib", library(), "info"}); }

 private:
  TempDir _dir;
  std::string _libDir;
};

}  // namespace

// Without a configuration file: avuKit.log beside the library holds the
// opening banner after load and the closing banner after unload.
TEST(LogHost, NoConfigurationBannersBesideTheLibrary) {
  const Installation at;
  ASSERT_EQ(at.RunInfo(), 0);
  const std::vector<std::string> lines = Lines(ReadFile(at.root() + "/avuKit.log"));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_TRUE(MatchesAt(lines, 0, HeadPattern("Corvane Logging File!", true, at.host(), AVUKIT_VERSION_TEXT)));
  EXPECT_TRUE(MatchesAt(lines, 7, TailPattern("Corvane Logging File!", true)));
  // Both banners carry the host's process id.
  const std::string pid = lines[5].substr(6, lines[5].find(' ', 6) - 6);
  EXPECT_EQ(lines[9].compare(0, 6 + pid.size() + 1, "\tPID: " + pid + " "), 0) << lines[9];
}

TEST(LogHost, OpeningBannerWhileLoadedClosingAfterUnload) {
  const Installation at;
  EXPECT_EQ(LogTest::Run({LOG_DL_PROBE_PATH, at.library(), at.root() + "/avuKit.log"}), 0);
}

// A second load appends a new part to the same file.
TEST(LogHost, EachLoadAppendsAPart) {
  const Installation at;
  ASSERT_EQ(at.RunInfo(), 0);
  ASSERT_EQ(at.RunInfo(), 0);
  const std::string content = ReadFile(at.root() + "/avuKit.log");
  EXPECT_EQ(Count(content, "\tCreated-Time:\t"), 2u);
  EXPECT_EQ(Count(content, " End-Time: "), 2u);
}

// The host's file (avuhost.cfg, section "avuKit_logger") first, then the
// library's (avuKit.cfg, section "logger"); relative names are taken from
// the library's folder.
TEST(LogHost, ConfigurationFilesOfHostAndLibrary) {
  struct Case {
    const char* hostCfg;  // avuhost.cfg beside the host ("" none)
    const char* libCfg;   // avuKit.cfg beside the library ("" none)
    const char* log;      // expected log, relative to the library's folder
    const char* title;
  } cases[] = {
      {"[avuKit_logger]\nfile=host.log\ntitle=From Host\n", "[logger]\nfile=lib.log\n", "host.log", "From Host"},
      {"[logger]\nfile=host.log\n", "", "avuKit.log", "Corvane Logging File!"},
      {"", "[logger]\nfile=logs/deep/lib.log\n", "logs/deep/lib.log", "Corvane Logging File!"},
      {"", "[logger]\nlevel=debug\n", "app.log", "Corvane Logging File!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const Installation at("lib");
    if (*c.hostCfg) WriteFile(at.root() + "/avuhost.cfg", c.hostCfg);
    if (*c.libCfg) WriteFile(at.libDir() + "/avuKit.cfg", c.libCfg);
    ASSERT_EQ(at.RunInfo(), 0);
    const std::string content = ReadFile(at.libDir() + "/" + c.log);
    EXPECT_EQ(Count(content, "\tSubject:\t" + std::string(c.title) + "\n"), 1u) << content;
    EXPECT_EQ(Count(content, " End-Time: "), 1u);
    EXPECT_FALSE(Exists(at.root() + "/avuKit.log"));
  }
}
