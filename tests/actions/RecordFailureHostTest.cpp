// From outside, through real ALSA: recordings that cannot be written as
// asked. The host program, copied with the shipped library into a private
// folder, records from the test plugin's virtual microphone
//  - onto a disk that fills up: the program runs with a file size limit
//    (RLIMIT_FSIZE, with SIGXFSZ ignored, so that a write past the limit
//    fails with EFBIG as a write to a full disk fails with ENOSPC); the run
//    must end with the failure code, and the file must keep what reached it
//    under a header that describes exactly that;
//  - from a capture device that cannot be opened, or onto a path that
//    cannot be written: whatever was at the path before stays as it was.
// The recorded files are checked with sox where it reads the format, and
// field by field otherwise.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "soundfile/SoundFileFactory.h"
#include "soundfile/SoundFileIO.h"
#include "tests/HostTestSupport.h"
#include "tests/RunProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace hosttest;

constexpr size_t kBytesPerTenth = 3200;  // 16 kHz, 16-bit, mono
constexpr int kFailureCode = 39169;

uint32_t LoadLe32(const Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// The end events of a session and the result lines of its steps, from what
// the host program printed. The library echoes sound-system messages on
// standard output without always ending their line, so a line of the
// program is looked for wherever it starts.
struct HostOutput {
  std::vector<std::string> ends;     // texts of the recording's end events (0x4218)
  std::vector<std::string> records;  // "record result=N"
  size_t begins = 0;                 // recording begin events (0x4216)

  explicit HostOutput(const std::string& output) {
    size_t at = 0;
    while ((at = output.find("event code=0x42", at)) != std::string::npos) {
      const std::string code = output.substr(at + 13, 4);
      const size_t textAt = output.find(" text=", at);
      const size_t lineEnd = output.find('\n', at);
      if (code == "4218" && textAt != std::string::npos && textAt < lineEnd) {
        ends.push_back(output.substr(textAt + 6, lineEnd - textAt - 6));
      }
      if (code == "4216") ++begins;
      at += 1;
    }
    at = 0;
    while ((at = output.find("record result=", at)) != std::string::npos) {
      records.push_back(output.substr(at, output.find('\n', at) - at));
      at += 1;
    }
  }
};

// The number after `"key":` in a JSON-like end text, or -1 when absent.
long NumberOf(const std::string& text, const std::string& key) {
  const std::string quoted = "\"" + key + "\":";
  const size_t at = text.find(quoted);
  if (at == std::string::npos) return -1;
  return std::stol(text.substr(at + quoted.size()));
}

// Runs `argv` with RLIMIT_FSIZE at `limitBytes` and SIGXFSZ ignored; both
// reach the program through the spawn (limits and ignored signals are
// inherited) and are put back in this process at once.
ProcessResult RunWithFileSizeLimit(const std::vector<std::string>& argv, const std::string& workDir,
                                   rlim_t limitBytes) {
  int readFd = -1;
  pid_t pid = -1;
  {
    const FileSizeLimit limit(limitBytes);
    if (limit.Set()) pid = SpawnWithOutputPipe(argv, workDir, &readFd);
  }
  if (pid < 0) return ProcessResult();
  return CollectChild(pid, readFd);
}

class RecordFailureHostTest : public HostFolderTest {
 protected:
  RecordFailureHostTest() : HostFolderTest(AVUHOST_PATH, AVUKIT_PATH) {}
  // A session of the host program with its event callback set first. It
  // ends a moment after its last step: the run's thread returns from the
  // end event after the host has seen it, and the program unloads the
  // library as it ends, which a thread still returning into the library
  // does not survive (the instance's release does not wait for it). That
  // is no part of what these tests look at.
  std::vector<std::string> Steps(std::vector<std::string> steps) const {
    steps.insert(steps.begin(), {File("avuhost"), "session", "set", "notify", "@notify"});
    steps.insert(steps.end(), {"wait", "300"});
    return steps;
  }
  // The file size limit must be one that this process may set.
  bool MayLimitFileSize(rlim_t limitBytes) const {
    rlimit now {};
    return getrlimit(RLIMIT_FSIZE, &now) == 0 && (now.rlim_max == RLIM_INFINITY || now.rlim_max >= limitBytes);
  }
};

// Whole records of a Speex record stream (a 4-byte little-endian count and
// that many bytes each, 70 at quality 8); `*outRest` gets the bytes after
// the last whole record.
size_t WholeSpeexRecords(const Bytes& stream, size_t* outRest) {
  size_t at = 0;
  size_t records = 0;
  while (at + 4 <= stream.size()) {
    const uint32_t count = LoadLe32(stream, at);
    if (count != 70 || at + 4 + count > stream.size()) break;
    at += 4 + count;
    ++records;
  }
  *outRest = stream.size() - at;
  return records;
}

// A recording that meets the end of the disk ends as a failing device ends
// it: with the failure code in its end event, well before its length limit.
// What reached the file stays, and the file describes exactly that: a WAV
// header whose lengths are those of the data in the file (sox reads it and
// finds the microphone's samples), a WOV header whose length and duration
// are those of the whole records in the file, and SPX records that read as
// records. The limits fall in the middle of a block, a record and a sample,
// in the file's first second; the recordings may last three.
TEST_F(RecordFailureHostTest, FullDiskEndsTheRecordingWithTheFailureCodeAndAFileThatMatchesItsHeader) {
  const Bytes input = CountingPcm(40 * kBytesPerTenth, 5);
  FeedMicrophone(input);
  const struct {
    const char* name;
    rlim_t limitBytes;
  } cases[] = {
      {"rec.wav", 20001},  // the disk fills while the recording runs
      // 0.3 s, which the disk cannot hold: with the stream's 4 KiB buffer
      // the first write to fail is the one that the header's step makes.
      {"short.wav", 9001},
      {"rec.wov", 3001},
      {"rec.spx", 3001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!MayLimitFileSize(c.limitBytes)) GTEST_SKIP() << "the file size limit cannot be lowered here";
    const std::string length = std::string(c.name) == "short.wav" ? "3" : "30";
    const ProcessResult r = RunWithFileSizeLimit(
        Steps({"record", File(c.name), length, "until", "0x4218", "10000"}), _dir.path(), c.limitBytes);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const HostOutput out(r.output);
    ASSERT_EQ(out.records, std::vector<std::string>{"record result=0"}) << r.output;
    ASSERT_EQ(out.ends.size(), 1u) << r.output;
    const std::string& end = out.ends[0];
    EXPECT_EQ(NumberOf(end, "err_code"), kFailureCode) << end;
    EXPECT_EQ(NumberOf(end, "media_stop"), 0) << end;
    const long timeLen = NumberOf(end, "time_len");

    const Bytes file = ReadBytes(File(c.name));
    // Everything the disk took stays: the file reaches the limit, less at
    // most the half sample that a WAV file cannot keep.
    ASSERT_LE(file.size(), c.limitBytes);
    ASSERT_GE(file.size() + 1, c.limitBytes);
    const std::string kind = fs::path(c.name).extension().string();
    if (kind == ".wav") {
      const uint32_t dataBytes = static_cast<uint32_t>(file.size() - 44);
      EXPECT_EQ(dataBytes % 2, 0u);
      EXPECT_EQ(Bytes(file.begin(), file.begin() + 44), CanonicalHeader(dataBytes));
      EXPECT_TRUE(Bytes(file.begin() + 44, file.end()) == Bytes(input.begin(), input.begin() + dataBytes));
      // The duration reported is the header's, in tenths rounded up.
      EXPECT_EQ(timeLen, static_cast<long>((dataBytes + kBytesPerTenth - 1) / kBytesPerTenth)) << end;
      if (ToolExists("/usr/bin/sox")) {
        const ProcessResult soxi = RunProcess({"/usr/bin/soxi", "-s", File(c.name)});
        EXPECT_EQ(soxi.output, std::to_string(dataBytes / 2) + "\n");
        const ProcessResult raw = RunProcess({"/usr/bin/sox", File(c.name), "-t", "raw", File("sox.raw")});
        EXPECT_EQ(raw.exitCode, 0);
        if (raw.exitCode == 0) {
          EXPECT_TRUE(ReadBytes(File("sox.raw")) == Bytes(input.begin(), input.begin() + dataBytes));
        }
      }
    } else if (kind == ".wov") {
      ASSERT_GE(file.size(), 44u);
      EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "WOV ");
      const uint32_t dataBytes = LoadLe32(file, 8);
      const uint32_t durationMs = LoadLe32(file, 12);
      // 70-byte records of 20 ms each; only a record cut short may follow.
      EXPECT_EQ(dataBytes % 70, 0u);
      EXPECT_LE(dataBytes, file.size() - 44);
      EXPECT_LT(file.size() - 44 - dataBytes, 70u);
      EXPECT_GT(dataBytes, 0u);
      EXPECT_EQ(durationMs, dataBytes / 70 * 20);
      EXPECT_EQ(timeLen, static_cast<long>(durationMs / 100)) << end;
      // The library's reader takes the file as it is.
      std::string path = File(c.name);
      std::unique_ptr<Corvane::SoundUtility::SoundFileIO> io =
          Corvane::SoundUtility::CreateSoundFileIO(0, path, false);
      int readLen = -1;
      ASSERT_TRUE(io && io->Open() && io->ReadHead(&readLen));
      EXPECT_EQ(readLen, static_cast<int>(durationMs / 100));
    } else {
      size_t rest = 0;
      const size_t records = WholeSpeexRecords(file, &rest);
      EXPECT_LT(rest, 74u);
      EXPECT_GT(records, 0u);
      // Twenty milliseconds a record: the duration reported covers no
      // record that the file does not hold.
      EXPECT_LE(timeLen * 100, static_cast<long>(records * 20 + 99)) << end;
      EXPECT_GT(timeLen, 0) << end;
    }
  }
}

