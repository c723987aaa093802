// The outside-encoder runner with fake encoders: RunCommandLine with scripts
// and a probe program (exit codes, signals, much output, time limits, the
// exact argument vector, the working folder, the descriptors), and
// Normalizefile with a fake `lame` beside this test host (the steps it runs,
// its messages in order, temporary files).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "EncodingTestSupport.h"
#include "base/PathUtil.h"
#include "platform/TempFolder.h"
#include "soundfile/EncoderRunner.h"
#include "soundfile/SoundFileFactory.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// Runs the probe (a program, not a script, so that no shell descriptor is
// counted) and answers what it printed, field by field.
struct ProbeReport {
  std::string cwd;
  // Sorted by ParseProbe, so a test can compare it with a plain list.
  std::vector<int> fds;
  // Decoded from hex and kept in the order of the command line.
  std::vector<std::string> args;
};

// Turns pairs of hex digits into bytes: "6120" becomes "a" and a space, and "" stays "". An odd
// last digit is dropped, and std::stoi throws on a pair that does not start with a hex digit.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Picks the probe's lines by their prefix and passes over anything else. The arguments come in
// hex, which lets a newline or a tab inside one survive the splitting into lines.
ProbeReport ParseProbe(const std::string& output) {
  ProbeReport r;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cwd=", 0) == 0) r.cwd = line.substr(4);
    if (line.rfind("fds=", 0) == 0) {
      std::istringstream list(line.substr(4));
      std::string fd;
      while (std::getline(list, fd, ',')) r.fds.push_back(std::stoi(fd));
      std::sort(r.fds.begin(), r.fds.end());
    }
    // An empty argument prints a bare "arg=" and still adds an entry, so lost empty arguments show
    // up in a comparison.
    if (line.rfind("arg=", 0) == 0) r.args.push_back(Unhex(line.substr(4)));
  }
  return r;
}

// The module folder comes with a slash at its end, while the probe reports its working folder
// without one. The size test keeps "/" itself from becoming empty.
std::string HostFolder() {
  std::string folder = Base::GetModuleDirectory();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

class RunCommandLineTest : public ::testing::Test {
 protected:
  // Writes a shell script into the test's own folder and returns its path. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = _dir.File(name);
    EXPECT_TRUE(WriteScript(path, "#!/bin/sh\n" + body + "\n"));
    return path;
  }
  TempDir _dir;
};

TEST_F(RunCommandLineTest, ExitCodesAndSignals) {
  struct Case {
    const char* body;
    int32_t exitCode;
  };
  // A child ended by a signal is reported as 128 plus the signal number, as a shell does it:
  // SIGKILL gives 137, SIGSEGV 139. $$ is the script's own process, so the direct child is the one
  // that dies.
  const Case cases[] = {
      {"exit 0", 0}, {"exit 1", 1}, {"exit 7", 7}, {"kill -KILL $$", 128 + 9}, {"kill -SEGV $$", 128 + 11},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    CommandResult result;
    // The answer is true for nonzero codes too: it says that the child ran to its end, and the
    // code is left to the caller to judge.
    EXPECT_TRUE(SoundNormalizer::RunCommandLine(Script("s" + std::to_string(i++), c.body), {}, &result, -1));
    EXPECT_EQ(result.exitCode, c.exitCode);
  }
  // A null result is allowed.
  EXPECT_TRUE(SoundNormalizer::RunCommandLine(Script("null", "exit 3"), {}, nullptr, 5000));
}

TEST_F(RunCommandLineTest, ProgramsThatCannotRunAnswerFalse) {
  const std::string plain = _dir.File("not-executable");
  ASSERT_TRUE(WriteFileBytes(plain, Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}));
  CommandResult result;
  // A value that no step here produces, so that any write to the result would show.
  result.exitCode = 55;
  EXPECT_FALSE(SoundNormalizer::RunCommandLine(plain, {}, &result, -1));
  EXPECT_FALSE(SoundNormalizer::RunCommandLine(_dir.File("missing"), {}, &result, -1));
  EXPECT_FALSE(SoundNormalizer::RunCommandLine(_dir.Path(), {}, &result, -1));
  EXPECT_EQ(result.exitCode, 55) << "the result is only filled for a child that ran";
}

