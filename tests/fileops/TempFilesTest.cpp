// The owners of temporary files: DelFileOnDestroy deletes its file when the
// last shared holder goes; StagedFile writes beside the destination, keeps
// the destination's extension, its mode and its links, and removes what it
// did not commit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "FileOpsTestSupport.h"
#include "soundfile/DelFileOnDestroy.h"
#include "soundfile/StagedFile.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// Keeps the permission, set-id and sticky bits and drops the file type, so results compare
// directly with values such as 0640. A failed stat gives 0, which makes a missing file fail the
// mode checks below. A link is followed to its target.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(DelFileOnDestroy, TheLastHolderDeletesTheFile) {
  TempDir dir;
  const std::string path = dir.File("tmw123456.tmp.wav");
  WriteFileBytes(path, Bytes(10, 1));
  auto first = std::make_shared<Base::DelFileOnDestroy>(path);
  std::shared_ptr<Base::DelFileOnDestroy> second = first;
  // The count of holders falls from 2 to 1 here, so the file must still be there; only the second
  // reset runs the destructor.
  first.reset();
  EXPECT_TRUE(FileExistsOnDisk(path));
  second.reset();
  EXPECT_FALSE(FileExistsOnDisk(path));
}

TEST(DelFileOnDestroy, AFileThatHasGoneIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("gone.wav");
  { Base::DelFileOnDestroy holder(path); }
  // A folder of that name is no file and is not removed either.
  ASSERT_EQ(::mkdir(dir.File("folder.wav").c_str(), 0700), 0);
  { Base::DelFileOnDestroy holder(dir.File("folder.wav")); }
  EXPECT_TRUE(FileExistsOnDisk(dir.File("folder.wav")));
}

TEST(StagedFile, WritesBesideTheDestinationWithItsExtension) {
  TempDir dir;
  const std::string dst = dir.File("out.WAV");
  StagedFile stage(dst);
  ASSERT_TRUE(stage.IsReady()) << stage.FailureText();
  const std::string temp = stage.TempPath();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: a
  // dot, the whole destination name, then another dot.
  EXPECT_EQ(temp.rfind(dir.File(".out.WAV."), 0), 0u) << temp;
  EXPECT_EQ(temp.substr(temp.size() - 4), ".WAV");
  EXPECT_FALSE(FileExistsOnDisk(dst));
  WriteFileBytes(temp, Bytes{1, 2, 3});
  ASSERT_TRUE(stage.Commit());
  EXPECT_EQ(ReadFileBytes(dst), (Bytes{1, 2, 3}));
  EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
  // The mode of a new file is 0666 less the process umask, for example 0644 under 022. umask can
  // be read only by setting it, so the lambda sets a value and puts the old one back at once.
  EXPECT_EQ(ModeOf(dst), 0666 & ~[] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
  }());
}

TEST(StagedFile, AnUncommittedStageLeavesNothingAndTheDestinationAsItWas) {
  TempDir dir;
  const std::string dst = dir.File("keep.spx");
  WriteFileBytes(dst, Bytes{9, 9});
  {
    // The inner block ends the stage's life without a Commit, so its destructor has run before the
    // checks below.
    StagedFile stage(dst);
    ASSERT_TRUE(stage.IsReady());
    WriteFileBytes(stage.TempPath(), Bytes(100, 0));
  }
  EXPECT_EQ(ReadFileBytes(dst), (Bytes{9, 9}));
  EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
}

TEST(StagedFile, TheReplacedFileKeepsItsModeAndLinksStay) {
  TempDir dir;
  const std::string real = dir.File("real.wav");
  WriteFileBytes(real, Bytes{1});
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(real.c_str(), dir.File("link.wav").c_str()), 0);
  StagedFile stage(dir.File("link.wav"));
  ASSERT_TRUE(stage.IsReady());
  WriteFileBytes(stage.TempPath(), Bytes{2, 2});
  ASSERT_TRUE(stage.Commit());
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and could never report S_ISLNK. A rename
  // onto the link's own path would leave a regular file here.
  ASSERT_EQ(::lstat(dir.File("link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(real), (Bytes{2, 2}));
  EXPECT_EQ(ModeOf(real), 0640u);
}

TEST(StagedFile, DestinationsThatCannotBeStagedAreRefused) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder.wav").c_str(), 0700), 0);
  // In turn: an existing folder, a parent folder that does not exist, an empty file name, and a
  // device, which is not a regular file.
  for (const std::string& dst : {dir.File("folder.wav"), dir.File("missing/out.wav"), dir.File(""),
                                 std::string("/dev/null")}) {
    SCOPED_TRACE(dst);
    StagedFile stage(dst);
    EXPECT_FALSE(stage.IsReady());
    EXPECT_FALSE(stage.FailureText().empty());
    // Commit on a stage that never became ready must report failure.
    EXPECT_FALSE(stage.Commit());
  }
  EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