// A capture device that cannot be opened ends the run at once, with the
// failure code, before anything is recorded, and a path that cannot be
// written refuses the start. Either way the path keeps what it held: the
// bytes of an existing file of any format, or nothing at all.
TEST_F(RecordFailureHostTest, FailedStartLeavesThePathAsItWas) {
  const Bytes before = CountingPcm(2 * kBytesPerTenth, 9);
  fs::create_directory(File("folder"));
  const struct {
    const char* name;
    bool existing;      // a file is at the path beforehand
    bool deviceFails;   // the capture device refuses to open
    const char* result;
  } cases[] = {
      {"old.wav", true, true, "record result=0"},
      {"old.spx", true, true, "record result=0"},
      {"old.wov", true, true, "record result=0"},
      {"old.mp3", true, true, "record result=0"},
      {"new.wav", false, true, "record result=0"},
      {"missing/new.wav", false, false, "record result=1"},
      {"folder", false, false, "record result=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder case records onto a folder named like a WAV file.
    const std::string path = std::string(c.name) == "folder" ? File("folder.wav") : File(c.name);
    if (std::string(c.name) == "folder") fs::create_directory(path);
    if (c.existing) WriteBytes(path, before);
    if (c.deviceFails) {
      setenv("AVU_TEST_OPEN_ERRNO", std::to_string(ENODEV).c_str(), 1);
    } else {
      unsetenv("AVU_TEST_OPEN_ERRNO");
    }
    // A refused start sends no event at all; a second is long enough to see
    // that none comes.
    const std::string waitMs = c.deviceFails ? "3000" : "1000";
    const ProcessResult r = RunProcess(Steps({"record", path, "30", "until", "0x4218", waitMs}), _dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const HostOutput out(r.output);
    ASSERT_EQ(out.records, std::vector<std::string>{c.result}) << r.output;
    EXPECT_EQ(out.begins, 0u) << r.output;
    if (c.deviceFails) {
      EXPECT_EQ(out.ends, std::vector<std::string>{"{\"err_code\":39169,\"media_stop\":0}"}) << r.output;
    } else {
      EXPECT_TRUE(out.ends.empty()) << r.output;
    }
    if (c.existing) {
      EXPECT_TRUE(ReadBytes(path) == before) << ReadBytes(path).size() << " bytes";
    } else if (std::string(c.name) == "folder") {
      EXPECT_TRUE(fs::is_directory(path));
      EXPECT_TRUE(fs::is_empty(path));
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
  }
  // The same device records onto the kept file once it opens.
  unsetenv("AVU_TEST_OPEN_ERRNO");
  FeedMicrophone(CountingPcm(10 * kBytesPerTenth, 1));
  const ProcessResult r = RunProcess(Steps({"record", File("old.wav"), "5", "until", "0x4218", "5000"}), _dir.path());
  const HostOutput out(r.output);
  ASSERT_EQ(out.ends, std::vector<std::string>{"{\"time_len\":5,\"media_stop\":0}"}) << r.output;
  const Bytes recorded = ReadBytes(File("old.wav"));
  ASSERT_EQ(recorded.size(), 44 + 5 * kBytesPerTenth);
  EXPECT_EQ(Bytes(recorded.begin(), recorded.begin() + 44), CanonicalHeader(5 * kBytesPerTenth));
}

}  // namespace