// Each stream carries far more than a pipe usually holds, so a runner that waited for the exit
// before reading, or read one stream only, would hang until the time limit.
TEST_F(RunCommandLineTest, AMegabyteOnEachStreamDoesNotBlockAndTheTailIsKept) {
  const std::string script = Script("loud",
                                    "head -c 1048576 /dev/zero | tr '\\000' o\n"
                                    "head -c 1048576 /dev/zero | tr '\\000' e >&2\n"
                                    "printf 'END'\n"
                                    "exit 4");
  CommandResult result;
  ASSERT_TRUE(SoundNormalizer::RunCommandLine(script, {}, &result, 60000));
  EXPECT_EQ(result.exitCode, 4);
  // Must be an ASSERT: with fewer than 4 bytes the substr below would start beyond the end and
  // throw.
  ASSERT_EQ(result.output.size(), SoundNormalizer::kOutputKeptBytes);
  // The last 'e' came through stderr and END through stdout, so this shows both streams in one
  // text in the order of writing. The absence of 'o' shows that the first megabyte was dropped.
  EXPECT_EQ(result.output.substr(result.output.size() - 4), "eEND");
  EXPECT_EQ(result.output.find('o'), std::string::npos);
}

TEST_F(RunCommandLineTest, ATimedOutChildIsKilledAndReaped) {
  const auto start = std::chrono::steady_clock::now();
  CommandResult result;
  // exec makes sleep replace the shell, so the process that is killed at 300 ms is the sleep
  // itself and no grandchild stays behind.
  EXPECT_FALSE(SoundNormalizer::RunCommandLine(Script("slow", "exec sleep 30"), {}, &result, 300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  errno = 0;
  // waitpid would answer 0 for a child still running and a pid for one that ended unreaped; -1
  // with ECHILD means that neither exists. This holds only while the test process starts no other
  // children.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left behind";
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(RunCommandLineTest, AChildThatLeavesAProcessHoldingThePipeIsNotWaitedFor) {
  const auto start = std::chrono::steady_clock::now();
  CommandResult result;
  // The background sleep inherits the output pipe and keeps it open for 4 s. A runner that read
  // until end of file would need that long, which the bound of 3 s rules out; the child's own exit
  // has to end the wait.
  ASSERT_TRUE(SoundNormalizer::RunCommandLine(Script("bg", "sleep 4 &\nexit 6"), {}, &result, -1));
  EXPECT_EQ(result.exitCode, 6);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(RunCommandLineTest, ArgumentsArriveExactlyAsGiven) {
  // Quotes, substitutions, wildcards and separators would change or vanish if a shell saw them.
  // The empty string and the newline catch joining and splitting of the arguments.
  const std::vector<std::string> hostile = {
      "two words", "\"quoted\"", "'single'", "a;b", "$(touch pwned)", "`touch pwned2`", "-leading",
      "--", "new\nline", "", "tab\there", "back\\slash", "*", "a|b>c", "\xc3\xa9t\xc3\xa9"};
  CommandResult result;
  ASSERT_TRUE(SoundNormalizer::RunCommandLine(FD_PROBE_PATH, hostile, &result, 10000));
  EXPECT_EQ(result.exitCode, 0);
  const ProbeReport r = ParseProbe(result.output);
  EXPECT_EQ(r.args, hostile);
  // If a shell had run the substitutions, touch would have made these files in the child's working
  // folder, which is the host folder.
  EXPECT_FALSE(FileExistsOnDisk(HostFolder() + "/pwned"));
  EXPECT_FALSE(FileExistsOnDisk(HostFolder() + "/pwned2"));
}

TEST_F(RunCommandLineTest, TheChildRunsInTheHostFolderWithOnlyTheStandardDescriptors) {
  // Descriptors that their owners forgot to mark close-on-exec.
  const int leakedFile = ::open("/dev/null", O_RDONLY);
  // Both ends of the pipe and the file above are open without close-on-exec, so a plain fork and
  // exec would hand all three to the child and the list of descriptors would be longer than 0, 1,
  // 2.
  int leakedPipe[2] = {-1, -1};
  ASSERT_EQ(::pipe(leakedPipe), 0);
  ASSERT_GE(leakedFile, 0);
  // Set in this process, so the probe can only see it by inheritance. It is removed right after
  // the run, before an ASSERT can leave the test.
  setenv("PROBE_EXIT", "9", 1);
  CommandResult result;
  const bool ran = SoundNormalizer::RunCommandLine(FD_PROBE_PATH, {"x"}, &result, 10000);
  unsetenv("PROBE_EXIT");
  ::close(leakedFile);
  ::close(leakedPipe[0]);
  ::close(leakedPipe[1]);
  ASSERT_TRUE(ran);
  EXPECT_EQ(result.exitCode, 9) << "the environment is inherited";
  const ProbeReport r = ParseProbe(result.output);
  EXPECT_EQ(r.cwd, HostFolder());
  EXPECT_EQ(r.fds, (std::vector<int>{0, 1, 2}));
}

// Normalizefile with a fake encoder beside this test host. The fake writes
// one line per call into $FAKE_LAME_LOG: its arguments separated by "|".
// It exits with $FAKE_LAME_ENCODE_EXIT for an encoding step and with
// $FAKE_LAME_DECODE_EXIT for a decoding step. A step that exits 0 writes
// the bytes of $FAKE_LAME_MP3_OUT (encoding) or $FAKE_LAME_WAV_OUT
// (decoding) into its output; before a failing decode it writes "partial",
// as a real encoder cut short would.
constexpr char kFakeLame[] =
    "#!/bin/sh\n"
    "line=''\n"
    "for a in \"$@\"; do line=\"$line|$a\"; done\n"
    "printf '%s\\n' \"$line\" >> \"$FAKE_LAME_LOG\"\n"
    "for last in \"$@\"; do :; done\n"
    "if [ \"$1\" = --decode ]; then\n"
    "  code=${FAKE_LAME_DECODE_EXIT:-0}\n"
    "  if [ \"$code\" = 0 ]; then cat \"$FAKE_LAME_WAV_OUT\" > \"$last\"; else printf 'partial' > \"$last\"; fi\n"
    "else\n"
    "  code=${FAKE_LAME_ENCODE_EXIT:-0}\n"
    "  cat \"$FAKE_LAME_MP3_OUT\" > \"$last\"\n"
    "fi\n"
    "exit $code\n";

// Each test gets fresh folders, a call log and good outputs for the fake. The fake is steered
// through environment variables, which belong to the whole process, so SetUp and TearDown clear
// them around each test.
class NormalizeWithFake : public ::testing::Test {
 protected:
  // The fake lies at one fixed path beside the test program, shared by the tests of this suite; a
  // test that moves it has to put it back.
  static void SetUpTestSuite() { ASSERT_TRUE(WriteScript(SoundNormalizer::EncoderPathBesideHost(), kFakeLame)); }
  static void TearDownTestSuite() { ::unlink(SoundNormalizer::EncoderPathBesideHost().c_str()); }

  void SetUp() override {
    setenv("FAKE_LAME_LOG", _dir.File("calls.log").c_str(), 1);
    // Unset means exit code 0 in the fake, so a test names only the step that it wants to fail.
    unsetenv("FAKE_LAME_ENCODE_EXIT");
    unsetenv("FAKE_LAME_DECODE_EXIT");
    _goodMp3 = Layer3Image(10, true);
    _goodWav = MakeWavImage(WavFields{}, SpeechLikePcm(1600, 5));
    UseOutputs(_goodMp3, _goodWav);
    _wav = _dir.File("in.wav");
    ASSERT_TRUE(WriteFileBytes(_wav, StereoWavImage(4410, 44100)));
    _mp3 = _dir.File("in.mp3");
    // One frame header followed by zeros is enough for a source; the complete walk over the frames
    // is demanded of the encoder's own MP3 files.
    Bytes mp3 = {0xFF, 0xF3, 0x44, 0xC4};
    mp3.resize(200, 0);
    ASSERT_TRUE(WriteFileBytes(_mp3, mp3));
  }
  void TearDown() override {
    unsetenv("FAKE_LAME_LOG");
    unsetenv("FAKE_LAME_ENCODE_EXIT");
    unsetenv("FAKE_LAME_DECODE_EXIT");
    unsetenv("FAKE_LAME_MP3_OUT");
    unsetenv("FAKE_LAME_WAV_OUT");
    // No conversion leaves a temporary file behind.
    for (const std::string& name : ListFolder(Platform::GetPrivateTempFolder())) {
      // The folder belongs to the whole process, so only names with the prefix of Normalizefile's
      // temporary files count.
      EXPECT_NE(name.rfind("nrm", 0), 0u) << "left behind: " << name;
    }
  }
  // Reads the fake's log back into one argument list per call. A logged line such as
  // "|-h|in.wav|out.mp3" loses its first bar and is split into three. An argument with a bar or a
  // newline would not survive this, and a missing log counts as no calls.
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls;
    const Bytes log = ReadFileBytes(_dir.File("calls.log"));
    std::istringstream in(std::string(log.begin(), log.end()));
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> args;
      std::istringstream fields(line.substr(1));
      std::string a;
      while (std::getline(fields, a, '|')) args.push_back(a);
      calls.push_back(args);
    }
    return calls;
  }
  // What the fake's steps write when they exit 0.
  void UseOutputs(const Bytes& mp3, const Bytes& wav) {
    // Kept in a folder of its own, because several tests compare the complete listing of _dir.
    ASSERT_TRUE(WriteFileBytes(_outputs.File("out.mp3"), mp3));
    ASSERT_TRUE(WriteFileBytes(_outputs.File("out.wav"), wav));
    setenv("FAKE_LAME_MP3_OUT", _outputs.File("out.mp3").c_str(), 1);
    setenv("FAKE_LAME_WAV_OUT", _outputs.File("out.wav").c_str(), 1);
  }
  // The file beside `dst` that the encoder wrote for it: "." + its name +
  // six characters + its extension.
  static void ExpectStagedBeside(const std::string& staged, const std::string& dst) {
    // For "out.mp3" the staged name has the form ".out.mp3.", six characters and ".mp3": 1 + 7 + 1
    // + 6 + 4 = 19 characters, 12 more than the destination. Being in the same folder also keeps
    // it on the destination's file system.
    const size_t slash = dst.rfind('/');
    const std::string name = dst.substr(slash + 1);
    EXPECT_EQ(staged.rfind(dst.substr(0, slash + 1) + "." + name + ".", 0), 0u) << staged;
    EXPECT_EQ(staged.size(), dst.size() + 1 + 1 + 6 + 4) << staged;
    // Holds after success and failure alike: the staged file has either become the destination or
    // been removed.
    EXPECT_FALSE(FileExistsOnDisk(staged));
  }

  TempDir _dir;
  TempDir _outputs;
  std::string _wav;
  std::string _mp3;
  Bytes _goodMp3;
  Bytes _goodWav;
};

TEST_F(NormalizeWithFake, TheEncoderBesideTheHostIsPreferred) {
  EXPECT_EQ(SoundNormalizer::FindEncoder(), SoundNormalizer::EncoderPathBesideHost());
  // The name is appended directly, which relies on the module folder ending in a slash.
  EXPECT_EQ(SoundNormalizer::EncoderPathBesideHost(), Base::GetModuleDirectory() + "lame");
}

TEST_F(NormalizeWithFake, ToWavEncodesIntoAPrivateTemporaryFileThenDecodes) {
  // A WAV and an MP3 source take the same two steps, so even an MP3 is encoded again before it is
  // decoded.
  for (const std::string& src : {_wav, _mp3}) {
    SCOPED_TRACE(src);
    ::unlink(_dir.File("calls.log").c_str());
    // The capital letters check that the extension is compared without regard to case. In the
    // second round the file already exists and is replaced.
    const std::string dst = _dir.File("out.WAV");
    ASSERT_TRUE(SoundNormalizer::Normalizefile(src, dst));
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    // Seven arguments up to and including the source, then the temporary MP3; the size is asserted
    // first because the lines below index into the list.
    ASSERT_EQ(calls[0].size(), 8u);
    EXPECT_EQ(std::vector<std::string>(calls[0].begin(), calls[0].begin() + 7),
              (std::vector<std::string>{"-b", "256", "--resample", "16", "-m", "m", src}));
    const std::string tmp = calls[0][7];
    EXPECT_EQ(tmp.rfind(Platform::GetPrivateTempFolder() + "/nrm", 0), 0u) << tmp;
    EXPECT_EQ(tmp.substr(tmp.size() - 4), ".mp3");
    ASSERT_EQ(calls[1].size(), 3u);
    EXPECT_EQ(calls[1][0], "--decode");
    // The decoder has to read the very file that the first step wrote.
    EXPECT_EQ(calls[1][1], tmp);
    ExpectStagedBeside(calls[1][2], dst);
    EXPECT_FALSE(FileExistsOnDisk(tmp));
    EXPECT_EQ(ReadFileBytes(dst), _goodWav);
  }
}

// An MP3 destination needs no decoding, so there is no intermediate file and the encoder writes
// straight to the staged file beside the destination.
TEST_F(NormalizeWithFake, ToMp3IsOneStepAtHigherQuality) {
  const std::string dst = _dir.File("out.mp3");
  ASSERT_TRUE(SoundNormalizer::Normalizefile(_wav, dst));
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 3u);
  EXPECT_EQ(calls[0][0], "-h");
  EXPECT_EQ(calls[0][1], _wav);
  ExpectStagedBeside(calls[0][2], dst);
  EXPECT_EQ(ReadFileBytes(dst), _goodMp3);
}

TEST_F(NormalizeWithFake, FailingStepsAreLoggedWithTheirCode) {
  struct Case {
    const char* encodeExit;
    const char* decodeExit;
    const char* dstName;
    size_t calls;
    std::string message;
  };
  // The number in brackets names the step, (1) encoding and (2) decoding; a conversion to MP3 has
  // a single step and carries none. One call in the first row shows that a failed encoding is not
  // followed by a decoding.
  const Case cases[] = {
      {"1", "0", "a.wav", 1, "SoundNormalizer::Normalizefile - Normalize Failed!(1) code =1\n"},
      {"0", "2", "b.wav", 2, "SoundNormalizer::Normalizefile - Normalize Failed!(2) code =2\n"},
      {"3", "0", "c.mp3", 1, "SoundNormalizer::Normalizefile - Normalize Failed! code =3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ::unlink(_dir.File("calls.log").c_str());
    setenv("FAKE_LAME_ENCODE_EXIT", c.encodeExit, 1);
    setenv("FAKE_LAME_DECODE_EXIT", c.decodeExit, 1);
    // Created anew in each round, so that the comparison sees the lines of one conversion only.
    NarrowLogCapture log;
    EXPECT_FALSE(SoundNormalizer::Normalizefile(_wav, _dir.File(c.dstName)));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.message});
    EXPECT_EQ(Calls().size(), c.calls);
  }
}

