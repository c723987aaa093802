// From outside: the host program with the shipped library, copied into a
// private folder, converts through the real outside encoder (found on PATH)
// while files cannot grow: on a small file system of its own (tmpfs,
// mounted by the test, which runs as root; skipped where mounting is not
// permitted), or under a file-size limit that the host program and the
// encoder it starts inherit. The encoder exits 0 when its writes fail on a
// full file system, so only a check of what it wrote tells a complete file
// from a cut one. Also: sources that the encoder cannot read as WAV files,
// real WAV layouts that it can (checked with soxi), and what a process
// leaves in its temporary folder.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "EncodingTestSupport.h"
#include "tests/HostTestSupport.h"
#include "tests/RunProcess.h"

namespace Corvane::SoundUtility::Testing {
namespace {

namespace fs = std::filesystem;

#define REQUIRE_TOOL(name) \
  if (!HaveTool(name)) GTEST_SKIP() << name << " is not installed"

// A tmpfs of `sizeBytes` at `folder` while the object lives.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, size_t sizeBytes) : _folder(folder) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      _mounted = true;
    } else {
      _error = std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (_mounted) ::umount2(_folder.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return _mounted; }
  const std::string& Error() const { return _error; }
  std::string File(const std::string& name) const { return _folder + "/" + name; }

 private:
  std::string _folder;
  bool _mounted = false;
  std::string _error;
};

#define REQUIRE_MOUNTED(fsys)                                              \
  do {                                                                     \
    if (!(fsys).Mounted()) {                                               \
      GTEST_SKIP() << "no tmpfs could be mounted: " << (fsys).Error();     \
    }                                                                      \
  } while (false)

// How the host program is started: the temporary folder it is given, and
// the largest file it (and every process it starts) may write; 0: no limit.
struct Launch {
  std::string tmpdir;
  rlim_t fileSizeLimitBytes = 0;
};

// A WAV file made by sox from a sine (the rate, channels and encoding
// options go to sox as they are).
bool SoxSine(const std::string& path, const std::vector<std::string>& format, const std::string& seconds) {
  std::vector<std::string> argv = {"sox", "-n"};
  argv.insert(argv.end(), format.begin(), format.end());
  argv.insert(argv.end(), {path, "synth", seconds, "sine", "440"});
  return RunTool(argv) == 0;
}

std::string SoxiText(const TempDir& dir, const std::string& flag, const std::string& path) {
  const std::string out = dir.File("soxi.txt");
  if (RunTool({"soxi", flag, path}, out) != 0) return "(soxi failed)";
  const Bytes b = ReadFileBytes(out);
  std::string text(b.begin(), b.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The line of the host program's command ("normalise result=1"): its last;
// the library's log lines come before it.
std::string ResultLine(const ProcessResult& r) {
  std::string text = r.output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

class EncoderHost : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("lame");
    hosttest::CopyHostAndLibrary(Host(""), AVUHOST_PATH, AVUKIT_PATH);
    fs::create_directory(Work(""));
    fs::create_directory(Tmp(""));
  }
  std::string Host(const std::string& name) const { return _dir.File("host/" + name); }
  std::string Work(const std::string& name) const { return _dir.File("work/" + name); }
  // The host program's own temporary folder, unless a test gives another.
  std::string Tmp(const std::string& name) const { return _dir.File("tmp/" + name); }

  ProcessResult Run(std::vector<std::string> args, Launch launch = {}) {
    if (launch.tmpdir.empty()) launch.tmpdir = Tmp("");
    args.insert(args.begin(), Host("avuhost"));
    // The child takes the environment and the limits of this process at
    // the spawn; both are put back right after it. The host program
    // ignores SIGXFSZ under a limit, so that its writes fail instead of
    // ending it; the encoder gets the default disposition back.
    int readFd = -1;
    pid_t pid = -1;
    {
      const hosttest::ScopedVariable tmpdir("TMPDIR", launch.tmpdir);
      std::optional<FileSizeLimit> limit;
      if (launch.fileSizeLimitBytes != 0) {
        limit.emplace(launch.fileSizeLimitBytes);
        EXPECT_TRUE(limit->Set());
      }
      pid = SpawnWithOutputPipe(args, Work(""), &readFd);
    }
    if (pid < 0) return ProcessResult();
    return CollectChild(pid, readFd);
  }

  TempDir _dir;
};

// A full file system under the destination: the decoding is cut short and
// the encoder exits 0 all the same. The user's file stays as it was,
// whether it is the source itself or only the destination, and nothing is
// left beside it.
TEST_F(EncoderHost, NormaliseOntoAFullFileSystemKeepsTheDestination) {
  struct Case {
    const char* name;
    bool ontoSource;
    size_t fileSystemBytes;
  };
  // The 8 kHz source of 2 s takes 32 KB; its 16 kHz result would take 64 KB.
  const Case cases[] = {{"onto the source itself", true, 64 * 1024}, {"onto another file", false, 16 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallFileSystem small(_dir.File(std::string("full-") + (c.ontoSource ? "a" : "b")), c.fileSystemBytes);
    REQUIRE_MOUNTED(small);
    const std::string src = c.ontoSource ? small.File("voice.wav") : Work("voice.wav");
    WavFields at8k;
    at8k.sampleRate = 8000;
    ASSERT_TRUE(WriteFileBytes(src, MakeWavImage(at8k, SpeechLikePcm(16000, 3))));
    const std::string dst = c.ontoSource ? src : small.File("keep.wav");
    if (!c.ontoSource) {
      ASSERT_TRUE(WriteFileBytes(dst, MakeWavImage(WavFields{}, TonePcm(1600, 500))));
    }
    const Bytes before = ReadFileBytes(dst);
    const ProcessResult r = Run({"normalise", src, dst});
    EXPECT_EQ(ResultLine(r), "normalise result=1");
    EXPECT_NE(r.output.find("the encoder's WAV file is unusable"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFileBytes(dst), before);
    EXPECT_EQ(ListFolder(small.File("")), std::vector<std::string>{c.ontoSource ? "voice.wav" : "keep.wav"});
  }
}

// Encoding to MP3 onto a file system with room for all but the encoder's
// last buffer: it loses that buffer when it closes the file and exits 0.
TEST_F(EncoderHost, NormaliseToMp3OntoAFullFileSystemKeepsTheDestination) {
  const std::string src = Work("stereo44.wav");
  ASSERT_TRUE(WriteFileBytes(src, StereoWavImage(44100 * 5, 44100)));
  // The encoder's own file, written where there is room, gives its size.
  ASSERT_EQ(RunTool({"lame", "-h", src, Work("whole.mp3")}), 0);
  const long long mp3Bytes = FileSizeOnDisk(Work("whole.mp3"));
  const Bytes keep = ReadFileBytes(Work("whole.mp3"));
  constexpr long long kPage = 4096;
  // The destination's pages, and whole pages short of the encoder's file.
  const long long room = kPage * ((mp3Bytes + kPage - 1) / kPage) + kPage * ((mp3Bytes - 1) / kPage);
  SmallFileSystem small(_dir.File("full-mp3"), static_cast<size_t>(room));
  REQUIRE_MOUNTED(small);
  ASSERT_TRUE(WriteFileBytes(small.File("keep.mp3"), keep));
  const ProcessResult r = Run({"normalise", src, small.File("keep.mp3")});
  EXPECT_EQ(ResultLine(r), "normalise result=1");
  EXPECT_NE(r.output.find("the encoder's MP3 file is unusable"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFileBytes(small.File("keep.mp3")), keep);
  EXPECT_EQ(ListFolder(small.File("")), std::vector<std::string>{"keep.mp3"});
}

// The same under a file-size limit, which ends the encoder at its first
// write beyond it: it used to write over the destination directly.
TEST_F(EncoderHost, NormaliseUnderAFileSizeLimitKeepsTheDestination) {
  const std::string src = Work("stereo44.wav");
  ASSERT_TRUE(WriteFileBytes(src, StereoWavImage(44100 * 3, 44100)));  // 3 s: a 60 KB MP3, a 96 KB WAV
  const std::string dst = Work("keep.wav");
  const Bytes keep = MakeWavImage(WavFields{}, TonePcm(1600, 500));
  ASSERT_TRUE(WriteFileBytes(dst, keep));
  Launch limited;
  limited.fileSizeLimitBytes = 80 * 1024;
  const ProcessResult r = Run({"normalise", src, dst}, limited);
  EXPECT_EQ(ResultLine(r), "normalise result=1");
  EXPECT_EQ(ReadFileBytes(dst), keep);
  EXPECT_EQ(ListFolder(Work("")), (std::vector<std::string>{"keep.wav", "stereo44.wav"}));
  // Without the limit the same conversion succeeds.
  EXPECT_EQ(ResultLine(Run({"normalise", src, dst})), "normalise result=0");
  EXPECT_EQ(SoxiText(_dir, "-r", dst), "16000");
}

// A source that needs the encoder is converted into the temporary folder.
// When that is nearly full, the converted file is cut short: a slice of it
// used to succeed with too little audio, a scan to report 18.6 hours.
TEST_F(EncoderHost, ConversionsIntoAFullTemporaryFolderFail) {
  SmallFileSystem small(_dir.File("small-tmp"), 128 * 1024);  // the MP3 fits, the WAV does not
  REQUIRE_MOUNTED(small);
  const std::string src = Work("stereo44.wav");
  ASSERT_TRUE(WriteFileBytes(src, StereoWavImage(44100 * 5, 44100)));  // 5 s
  Launch intoSmall;
  intoSmall.tmpdir = small.File("");
  const ProcessResult slice = Run({"slice", src, Work("slice.wav"), "5", "25"}, intoSmall);
  EXPECT_EQ(ResultLine(slice), "slice result=1");
  EXPECT_NE(slice.output.find("the encoder's WAV file is unusable"), std::string::npos) << slice.output;
  EXPECT_FALSE(FileExistsOnDisk(Work("slice.wav")));
  const ProcessResult scan = Run({"session", "scan", src}, intoSmall);
  EXPECT_EQ(scan.output.find("scan result=0"), std::string::npos) << scan.output;
  EXPECT_NE(scan.output.find("scan result="), std::string::npos) << scan.output;
  EXPECT_TRUE(ListFolder(small.File("")).empty());
  // With room, the same slice succeeds: 2 s of 16 kHz mono.
  ASSERT_EQ(ResultLine(Run({"slice", src, Work("slice.wav"), "5", "25"})), "slice result=0");
  EXPECT_EQ(SoxiText(_dir, "-s", Work("slice.wav")), "32000");
}

// Sources named ".wav" that the encoder would take for raw samples (and
// turn into a WAV file of noise) are refused; no destination is made.
TEST_F(EncoderHost, WavSourcesTheEncoderCannotReadAreRefused) {
  const Bytes good = MakeWavImage(WavFields{}, SpeechLikePcm(16000, 4));
  auto patched = [&](size_t at, uint32_t value, int bytes) {
    Bytes b = good;
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"43 bytes", Bytes(good.begin(), good.begin() + 43)},
      {"0 bits", patched(34, 0, 2)},
      {"huge format size", patched(16, 0x7FFFFFF0u, 4)},
      {"unknown format tag", patched(20, 0x1234, 2)},
      {"empty data chunk", patched(40, 0, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileBytes(Work("broken.wav"), c.bytes));
    for (const char* dst : {"out.wav", "out.mp3"}) {
      const ProcessResult r = Run({"normalise", Work("broken.wav"), Work(dst)});
      EXPECT_EQ(ResultLine(r), "normalise result=1");
      EXPECT_NE(r.output.find("is not a WAV file that the encoder reads"), std::string::npos) << r.output;
      EXPECT_FALSE(FileExistsOnDisk(Work(dst)));
    }
  }
}

// The layouts sox writes, among them the extensible format it uses for 24
// bits, still reach the encoder and come back as 16 kHz mono of the same
// length.
TEST_F(EncoderHost, RealWavLayoutsNormalise) {
  REQUIRE_TOOL("sox");
  REQUIRE_TOOL("soxi");
  struct Case {
    const char* name;
    std::vector<std::string> format;
  };
  const Case cases[] = {
      {"24-bit stereo 44.1 kHz", {"-r", "44100", "-c", "2", "-b", "24"}},
      {"32-bit float mono 22.05 kHz", {"-r", "22050", "-c", "1", "-e", "floating-point", "-b", "32"}},
      {"8-bit mono 8 kHz", {"-r", "8000", "-c", "1", "-b", "8"}},
      {"32-bit stereo 48 kHz", {"-r", "48000", "-c", "2", "-b", "32"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = Work("sox.wav");
    ASSERT_TRUE(SoxSine(src, c.format, "1"));
    ASSERT_EQ(ResultLine(Run({"normalise", src, Work("out.wav")})), "normalise result=0");
    EXPECT_EQ(SoxiText(_dir, "-r", Work("out.wav")), "16000");
    EXPECT_EQ(SoxiText(_dir, "-c", Work("out.wav")), "1");
    EXPECT_EQ(SoxiText(_dir, "-b", Work("out.wav")), "16");
    // The encoder's tag frame lets its decoder drop the delay and padding,
    // so the length comes back within a few samples of the resampling.
    const long samples = std::atol(SoxiText(_dir, "-s", Work("out.wav")).c_str());
    EXPECT_GE(samples, 16000 - 40);
    EXPECT_LE(samples, 16000 + 40);
    ASSERT_EQ(ResultLine(Run({"normalise", src, Work("out.mp3")})), "normalise result=0");
    EXPECT_EQ(SoxiText(_dir, "-t", Work("out.mp3")), "mp3");
  }
}

// Every process that converted a source, whether it scanned, sliced or
// normalised it, takes its private temporary folder with it when it ends.
TEST_F(EncoderHost, NothingIsLeftInTheTemporaryFolder) {
  const std::string src = Work("stereo44.wav");
  ASSERT_TRUE(WriteFileBytes(src, StereoWavImage(44100, 44100)));
  const std::vector<std::vector<std::string>> runs = {
      {"session", "scan", src, "wait", "1000"},
      {"slice", src, Work("slice.wav"), "0", "5"},
      {"normalise", src, Work("n.wav")},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run[0]);
    const ProcessResult r = Run(run);
    EXPECT_NE(r.output.find("result=0"), std::string::npos) << r.output;
    EXPECT_TRUE(ListFolder(Tmp("")).empty()) << "left: " << ListFolder(Tmp(""))[0];
  }
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
