// From outside: the host program, copied with the shipped library into a
// private folder, drives the file exports with UTF-8 paths that it hands on
// as UTF-16, holding characters beyond ASCII. The host program makes every
// relative path absolute from the current folder before the call (how the
// exports themselves resolve relative paths is tested through the loaded
// library, in tests/hostprogram). The exports the host program has no
// command for are called through the shipped library loaded into this test.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "FileOpsTestSupport.h"
#include "tests/HostTestSupport.h"
#include "tests/RunProcess.h"

namespace Corvane::SoundUtility::Testing {
namespace {

namespace fs = std::filesystem;

// How long a call on a FIFO may take before it counts as waiting for ever.
// Refusing a FIFO takes no time at all; the bound only keeps a call that
// waits for a writer from holding up the test run.
constexpr int kHangSeconds = 20;

// Runs `call` in a child process, which exits with its result; the child is
// killed when it has not ended within the bound.
BoundedResult CallInChild(const std::function<int()>& call, int seconds) {
  BoundedResult result;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(call() & 0xFF);
  if (pid < 0) return result;
  ReapBefore(pid, std::chrono::steady_clock::now() + std::chrono::seconds(seconds), &result);
  return result;
}

// The text a log file gained since it was `before` bytes long.
std::string LogSince(const std::string& path, size_t before) {
  const Bytes all = ReadFileBytes(path);
  return before < all.size() ? std::string(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()) : "";
}

size_t SizeOf(const std::string& path) {
  const long long size = FileSizeOnDisk(path);
  return size > 0 ? static_cast<size_t>(size) : 0;
}

// True when one of the lines is an ERR line that holds `part`.
bool HasErrLineWith(const std::string& log, const std::string& part) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find("[ERR]") != std::string::npos && line.find(part) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

// A 44-byte canonical header whose data length is `claimed`, then `pcm`.
Bytes WavClaiming(uint32_t claimed, const Bytes& pcm) {
  WavFields f;
  f.dataLength = claimed;
  f.riffSize = claimed > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : claimed + 36;
  return MakeWavImage(f, pcm, true);
}

class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    hosttest::CopyHostAndLibrary(Host(""), AVUHOST_PATH, AVUKIT_PATH);
    fs::create_directory(Work(""));
  }
  // The folder of the host program, and a different current folder.
  std::string Host(const std::string& name) const { return _dir.File("hôte/" + name); }
  std::string Work(const std::string& name) const { return _dir.File("travail/" + name); }
  // Runs the host program in the current folder `Work("")`.
  ProcessResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), Host("avuhost"));
    return RunProcess(args, Work(""));
  }
  BoundedResult RunBounded(std::vector<std::string> args) const {
    args.insert(args.begin(), Host("avuhost"));
    return RunProcessBounded(args, Work(""), std::chrono::seconds(kHangSeconds));
  }
  // The library writes its log file beside itself.
  std::string LogFile() const { return Host("avuKit.log"); }
  TempDir _dir;
};