TEST_F(NormalizeWithFake, AFileOntoItselfIsReplacedOnlyWhenTheDecodingSucceeds) {
  const Bytes original = ReadFileBytes(_wav);
  // A mode that a newly made file would hardly get by chance, so the check at the end shows that
  // the replacement took over the mode of the old file.
  ASSERT_EQ(::chmod(_wav.c_str(), 0640), 0);
  // The fake writes "partial" before it fails. If the decoder's target were the source itself, the
  // bytes compared below would be gone.
  setenv("FAKE_LAME_DECODE_EXIT", "1", 1);
  EXPECT_FALSE(SoundNormalizer::Normalizefile(_wav, _wav));
  EXPECT_EQ(ReadFileBytes(_wav), original);
  // The complete listing also catches a staged file left behind, since its name starts with a dot
  // and would be an extra entry.
  EXPECT_EQ(ListFolder(_dir.Path()), (std::vector<std::string>{"calls.log", "in.mp3", "in.wav"}));
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[1][2], _wav) << "the decoding writes beside the source, not over it";

  unsetenv("FAKE_LAME_DECODE_EXIT");
  EXPECT_TRUE(SoundNormalizer::Normalizefile(_wav, _wav));
  EXPECT_EQ(ReadFileBytes(_wav), _goodWav);
  struct stat st {};
  ASSERT_EQ(::stat(_wav.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ListFolder(_dir.Path()), (std::vector<std::string>{"calls.log", "in.mp3", "in.wav"}));
}

