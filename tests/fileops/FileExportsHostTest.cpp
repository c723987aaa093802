// From outside: the host program, copied with the shipped library into a
// private folder, drives the file exports with UTF-8 paths that it hands on
// as UTF-16, holding characters beyond ASCII. Relative paths resolve in the
// host executable's folder, except the channel join's, which resolve in the
// current folder. The exports the host program has no command for are
// called through the shipped library loaded into this test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FileOpsTestSupport.h"
#include "tests/RunProcess.h"

namespace Corvane::SoundUtility::Testing {
namespace {

namespace fs = std::filesystem;

class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Host(""));
    fs::create_directory(Work(""));
    fs::copy_file(AVUHOST_PATH, Host("avuhost"));
    fs::copy_file(AVUKIT_PATH, Host("avuKit.so"));
  }
  // The folder of the host program, and a different current folder.
  std::string Host(const std::string& name) const { return _dir.File("hôte/" + name); }
  std::string Work(const std::string& name) const { return _dir.File("travail/" + name); }
  // Runs the host program in the current folder `Work("")`.
  ProcessResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), Host("avuhost"));
    return RunProcess(args, Work(""));
  }
  TempDir _dir;
};

TEST_F(HostProgram, ConvertAndDetailsResolveRelativePathsBesideTheHost) {
  WriteMonoWav(Host("tône-ü.wav"), SpeechLikePcm(24000, 5));
  ProcessResult r = Run({"convert", "tône-ü.wav", "出力.spx"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "convert result=0\n");
  EXPECT_TRUE(FileExistsOnDisk(Host("出力.spx")));
  EXPECT_FALSE(FileExistsOnDisk(Work("出力.spx")));

  r = Run({"details", "出力.spx"});
  EXPECT_EQ(r.output, "details result=0 time_ds=15\n");
  EXPECT_EQ(r.exitCode, 0);
  r = Run({"details", Host("tône-ü.wav")});
  EXPECT_EQ(r.output, "details result=0 time_ds=15\n");
  r = Run({"details", "missing.wav"});
  EXPECT_EQ(r.output, "details result=1\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(HostProgram, SliceWithNonAsciiPathsMatchesSoxTrim) {
  REQUIRE_TOOL("sox");
  WriteMonoWav(Work("ÿ source.wav"), SpeechLikePcm(48000, 6));  // 30 tenths
  const ProcessResult r = Run({"slice", Work("ÿ source.wav"), Work("片段.wav"), "5", "25"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_TRUE(RunOk({"sox", Work("ÿ source.wav"), Work("theirs.wav"), "trim", "8000s", "=40000s"}));
  EXPECT_TRUE(ReadFileBytes(Work("片段.wav")) == ReadFileBytes(Work("theirs.wav")));
  EXPECT_EQ(Run({"slice", Work("ÿ source.wav"), Work("bad.wav"), "25", "5"}).output, "slice result=1\n");
}

TEST_F(HostProgram, JoinTakesRelativePathsFromTheCurrentFolder) {
  REQUIRE_TOOL("sox");
  WriteMonoWav(Work("links-é.wav"), SpeechLikePcm(8000, 7));
  WriteMonoWav(Work("rechts.wav"), NoisePcm(6000, 8));
  const ProcessResult r = Run({"join", "links-é.wav", "rechts.wav", "stéréo.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(FileExistsOnDisk(Host("stéréo.wav")));
  ASSERT_TRUE(RunOk({"sox", "-M", Work("links-é.wav"), Work("rechts.wav"), Work("theirs.wav")}));
  EXPECT_TRUE(ReadFileBytes(Work("stéréo.wav")) == ReadFileBytes(Work("theirs.wav")));
}

TEST_F(HostProgram, NormaliseThroughTheOutsideEncoder) {
  REQUIRE_TOOL("lame");
  WriteMonoWav(Host("voix.wav"), SpeechLikePcm(16000, 9));
  ProcessResult r = Run({"normalise", "voix.wav", "voix-ü.mp3"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_TRUE(FileExistsOnDisk(Host("voix-ü.mp3")));
  r = Run({"normalise", "voix-ü.mp3", "retour.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadWavHeader(ReadFileBytes(Host("retour.wav"))).sampleRate, 16000u);
}

TEST_F(HostProgram, BadArgumentsShowTheUsage) {
  EXPECT_EQ(Run({"slice", "a.wav", "b.wav", "1,5", "3"}).exitCode, 2);
  EXPECT_EQ(Run({"convert", "only-one.wav"}).exitCode, 2);
}

// The shipped library, copied into a private folder (its log file goes
// there) and loaded as a host loads it.
class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(AVUKIT_PATH, _dir.File("avuKit.so"));
    _handle = ::dlopen(_dir.File("avuKit.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(_handle, nullptr) << ::dlerror();
  }
  void TearDown() override {
    if (_handle != nullptr) ::dlclose(_handle);
  }
  template <typename Fn>
  Fn Find(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(_handle, name));
  }
  std::string File(const std::string& name) const { return _dir.File(name); }
  TempDir _dir;
  void* _handle = nullptr;
};

using ThreePaths = int (*)(const char16_t*, const char16_t*, const char16_t*);
using SliceLike = int (*)(const char16_t*, const char16_t*, float, float);
using EightBitPaths = int (*)(const char*, const char*);
using CopyFn = int (*)(void*, const char16_t*, const char*, int, char*, int*, float, float);
using CutFn = int (*)(void*, const char16_t*, const char*, int, char*, int*, char*, int*, float, float);
using AppendFn = int (*)(void*, const char16_t*, const char*, int, char*, int*, const char*, int*, float);

TEST_F(LoadedLibrary, MergeAndDeleteTakeWidePathsBeyondAscii) {
  const Bytes a = SpeechLikePcm(16000, 11);
  const Bytes b = TonePcm(8000, 400);
  WriteMonoWav(File("première.wav"), a);
  WriteMonoWav(File("第二.wav"), b);
  auto merge = Find<ThreePaths>("avuMergeFile");
  auto remove = Find<SliceLike>("avuDeleteFile");
  auto convertA = Find<EightBitPaths>("avuConvertfileA");
  ASSERT_TRUE(merge && remove && convertA);
  ASSERT_EQ(merge(Wide(File("première.wav")).c_str(), Wide(File("第二.wav")).c_str(), Wide(File("ü.wav")).c_str()),
            0);
  EXPECT_EQ(WavBody(ReadFileBytes(File("ü.wav"))), Concat(a, b));
  ASSERT_EQ(remove(Wide(File("ü.wav")).c_str(), Wide(File("ü.wav")).c_str(), 10, 15), 0);
  EXPECT_EQ(WavBody(ReadFileBytes(File("ü.wav"))), a);
  EXPECT_EQ(convertA(File("ü.wav").c_str(), File("ü.wov").c_str()), 0);
  EXPECT_TRUE(FileExistsOnDisk(File("ü.wov")));
}

TEST_F(LoadedLibrary, MemoryExportsFollowTheCapacityRules) {
  const Bytes pcm = SpeechLikePcm(16000, 12);
  const Bytes image = MonoWavImage(pcm);
  const char* data = reinterpret_cast<const char*>(image.data());
  const int size = static_cast<int>(image.size());
  auto copy = Find<CopyFn>("avuCopyFile");
  auto cut = Find<CutFn>("avuCutFile");
  auto append = Find<AppendFn>("avuAppendFile");
  ASSERT_TRUE(copy && cut && append);

  std::vector<char> out(100000, '#');
  int length = 9600 + 43;
  EXPECT_EQ(copy(nullptr, u".wav", data, size, out.data(), &length, 2, 5), 1);
  EXPECT_EQ(length, 9600 + 43);
  length = 9600 + 44;
  ASSERT_EQ(copy(nullptr, u".wav", data, size, out.data(), &length, 2, 5), 0);
  EXPECT_EQ(Segment(Bytes(out.begin(), out.begin() + length), 44, 9600), Segment(pcm, 6400, 9600));

  std::vector<char> rest(40000);
  int restLength = 40000;
  int cutLength = 40000;
  ASSERT_EQ(cut(nullptr, u".wav", data, size, rest.data(), &restLength, out.data(), &cutLength, 2, 5), 0);
  EXPECT_EQ(restLength, 44 + 32000 - 9600);
  EXPECT_EQ(cutLength, 44 + 9600);

  int sizeB = size;
  length = static_cast<int>(out.size());
  ASSERT_EQ(append(nullptr, u".wav", data, size, out.data(), &length, data, &sizeB, 10), 0);
  EXPECT_EQ(length, 44 + 64000);
  int negative = -1;
  EXPECT_EQ(append(nullptr, u".wav", data, size, out.data(), &length, data, &negative, 10), 1);
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
