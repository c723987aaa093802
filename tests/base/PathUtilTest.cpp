// Path functions with "/" as the separator; the cases written for drive
// paths elsewhere have their Linux form here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/PathUtil.h"
#include "tests/TempDir.h"

using namespace Corvane::Base;

TEST(PathUtil, NameParts) {
  EXPECT_EQ(GetBaseName("/dir.old/file"), "file");
  EXPECT_EQ(GetBaseName("/d/a.b.c"), "a.b");
  EXPECT_EQ(GetBaseName("avuKit.so"), "avuKit");
  EXPECT_EQ(GetDirectoryOfPath("/usr/lib/avuKit.so"), "/usr/lib/");
  EXPECT_EQ(GetDirectoryPart("avuKit.so"), "");
  EXPECT_EQ(GetDirectoryOfPath("/"), "/");
  // A backslash is an ordinary character of a name.
  EXPECT_EQ(GetDirectoryOfPath("/a/b\\c.wav"), "/a/");
  EXPECT_EQ(GetBaseName("/a/b\\c.wav"), "b\\c");
}

TEST(PathUtil, ExtensionChanges) {
  struct Case {
    const char* path;
    const char* replaced;  // ReplaceExtension with ".log"
    const char* changed;   // ChangeExtension with ".cfg"
  } cases[] = {
      {"/dir.old/file", "/dir.old/file", "/dir.old/file.cfg"},
      {"/usr/bin/host", "/usr/bin/host", "/usr/bin/host.cfg"},
      {"/home/u/.local/bin/host", "/home/u/.local/bin/host", "/home/u/.local/bin/host.cfg"},
      {"/app/host.exe", "/app/host.log", "/app/host.cfg"},
      {"/app/lib/avuKit.so", "/app/lib/avuKit.log", "/app/lib/avuKit.cfg"},
      {"/app/.hidden", "/app/.log", "/app/.hidden.cfg"},
      {"", "", ""},
      {"/app/", "/app/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceExtension(c.path, ".log"), c.replaced) << c.path;
    EXPECT_EQ(ChangeExtension(c.path, ".cfg"), c.changed) << c.path;
  }
}

TEST(PathUtil, NormalizeByComponents) {
  struct Case {
    const char* relative;
    const char* base;
    const char* out;
  } cases[] = {
      {"./sub/../x.wav", "/exe/dir/", "/exe/dir/x.wav"},
      {".cache/a", "/x/", "/x/.cache/a"},  // a name that merely begins with a dot
      {"../../a.wav", "/x/y/", "/a.wav"},
      {"../../../../../a.wav", "/x/y/", "/a.wav"},  // never above the root
      {"a/../../b", "/x/y/", "/x/b"},
      {"..foo/a", "/x/", "/x/..foo/a"},
      {"a//b/./c", "/x", "/x/a/b/c"},
      {"sub/", "/x/", "/x/sub/"},
      {"..", "/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.relative, c.base), c.out) << c.relative;
}

TEST(PathUtil, MakeAbsolute) {
  const std::string exeDir = GetModuleDirectory(nullptr);
  ASSERT_FALSE(exeDir.empty());
  ASSERT_EQ(exeDir.back(), '/');
  EXPECT_EQ(MakeAbsolutePath(""), "");
  EXPECT_EQ(MakeAbsolutePath("/abs/a.wav"), "/abs/a.wav");
  EXPECT_EQ(MakeAbsolutePath("a.wav"), exeDir + "a.wav");
  EXPECT_EQ(MakeAbsolutePath("./a.wav"), exeDir + "a.wav");
  const std::string base = "/x/y/";
  EXPECT_EQ(MakeAbsolutePath("../../a.wav", &base), "/a.wav");
  EXPECT_EQ(MakeAbsolutePath("../../../a.wav", &base), "/a.wav");
  EXPECT_EQ(MakeAbsolutePath("C:\\a.wav", &base), "/x/y/C:\\a.wav");  // not a Linux absolute path
}

TEST(PathUtil, ExistenceUsesStatOnly) {
  TempDir dir;
  const std::string file = dir.path() + "/f.wav";
  std::ofstream(file) << "x";
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(dir.path()));               // a folder is not a file
  EXPECT_FALSE(FileExists(dir.path() + "/*.wav"));    // no wildcard matching
  EXPECT_FALSE(FileExists(dir.path() + "/?.wav"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(dir.path()));
  EXPECT_TRUE(DirectoryExists("/"));
  EXPECT_FALSE(DirectoryExists(file));
  // "*" is a legal name character: such a file is found by its own name.
  const std::string star = dir.path() + "/*.wav";
  std::ofstream(star) << "x";
  EXPECT_TRUE(FileExists(star));
}