TEST_F(NormalizeWithFake, ChecksRunInOrderAndOnlyTheFirstFailureIsLogged) {
  const std::string missing = _dir.File("missing.wav");
  const std::string noFolder = _dir.File("no/such/out.wav");
  const std::string txt = _dir.File("notes.txt");
  ASSERT_TRUE(WriteFileBytes(txt, Bytes(100, 'x')));
  // A dot in a folder's name is no extension of the file in it.
  ASSERT_EQ(::mkdir(_dir.File("d.wav").c_str(), 0700), 0);
  // Searching the whole path for its last dot would find ".wav/noext"; the search has to stop at
  // the last slash.
  const std::string noExtension = _dir.File("d.wav/noext");
  ASSERT_TRUE(WriteFileBytes(noExtension, Bytes(100, 'x')));
  const std::string prefix = "SoundNormalizer::Normalizefile - ";
  struct Case {
    std::string src, dst, message;
  };
  // The first and third rows break two rules at once, and the message tells which check comes
  // first: the source's existence before the destination's folder, the source's extension before
  // the destination's. The MP3 to MP3 row shows both extensions in lower case although the
  // destination was given as ".MP3".
  const Case cases[] = {
      {missing, noFolder, prefix + "The srcFile Not Existed! file=" + missing + "\n"},
      {_wav, noFolder, prefix + "The Path of destFile Not Existed! file=" + noFolder + "\n"},
      {txt, _dir.File("out.ogg"), prefix + "Not Supported Sound File! srcFile=" + txt + "\n"},
      {_wav, _dir.File("out.ogg"), prefix + "Not Supported Sound File! destFile=" + _dir.File("out.ogg") + "\n"},
      {_mp3, _dir.File("out.MP3"), "An unsupported format conversion!.mp3 to .mp3\n"},
      {noExtension, _dir.File("x.wav"), prefix + "Not Supported Sound File! srcFile=" + noExtension + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    NarrowLogCapture log;
    EXPECT_FALSE(SoundNormalizer::Normalizefile(c.src, c.dst));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.message});
  }
  EXPECT_TRUE(Calls().empty()) << "no check failure runs the encoder";
}

