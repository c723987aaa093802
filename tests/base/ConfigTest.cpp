// INI files and the search for the library's configuration sections.
#include <gtest/gtest.h>

#include <fstream>

#include "base/ModulePaths.h"
#include "platform/ProfileFile.h"
#include "tests/TempDir.h"

using namespace Corvane::Base;
using Corvane::Platform::ProfileFile;

namespace {

// Opening for output truncates, so each call replaces the whole file and no section from an
// earlier step survives. The stream is a temporary that closes at the end of the statement, so a
// lookup on the next line reads the complete text. Binary mode keeps line ends exactly as given.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

TEST(ProfileFile, ReadsLikeTheProfileFunctions) {
  const ProfileFile p = ProfileFile::Parse(
      "\xef\xbb\xbf"
      "; comment\n"
      "top=ignored\n"
      "[Logger]\r\n"
      "  Level =  debug  \r\n"
      "file=\"a b.log\"\n"
      "single='x'\n"
      "mixed=\"y'\n"
      "note=a ; not a comment\n"
      ";level=3\n"
      "level=7\n"
      "[ cfg ]\n"
      "n=-12x\n"
      "e=\n"
      "w=abc\n"
      "[logger]\n"
      "late=1\n");
  // Names come in file order with the blanks inside the brackets trimmed, so "[ cfg ]" gives
  // "cfg". "Logger" and "logger" are listed separately, although the lookups below ignore letter
  // case.
  EXPECT_EQ(p.SectionNames(), (std::vector<std::string>{"Logger", "cfg", "logger"}));
  EXPECT_EQ(p.GetString("logger", "level").value_or("?"), "debug");  // first one of a name
  EXPECT_EQ(p.GetString("LOGGER", "FILE").value_or("?"), "a b.log");
  EXPECT_EQ(p.GetString("logger", "single").value_or("?"), "x");
  // Quotes come off only as a matching pair; a value opening with one kind and closing with the
  // other keeps both.
  EXPECT_EQ(p.GetString("logger", "mixed").value_or("?"), "\"y'");
  EXPECT_EQ(p.GetString("logger", "note").value_or("?"), "a ; not a comment");
  EXPECT_FALSE(p.GetString("logger", "late").has_value());  // only the first section counts
  EXPECT_FALSE(p.GetString("logger", "top").has_value());
  // The number ends at the first character that is no digit, so "-12x" gives -12. The default 5
  // stands in for an empty value, a missing key or a missing section, while the text "abc" counts
  // as present and gives 0.
  EXPECT_EQ(p.GetInt("cfg", "n", 5), -12);
  EXPECT_EQ(p.GetInt("cfg", "e", 5), 5);
  EXPECT_EQ(p.GetInt("cfg", "w", 5), 0);
  EXPECT_EQ(p.GetInt("cfg", "missing", 5), 5);
  EXPECT_EQ(p.GetInt("nosection", "n", 5), 5);
}

TEST(ProfileFile, MissingFileIsEmpty) {
  const ProfileFile p = ProfileFile::Read("/nonexistent/avuKit.cfg");
  EXPECT_FALSE(p.WasRead());
  EXPECT_TRUE(p.SectionNames().empty());
  EXPECT_EQ(ReadConfigInt("/nonexistent/avuKit.cfg", "cfg", "x"), 0);
}

TEST(ModulePaths, LocateConfigFileOrder) {
  TempDir dir;
  const std::string app = dir.path() + "/app/";
  // The folders must exist before Write runs, because an output stream creates a file but not its
  // parent folder.
  ASSERT_EQ(system(("mkdir -p '" + app + "lib'").c_str()), 0);
  // The fields are filled by hand so that the search runs in the temporary folder instead of
  // around the real test program.
  ModulePaths paths;
  paths.exe_path = app + "host";
  paths.exe_dir = app;
  paths.module_path = app + "lib/avuKit.so";
  paths.module_dir = app + "lib/";
  paths.module_name = "avuKit";
  paths.inited = true;

  // The marker texts show that a failed search leaves the caller's result untouched.
  cfi found{"unchanged", "unchanged"};
  EXPECT_FALSE(LocateConfigFile(paths, found, "logger", ".cfg"));
  EXPECT_EQ(found.cfg_file, "unchanged");

  Write(app + "lib/avuKit.cfg", "[logger]\nlevel=15\n");
  ASSERT_TRUE(LocateConfigFile(paths, found, "logger", ".cfg"));
  EXPECT_EQ(found.cfg_file, app + "lib/avuKit.cfg");
  EXPECT_EQ(found.sec_name, "logger");

  // The host's file with the plain section name is not used, nor one whose
  // name differs only in letter case.
  Write(app + "host.cfg", "[logger]\nlevel=1\n[AVUKIT_LOGGER]\nlevel=2\n");
  ASSERT_TRUE(LocateConfigFile(paths, found, "logger", ".cfg"));
  EXPECT_EQ(found.cfg_file, app + "lib/avuKit.cfg");

  // The prefixed section wins over the library's own file.
  Write(app + "host.cfg", "[avuKit_logger]\nlevel=3\n");
  ASSERT_TRUE(LocateConfigFile(paths, found, "logger", ".cfg"));
  EXPECT_EQ(found.cfg_file, app + "host.cfg");
  EXPECT_EQ(found.sec_name, "avuKit_logger");
  EXPECT_EQ(ReadConfigInt(found.cfg_file, found.sec_name, "LEVEL"), 3);

  // Section names are compared exactly here, unlike in ProfileFile::GetString, which finds
  // "[Logger]" under "LOGGER".
  EXPECT_TRUE(HasConfigSection(app + "host.cfg", "avuKit_logger"));
  EXPECT_FALSE(HasConfigSection(app + "host.cfg", "avukit_logger"));
}

TEST(ModulePaths, InitOnce) {
  ModulePaths paths;
  static const int anchor = 0;
  paths.Init(&anchor, "ignored");
  EXPECT_TRUE(paths.inited);
  EXPECT_FALSE(paths.exe_path.empty());
  EXPECT_EQ(paths.exe_path.front(), '/');
  EXPECT_EQ(paths.exe_dir.back(), '/');
  EXPECT_EQ(paths.module_path, paths.exe_path);  // the anchor lies in the test program
  const std::string name = paths.module_name;
  const std::string dirBefore = paths.module_dir;
  // A second Init must change nothing. Had it run, the name would be "avuKit" and the folder
  // empty, as the fresh object below shows for the same arguments.
  paths.Init(nullptr, "avuKit");
  EXPECT_EQ(paths.module_name, name);
  EXPECT_EQ(paths.module_dir, dirBefore);

  ModulePaths named;
  named.Init(nullptr, "avuKit");
  EXPECT_EQ(named.module_name, "avuKit");
  EXPECT_EQ(named.module_dir, "");
  EXPECT_EQ(named.module_path, "");
}
