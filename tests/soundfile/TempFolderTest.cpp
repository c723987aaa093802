// The private temporary folder: one per process, private to its user, and
// unique reserved names even when many threads ask at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/TempFolder.h"

namespace Corvane::Platform {
namespace {

TEST(TempFolder, OneFolderOnlyForThisUser) {
  const std::string folder = GetPrivateTempFolder();
  ASSERT_FALSE(folder.empty());
  // Asking again must give the same path, since the folder is shared by the whole process.
  EXPECT_EQ(GetPrivateTempFolder(), folder);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file-type bits, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TempFolder, NamesMustStayInsideTheFolder) {
  // An empty string is the refusal; here the prefix would climb out of the folder.
  EXPECT_TRUE(MakeTempFile("../x", ".wav").empty());
  EXPECT_TRUE(MakeTempFile("x", "/.wav").empty());
}

TEST(TempFolder, ManyThreadsGetDistinctKeptFiles) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 40;
  // Sized before any thread starts, so each thread appends only to its own inner vector and needs
  // no lock.
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &made] {
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(MakeTempFile("tmw", ".tmp.wav"));
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> names;
  // The trailing slash stops a sibling folder that merely shares the leading text from matching.
  const std::string folder = GetPrivateTempFolder() + "/";
  for (const auto& list : made) {
    for (const std::string& path : list) {
      ASSERT_FALSE(path.empty());
      EXPECT_EQ(path.compare(0, folder.size(), folder), 0) << path;
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      names.insert(path);
    }
  }
  // The set drops duplicates, so 8 * 40 = 320 entries remain only if no name was given twice.
  EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kPerThread));
  for (const std::string& path : names) ::unlink(path.c_str());
}

}  // namespace
}  // namespace Corvane::Platform