TEST_F(NormalizeWithFake, SourcesThatAreNotWhatTheirNameSaysAreRefused) {
  const std::string prefix = "SoundNormalizer::Normalizefile - ";
  const std::string noise = _dir.File("noise.wav");
  Bytes random(4000);
  uint32_t s = 99;
  // A fixed seed gives the same noise in each run. The top byte is taken because the low bits of
  // such a generator repeat after short periods.
  for (uint8_t& b : random) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(WriteFileBytes(noise, random));
  const std::string text = _dir.File("text.mp3");
  ASSERT_TRUE(WriteFileBytes(text, Bytes(300, 'a')));
  const std::string empty = _dir.File("empty.wav");
  ASSERT_TRUE(WriteFileBytes(empty, Bytes()));
  const std::string fifo = _dir.File("pipe.wav");
  // Opening a FIFO for reading blocks until a writer comes, so the type has to be known before a
  // plain open; otherwise this test would hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dstFifo = _dir.File("pipe-out.wav");
  ASSERT_EQ(::mkfifo(dstFifo.c_str(), 0600), 0);
  struct Case {
    std::string src, dst, message;
  };
  // The extension alone passes for these sources, so the refusal comes from their content or file
  // type. The last row pairs a good source with a FIFO as destination.
  const Case cases[] = {
      {noise, _dir.File("o1.wav"), prefix + "The srcFile is not a WAV file! file=" + noise + "\n"},
      {empty, _dir.File("o2.mp3"), prefix + "The srcFile is not a WAV file! file=" + empty + "\n"},
      {text, _dir.File("o3.wav"), prefix + "The srcFile is not an MP3 file! file=" + text + "\n"},
      {fifo, _dir.File("o4.wav"), prefix + "The srcFile is not a regular file! file=" + fifo + "\n"},
      {_wav, dstFifo, prefix + "The destFile is not a regular file! file=" + dstFifo + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    NarrowLogCapture log;
    EXPECT_FALSE(SoundNormalizer::Normalizefile(c.src, c.dst));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.message});
  }
  EXPECT_TRUE(Calls().empty());
}

