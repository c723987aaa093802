// From outside, without the host program: the file exports' own resolution
// of relative paths, through the shipped library loaded into this test. A
// relative path names a file in the folder of the host executable (this
// test program's folder), except the channel join's inputs and output,
// which are taken from the current folder. The host program makes every
// path absolute before it calls, so only a host like this one sees that.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/RunProcess.h"
#include "tests/TempDir.h"
#include "tests/hostprogram/HostProgramRun.h"

namespace {

namespace fs = std::filesystem;
using hostprogram::ReadText;
using hostprogram::WriteText;

using TwoPaths = int (*)(const char16_t*, const char16_t*);
using ThreePaths = int (*)(const char16_t*, const char16_t*, const char16_t*);
using Detail = int (*)(const char16_t*, int*);

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string ExecutableFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  const std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return exe.substr(0, exe.rfind('/') + 1);
}

// The shipped library loaded from a private folder (its log goes there),
// and a private current folder for the test.
class ExportPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Here(""));
    fs::copy_file(AVUKIT_PATH, _dir.path() + "/avuKit.so");
    _handle = dlopen((_dir.path() + "/avuKit.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(_handle, nullptr) << dlerror();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    _oldFolder = cwd;
    ASSERT_EQ(chdir(Here("").c_str()), 0);
    // Names that no other test in the executable's folder uses.
    _prefix = "exportpaths-" + std::to_string(getpid()) + "-";
  }
  void TearDown() override {
    if (!_oldFolder.empty()) (void)chdir(_oldFolder.c_str());
    for (const std::string& name : _besideExecutable) {
      std::error_code ec;
      fs::remove(ExecutableFolder() + name, ec);
    }
    if (_handle != nullptr) dlclose(_handle);
  }
  template <typename Fn>
  Fn Find(const char* name) {
    return reinterpret_cast<Fn>(dlsym(_handle, name));
  }
  std::string Here(const std::string& name) const { return _dir.path() + "/here/" + name; }
  // A file name beside the executable, removed after the test.
  std::string Beside(const std::string& name) {
    _besideExecutable.push_back(_prefix + name);
    return _prefix + name;
  }

  TempDir _dir;
  void* _handle = nullptr;
  std::string _oldFolder;
  std::string _prefix;
  std::vector<std::string> _besideExecutable;
};

TEST_F(ExportPaths, ConvertAndDetailsResolveRelativePathsBesideTheHostExecutable) {
  auto convert = Find<TwoPaths>("avuConvertfile");
  auto detail = Find<Detail>("avuGetFileDetail");
  ASSERT_TRUE(convert && detail);
  const std::string source = Beside("tone.wav");
  const std::string target = Beside("tone.spx");
  WriteText(ExecutableFolder() + source, hostprogram::MonoWav(hostprogram::CountingPcm(15 * 3200, 5)));
  // The same name in the current folder holds another length: a wrong
  // folder would show in the duration.
  WriteText(Here(source), hostprogram::MonoWav(hostprogram::CountingPcm(4 * 3200, 5)));

  ASSERT_EQ(convert(Wide(source).c_str(), Wide(target).c_str()), 0);
  EXPECT_TRUE(fs::exists(ExecutableFolder() + target));
  EXPECT_FALSE(fs::exists(Here(target)));
  int tenths = -1;
  ASSERT_EQ(detail(Wide(target).c_str(), &tenths), 0);
  EXPECT_EQ(tenths, 15);
  ASSERT_EQ(detail(Wide(source).c_str(), &tenths), 0);
  EXPECT_EQ(tenths, 15);
  ASSERT_EQ(detail(Wide(Here(source)).c_str(), &tenths), 0);
  EXPECT_EQ(tenths, 4);
  tenths = -1;
  EXPECT_EQ(detail(Wide(Beside("missing.wav")).c_str(), &tenths), 1);
  EXPECT_EQ(tenths, -1);
}

TEST_F(ExportPaths, JoinTakesRelativePathsFromTheCurrentFolder) {
  auto join = Find<ThreePaths>("avuChannelfile");
  ASSERT_TRUE(join);
  WriteText(Here("left.wav"), hostprogram::MonoWav(hostprogram::CountingPcm(8000 * 2, 7)));
  WriteText(Here("right.wav"), hostprogram::MonoWav(hostprogram::CountingPcm(6000 * 2, 8)));
  const std::string output = Beside("stereo.wav");
  ASSERT_EQ(join(u"left.wav", u"right.wav", Wide(output).c_str()), 0);
  EXPECT_TRUE(fs::exists(Here(output)));
  EXPECT_FALSE(fs::exists(ExecutableFolder() + output));
  if (access("/usr/bin/sox", X_OK) == 0) {
    ASSERT_EQ(RunProcess({"/usr/bin/sox", "-M", Here("left.wav"), Here("right.wav"), Here("theirs.wav")}).exitCode, 0);
    EXPECT_TRUE(ReadText(Here(output)) == ReadText(Here("theirs.wav")));
  }
}

}  // namespace