// Regression: every file command on a FIFO waited for ever in the open of
// the FIFO (the regular-file test came after it). Each is refused at once
// with result 1 and an ERR line naming the FIFO, and leaves nothing behind.
TEST_F(HostProgram, FifosAreRefusedAtOnceByEveryCommand) {
  ASSERT_EQ(::mkfifo(Work("pipe.wav").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(Work("pipe.spx").c_str(), 0600), 0);
  WriteMonoWav(Work("ok.wav"), SpeechLikePcm(16000, 21));
  struct Row {
    std::vector<std::string> args;
    const char* resultLine;
    const char* fifo;
  };
  const std::string pipeWav = Work("pipe.wav");
  const std::string pipeSpx = Work("pipe.spx");
  const std::string ok = Work("ok.wav");
  const Row rows[] = {
      {{"details", pipeWav}, "details result=1", "pipe.wav"},
      {{"details", pipeSpx}, "details result=1", "pipe.spx"},
      {{"convert", pipeWav, Work("out.spx")}, "convert result=1", "pipe.wav"},
      {{"convert", pipeSpx, Work("out.wav")}, "convert result=1", "pipe.spx"},
      {{"slice", pipeWav, Work("out.wav"), "0", "5"}, "slice result=1", "pipe.wav"},
      {{"slice", pipeSpx, Work("out.wav"), "0", "5"}, "slice result=1", "pipe.spx"},
      {{"join", pipeWav, ok, Work("out.wav")}, "join result=1", "pipe.wav"},
      {{"join", ok, pipeWav, Work("out.wav")}, "join result=1", "pipe.wav"},
      {{"session", "scan", pipeWav}, "scan result=1", "pipe.wav"},
      {{"session", "scan", pipeSpx}, "scan result=1", "pipe.spx"},
      {{"session", "play", pipeWav, "0", "0"}, "play result=1", "pipe.wav"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const size_t logBefore = SizeOf(LogFile());
    const BoundedResult r = RunBounded(row.args);
    EXPECT_FALSE(r.timedOut) << "still waiting on the FIFO after " << kHangSeconds << " s";
    if (r.timedOut) continue;
    EXPECT_NE(r.process.output.find(row.resultLine), std::string::npos) << r.process.output;
    EXPECT_TRUE(HasErrLineWith(LogSince(LogFile(), logBefore), row.fifo)) << LogSince(LogFile(), logBefore);
    EXPECT_FALSE(FileExistsOnDisk(Work("out.wav")));
    EXPECT_FALSE(FileExistsOnDisk(Work("out.spx")));
    EXPECT_TRUE(HiddenFiles(Work("")).empty());
  }
}

// Regression: the durations followed the header's data length, not the
// audio in the file. A header claiming 0x7FFFFFFF bytes over 3 s of audio
// gave 671088 tenths in the details and the scan, and a play of a range
// beyond the 3 s started; a 44-byte file whose header claims 3 s had a
// duration of 3 s and was sliced and converted "successfully" into files
// without audio.
TEST_F(HostProgram, DurationsFollowTheAudioTheFileHolds) {
  REQUIRE_TOOL("soxi");
  const Bytes pcm = SpeechLikePcm(48000, 22);  // 30 tenths
  ASSERT_TRUE(WriteFileBytes(Work("big.wav"), WavClaiming(0x7FFFFFFFu, pcm)));
  ASSERT_TRUE(WriteFileBytes(Work("empty.wav"), WavClaiming(96000, Bytes())));

  EXPECT_EQ(Run({"details", Work("big.wav")}).output, "details result=0 time_ds=30\n");
  EXPECT_NE(Run({"session", "scan", Work("big.wav")}).output.find("scan result=0 time_ds=30\n"), std::string::npos);
  EXPECT_NE(Run({"session", "play", Work("big.wav"), "40", "50"}).output.find("play result=1\n"), std::string::npos);
  EXPECT_EQ(Run({"slice", Work("big.wav"), Work("beyond.wav"), "20", "40"}).output, "slice result=1\n");
  ASSERT_EQ(Run({"slice", Work("big.wav"), Work("whole.wav"), "0", "30"}).output, "slice result=0\n");
  EXPECT_EQ(Soxi("-s", Work("whole.wav")), "48000");
  EXPECT_TRUE(WavBody(ReadFileBytes(Work("whole.wav"))) == pcm);

  const size_t logBefore = SizeOf(LogFile());
  EXPECT_EQ(Run({"details", Work("empty.wav")}).output, "details result=1\n");
  EXPECT_TRUE(HasErrLineWith(LogSince(LogFile(), logBefore), "empty.wav"));
  EXPECT_EQ(Run({"slice", Work("empty.wav"), Work("e.wav"), "0", "10"}).output, "slice result=1\n");
  EXPECT_EQ(Run({"convert", Work("empty.wav"), Work("e.spx")}).output, "convert result=1\n");
  EXPECT_FALSE(FileExistsOnDisk(Work("e.wav")));
  EXPECT_FALSE(FileExistsOnDisk(Work("e.spx")));
  EXPECT_TRUE(HiddenFiles(Work("")).empty());
}

// Regression: the join copies the left header into its output, and a left
// input in RIFX, with 0 bits, a float tag or a format size of 0xFFFFFFF0
// gave result 0 and a file that sox could not read. Both inputs must be
// 16-bit PCM RIFF WAV files that the WAV reader accepts.
TEST_F(HostProgram, JoinRefusesInputsThatAreNo16BitPcmRiffWav) {
  REQUIRE_TOOL("soxi");
  auto valid = [] {
    WavFields f;
    f.blockAlign = 2;
    f.byteRate = 32000;
    return f;
  };
  WavFields rifx = valid();
  std::memcpy(rifx.riff, "RIFX", 5);
  WavFields zeroBits = valid();
  zeroBits.bits = 0;
  WavFields floatTag = valid();
  floatTag.formatTag = 3;
  WavFields hugeFormat = valid();
  hugeFormat.formatSize = 0xFFFFFFF0u;
  struct Row {
    const char* name;
    WavFields fields;
  };
  const Row rows[] = {{"RIFX", rifx}, {"zero bits", zeroBits}, {"float tag", floatTag}, {"format size", hugeFormat}};
  WriteMonoWav(Work("good.wav"), NoisePcm(8000, 23));
  for (const Row& row : rows) {
    for (const bool left : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (left ? " left" : " right"));
      ASSERT_TRUE(WriteFileBytes(Work("bad.wav"), MakeWavImage(row.fields, SpeechLikePcm(8000, 24))));
      const size_t logBefore = SizeOf(LogFile());
      const ProcessResult r =
          left ? Run({"join", "bad.wav", "good.wav", "out.wav"}) : Run({"join", "good.wav", "bad.wav", "out.wav"});
      EXPECT_EQ(r.output, "join result=1\n");
      EXPECT_TRUE(HasErrLineWith(LogSince(LogFile(), logBefore), "bad.wav")) << LogSince(LogFile(), logBefore);
      EXPECT_FALSE(FileExistsOnDisk(Work("out.wav")));
      std::error_code ec;
      fs::remove(Work("out.wav"), ec);
    }
  }
  // The same inputs with a valid header join into a file that sox reads.
  ASSERT_TRUE(WriteFileBytes(Work("bad.wav"), MakeWavImage(valid(), SpeechLikePcm(8000, 24))));
  ASSERT_EQ(Run({"join", "bad.wav", "good.wav", "out.wav"}).output, "join result=0\n");
  EXPECT_EQ(Soxi("-c", Work("out.wav")), "2");
  EXPECT_EQ(Soxi("-s", Work("out.wav")), "8000");
}

TEST_F(HostProgram, ConvertAndDetailsTakeRelativePathsFromTheCurrentFolder) {
  WriteMonoWav(Work("tône-ü.wav"), SpeechLikePcm(24000, 5));
  ProcessResult r = Run({"convert", "tône-ü.wav", "出力.spx"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "convert result=0\n");
  EXPECT_TRUE(FileExistsOnDisk(Work("出力.spx")));
  EXPECT_FALSE(FileExistsOnDisk(Host("出力.spx")));

  r = Run({"details", "出力.spx"});
  EXPECT_EQ(r.output, "details result=0 time_ds=15\n");
  EXPECT_EQ(r.exitCode, 0);
  r = Run({"details", Work("tône-ü.wav")});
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
  WriteMonoWav(Work("voix.wav"), SpeechLikePcm(16000, 9));
  ProcessResult r = Run({"normalise", "voix.wav", "voix-ü.mp3"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_TRUE(FileExistsOnDisk(Work("voix-ü.mp3")));
  r = Run({"normalise", "voix-ü.mp3", "retour.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadWavHeader(ReadFileBytes(Work("retour.wav"))).sampleRate, 16000u);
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

// The exports the host program has no command for, each called in a child
// process that loads the shipped library itself (nothing of it is loaded in
// this process), so that a call that waits for ever is killed at the bound.
class LibraryInChild : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(AVUKIT_PATH, _dir.File("avuKit.so")); }
  std::string File(const std::string& name) const { return _dir.File(name); }
  BoundedResult Call(const std::function<int(void* library)>& call) const {
    const std::string library = _dir.File("avuKit.so");
    return CallInChild(
        [&] {
          void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
          return handle != nullptr ? call(handle) : 99;
        },
        kHangSeconds);
  }
  TempDir _dir;
};

// Regression: merge and delete waited for ever on a FIFO, and a merge killed
// while it waited left its staged destination file behind.
TEST_F(LibraryInChild, MergeAndDeleteRefuseAFifoAtOnceAndLeaveNothing) {
  ASSERT_EQ(::mkfifo(File("pipe.wav").c_str(), 0600), 0);
  WriteMonoWav(File("a.wav"), SpeechLikePcm(16000, 25));
  const std::u16string fifo = Wide(File("pipe.wav"));
  const std::u16string a = Wide(File("a.wav"));
  const std::u16string out = Wide(File("out.wav"));
  auto merge = [](void* h) { return reinterpret_cast<ThreePaths>(::dlsym(h, "avuMergeFile")); };
  auto remove = [](void* h) { return reinterpret_cast<SliceLike>(::dlsym(h, "avuDeleteFile")); };
  struct Row {
    const char* name;
    std::function<int(void*)> call;
  };
  const Row rows[] = {
      {"merge, FIFO first", [&](void* h) { return merge(h)(fifo.c_str(), a.c_str(), out.c_str()); }},
      {"merge, FIFO second", [&](void* h) { return merge(h)(a.c_str(), fifo.c_str(), out.c_str()); }},
      {"delete", [&](void* h) { return remove(h)(fifo.c_str(), out.c_str(), 0, 5); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t logBefore = SizeOf(File("avuKit.log"));
    const BoundedResult r = Call(row.call);
    EXPECT_FALSE(r.timedOut) << "still waiting on the FIFO after " << kHangSeconds << " s";
    EXPECT_EQ(r.process.exitCode, 1);
    EXPECT_TRUE(HasErrLineWith(LogSince(File("avuKit.log"), logBefore), "pipe.wav"))
        << LogSince(File("avuKit.log"), logBefore);
    EXPECT_FALSE(FileExistsOnDisk(File("out.wav")));
    EXPECT_TRUE(HiddenFiles(_dir.Path()).empty()) << ::testing::PrintToString(HiddenFiles(_dir.Path()));
  }
}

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