TEST_F(NormalizeWithFake, TheFactoryRemovesItsTemporaryFileOnEveryFailure) {
  // The encoder fails; the encoder succeeds but makes no 16 kHz mono WAV,
  // or a WAV that its full file system cut short.
  Bytes placeholder = _goodWav;
  // Lengths that do not fit the file, as in a header written before the data and never completed;
  // the audio itself is whole.
  StoreLE32(placeholder.data() + 4, 0xFFFFFFFFu);
  StoreLE32(placeholder.data() + 40, 0x7FFFFFFFu);
  struct Case {
    const char* encodeExit;
    const char* decodeExit;
    Bytes wav;
  };
  // The rows fail at successive points: the encoding, the decoding, and twice after both steps
  // exited 0, where only a look at the WAV file can tell.
  const Case cases[] = {
      {"1", "0", _goodWav}, {"0", "5", _goodWav}, {"0", "0", StereoWavImage(1600, 16000)}, {"0", "0", placeholder}};
  for (const auto& [encodeExit, decodeExit, wav] : cases) {
    SCOPED_TRACE(std::string(encodeExit) + "/" + decodeExit);
    setenv("FAKE_LAME_ENCODE_EXIT", encodeExit, 1);
    setenv("FAKE_LAME_DECODE_EXIT", decodeExit, 1);
    UseOutputs(_goodMp3, wav);
    for (const std::string& src : {_wav, _mp3}) {
      std::string path = src;
      EXPECT_EQ(CreateSoundFileIO(0, path, true), nullptr);
      // On failure the caller's path must still name the source and not a temporary file.
      EXPECT_EQ(path, src);
      for (const std::string& name : ListFolder(Platform::GetPrivateTempFolder())) {
        // These are the temporary files of the factory, which differ by prefix from those of
        // Normalizefile; TearDown looks for the latter.
        EXPECT_NE(name.rfind("tmw", 0), 0u) << "left behind: " << name;
      }
    }
  }
}

// The arguments are wrong in three ways (no source, no destination folder, an unsupported
// extension), yet the one message is about the encoder, so its check comes first.
TEST_F(NormalizeWithFake, WithoutAnEncoderNoOtherCheckRuns) {
  const std::string beside = SoundNormalizer::EncoderPathBesideHost();
  const std::string parked = _dir.File("parked-lame");
  ASSERT_EQ(::rename(beside.c_str(), parked.c_str()), 0);
  const char* path = std::getenv("PATH");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  const std::string savedPath = path != nullptr ? path : "";
  // A folder that does not exist, so that an encoder installed on this machine is not found
  // either.
  setenv("PATH", _dir.File("nothing-here").c_str(), 1);
  NarrowLogCapture log;
  const bool ok = SoundNormalizer::Normalizefile(_dir.File("missing.wav"), _dir.File("no/such/out.ogg"));
  // The lines are taken here, and PATH and the fake are put back before anything is compared, so
  // that a failed expectation cannot affect the tests that follow.
  const std::vector<std::string> lines = log.Lines();
  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_EQ(::rename(parked.c_str(), beside.c_str()), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(lines, std::vector<std::string>{"SoundNormalizer::Normalizefile - Lame Not Existed! file=" + beside + "\n"});
}

// The encoder exits 0 also when its writes fail: each file it wrote is
// checked before it is used, and a file that fails leaves the destination
// (which exists here, with other audio) as it was and no file behind.
TEST_F(NormalizeWithFake, AnUnusableFileOfTheEncoderFailsTheConversion) {
  const std::string prefix = "SoundNormalizer::Normalizefile - Normalize Failed!";
  Bytes placeholder = _goodWav;  // the header a decoder writes before the data
  // 0x7FFFFFFF + 36 is 0x80000023, which still fits in 32 bits: the two lengths agree with each
  // other and disagree only with the size of the file.
  StoreLE32(placeholder.data() + 4, 0x7FFFFFFFu + 36u);
  StoreLE32(placeholder.data() + 40, 0x7FFFFFFFu);
  Bytes cutShort = _goodWav;
  // The file shrinks from 3244 to 2244 bytes while its RIFF length still says 3236.
  cutShort.resize(cutShort.size() - 1000);
  const Bytes stereo = StereoWavImage(800, 16000);
  Bytes cutMp3 = Layer3Image(10, true);
  // This cut falls within a frame, but the image has a tag frame, and its stated length is what
  // gets reported.
  cutMp3.resize(cutMp3.size() - 100);
  struct Case {
    const char* name;
    Bytes mp3, wav;
    const char* dstName;
    std::string message;  // followed by the source or the destination
    size_t calls;
  };
  // The MP3 cut at a frame has 10 whole frames, 7200 bytes, and a tag that states 8640; a walk
  // over the frames would find nothing wrong with it. The calls show that an unusable MP3 is never
  // handed to the decoder: 1 for a bad MP3, 2 for a bad WAV.
  const Case cases[] = {
      {"text for an MP3", Bytes{'e', 'n', 'c', 'o', 'd', 'e', 'd'}, _goodWav, "a.wav",
       prefix + "(1) the encoder's MP3 file is unusable: it does not begin with an MPEG Layer III frame! srcFile=", 1},
      {"empty MP3", Bytes(), _goodWav, "b.wav",
       prefix + "(1) the encoder's MP3 file is unusable: it holds no MPEG frame! srcFile=", 1},
      {"MP3 cut within a frame", cutMp3, _goodWav, "c.wav",
       prefix + "(1) the encoder's MP3 file is unusable: its length is not the one its tag frame states! srcFile=", 1},
      {"MP3 cut at a frame", Layer3Image(10, true, 720 * 12), _goodWav, "d.wav",
       prefix + "(1) the encoder's MP3 file is unusable: its length is not the one its tag frame states! srcFile=", 1},
      {"WAV with placeholder sizes", _goodMp3, placeholder, "e.wav",
       prefix + "(2) the encoder's WAV file is unusable: its RIFF size is not the file's size! destFile=", 2},
      {"WAV cut short", _goodMp3, cutShort, "f.wav",
       prefix + "(2) the encoder's WAV file is unusable: its RIFF size is not the file's size! destFile=", 2},
      {"empty WAV", _goodMp3, Bytes(), "g.wav",
       prefix + "(2) the encoder's WAV file is unusable: it is shorter than a WAV header! destFile=", 2},
      {"stereo WAV", _goodMp3, stereo, "h.wav",
       prefix + "(2) the encoder's WAV file is unusable: it is not 16 kHz 16-bit mono PCM! destFile=", 2},
      {"MP3 destination cut short", cutMp3, _goodWav, "i.mp3",
       prefix + " the encoder's MP3 file is unusable: its length is not the one its tag frame states! destFile=", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseOutputs(c.mp3, c.wav);
    ::unlink(_dir.File("calls.log").c_str());
    const std::string dst = _dir.File(c.dstName);
    // Not a sound file at all, which is accepted: the old content of a destination is not
    // examined, just kept on failure.
    const Bytes keep = {'k', 'e', 'e', 'p'};
    ASSERT_TRUE(WriteFileBytes(dst, keep));
    NarrowLogCapture log;
    EXPECT_FALSE(SoundNormalizer::Normalizefile(_wav, dst));
    // Messages of step (1) name the source; the others name the destination, whose staged file
    // turned out bad.
    const bool namesSource = c.message.find("srcFile=") != std::string::npos;
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.message + (namesSource ? _wav : dst) + "\n"});
    EXPECT_EQ(Calls().size(), c.calls);
    EXPECT_EQ(ReadFileBytes(dst), keep);
    ::unlink(dst.c_str());
  }
  // The destinations were deleted in the loop, so anything beyond the fixture's own files would be
  // a leftover of a conversion.
  EXPECT_EQ(ListFolder(_dir.Path()), (std::vector<std::string>{"calls.log", "in.mp3", "in.wav"}));
}

// Sources named ".wav" whose format the encoder would not read as a WAV
// file (and would take for raw samples) are refused before it runs.
TEST_F(NormalizeWithFake, WavSourcesWithoutAFormatTheEncoderReadsAreRefused) {
  const Bytes pcm = SpeechLikePcm(800, 2);
  const Bytes good = MakeWavImage(WavFields{}, pcm);
  // Starts from a new copy of the good image on each call, so one row's change cannot reach
  // another.
  auto patched = [&](size_t at, uint32_t value, int bytes) {
    Bytes b = good;
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  // A different message from the one for plain noise: these files do begin like a WAV file and
  // fail the closer look at their chunks.
  const std::string prefix = "SoundNormalizer::Normalizefile - The srcFile is not a WAV file that the encoder reads: ";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string reason;
  };
  // In the good image the data chunk's header fills offsets 36 to 43. With 43 bytes it is one byte
  // short and no chunk is found; with 44 it is there and states 1600 bytes, but none follow.
  const Case cases[] = {
      {"43 bytes", Bytes(good.begin(), good.begin() + 43), "it has no data chunk"},
      {"header only", Bytes(good.begin(), good.begin() + 44), "its data chunk holds no sample"},
      {"data length 0", patched(40, 0, 4), "its data chunk holds no sample"},
      {"0 bits", patched(34, 0, 2), "its PCM samples are not of 8, 16, 24 or 32 bits"},
      {"12 bits", patched(34, 12, 2), "its PCM samples are not of 8, 16, 24 or 32 bits"},
      {"huge format size", patched(16, 0x7FFFFFF0u, 4), "its format chunk runs past the end of the file"},
      {"format size 14", patched(16, 14, 4), "its format chunk is shorter than 16 bytes"},
      {"unknown tag", patched(20, 0x1234, 2), "its format is neither PCM nor IEEE float"},
      {"16-bit float", patched(20, 3, 2), "its float samples are not of 32 bits"},
      {"extensible in 16 bytes", patched(20, 0xFFFE, 2), "its extensible format chunk is shorter than 40 bytes"},
      {"no channel", patched(22, 0, 2), "it has neither 1 nor 2 channels"},
      {"three channels", patched(22, 3, 2), "it has neither 1 nor 2 channels"},
      {"rate 0", patched(24, 0, 4), "its sample rate is 0"},
      {"data before format", [&] {
         Bytes b = good;
         // The real format chunk is renamed, which keeps its length, so the walk steps over it as
         // an unknown chunk.
         std::copy_n("junk", 4, b.begin() + 12);
         // Goes in right behind "WAVE", so the walk meets a data chunk of 4 bytes before anything
         // else.
         b.insert(b.begin() + 12, {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4});
         return b;
       }(), "its data chunk comes before a format chunk"},
      {"no format chunk", [&] {
         Bytes b = good;
         std::copy_n("junk", 4, b.begin() + 12);
         // 36 bytes are the 12 of the RIFF header and the 24 of the renamed chunk. The data chunk
         // is cut off because it would otherwise be reported as coming before a format chunk.
         b.resize(36);
         return b;
       }(), "it has no format chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = _dir.File("broken.wav");
    ASSERT_TRUE(WriteFileBytes(src, c.bytes));
    NarrowLogCapture log;
    EXPECT_FALSE(SoundNormalizer::Normalizefile(src, _dir.File("out.wav")));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{prefix + c.reason + "! file=" + src + "\n"});
    EXPECT_FALSE(FileExistsOnDisk(_dir.File("out.wav")));
  }
  // The log was never deleted in the loop, so this covers all the rows together.
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
