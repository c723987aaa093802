// No operation that writes a file loses data: a destination that is also a
// source gets the operation's result, and an operation that fails onto an
// existing destination leaves it byte for byte as it was, whether it fails
// on a check, after reading, or because a write fails. Some of these
// failures used to leave a partial or empty destination behind; the
// destination is now written beside itself and only renamed into place at
// the end, so the rows below expect it untouched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <string>

#include "FileOpsTestSupport.h"
#include "soundfile/AvuFileImpl.h"
#include "soundfile/SoundChannelfile.h"

namespace Corvane::SoundUtility::Testing {
namespace {

AvuFileImpl& Files() { return AvuFileImpl::Instance(); }

// Two seconds of PCM in "a.wav" and one in "b.wav", and a stereo file.
class Folder {
 public:
  Folder() {
    WriteMonoWav(_dir.File("a.wav"), A());
    WriteMonoWav(_dir.File("b.wav"), B());
    WriteFileBytes(_dir.File("stereo.wav"), StereoWavImage(8000, 16000));
    WriteFileBytes(_dir.File("noise.wav"), NoisePcm(8000, 2));
  }
  static const Bytes& A() {
    static const Bytes pcm = SpeechLikePcm(32000, 81);
    return pcm;
  }
  static const Bytes& B() {
    static const Bytes pcm = TonePcm(16000, 330);
    return pcm;
  }
  std::string File(const std::string& name) const { return _dir.File(name); }
  const std::string& Path() const { return _dir.Path(); }

 private:
  TempDir _dir;
};

struct InPlaceCase {
  const char* name;
  const char* tool;  // an outside tool the row needs, or null
  std::function<int(const Folder&)> run;
  std::function<void(const Folder&)> check;
};

const InPlaceCase kInPlace[] = {
    {"Convertfile", nullptr, [](const Folder& f) { return Files().Convertfile(f.File("a.wav"), f.File("a.wav")); },
     [](const Folder& f) { EXPECT_EQ(WavBody(ReadFileBytes(f.File("a.wav"))), Folder::A()); }},
    {"SliceFile", nullptr, [](const Folder& f) { return Files().SliceFile(f.File("a.wav"), f.File("a.wav"), 5, 15); },
     [](const Folder& f) { EXPECT_EQ(WavBody(ReadFileBytes(f.File("a.wav"))), Segment(Folder::A(), 16000, 32000)); }},
    {"DeleteFile", nullptr, [](const Folder& f) { return Files().DeleteFile(f.File("a.wav"), f.File("a.wav"), 5, 15); },
     [](const Folder& f) {
       EXPECT_EQ(WavBody(ReadFileBytes(f.File("a.wav"))),
                 Concat(Segment(Folder::A(), 0, 16000), Segment(Folder::A(), 48000, 16000)));
     }},
    {"MergeFileOntoFirst", nullptr,
     [](const Folder& f) { return Files().MergeFile(f.File("a.wav"), f.File("b.wav"), f.File("a.wav")); },
     [](const Folder& f) { EXPECT_EQ(WavBody(ReadFileBytes(f.File("a.wav"))), Concat(Folder::A(), Folder::B())); }},
    {"MergeFileOntoSecond", nullptr,
     [](const Folder& f) { return Files().MergeFile(f.File("a.wav"), f.File("b.wav"), f.File("b.wav")); },
     [](const Folder& f) { EXPECT_EQ(WavBody(ReadFileBytes(f.File("b.wav"))), Concat(Folder::A(), Folder::B())); }},
    {"ChannelfileOntoRight", nullptr,
     [](const Folder& f) { return SoundChannelfile(Wide(f.File("a.wav")), Wide(f.File("b.wav")), Wide(f.File("b.wav"))); },
     [](const Folder& f) {
       const Bytes data = WavBody(ReadFileBytes(f.File("b.wav")));
       ASSERT_EQ(data.size(), 2 * Folder::A().size());
       EXPECT_EQ(Segment(data, 4 * 100 + 2, 2), Segment(Folder::B(), 200, 2));
       EXPECT_EQ(Segment(data, 4 * 20000, 4), Concat(Segment(Folder::A(), 40000, 2), Bytes{0, 0}));
     }},
    {"Normalizefile", "lame",
     [](const Folder& f) { return Files().Normalizefile(f.File("a.wav"), f.File("a.wav")); },
     [](const Folder& f) {
       const Bytes file = ReadFileBytes(f.File("a.wav"));
       EXPECT_EQ(ReadWavHeader(file).sampleRate, 16000u);
       EXPECT_NEAR(static_cast<double>(WavBody(file).size()), 64000.0, 200.0);
     }},
};

class DestinationIsASource : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(DestinationIsASource, GetsTheResultOfTheOperation) {
  if (GetParam().tool != nullptr) REQUIRE_TOOL(GetParam().tool);
  Folder folder;
  ASSERT_EQ(GetParam().run(folder), 0);
  GetParam().check(folder);
  EXPECT_TRUE(HiddenFiles(folder.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, DestinationIsASource, ::testing::ValuesIn(kInPlace),
                         [](const ::testing::TestParamInfo<InPlaceCase>& info) { return info.param.name; });

// Each row fails after the point where the destination used to be opened
// for writing (or truncated), onto "keep.wav", which holds other audio.
struct FailureCase {
  const char* name;
  const char* tool;
  std::function<int(const Folder&)> run;
};

const FailureCase kFailures[] = {
    {"ConvertfileStereoSource", nullptr,
     [](const Folder& f) { return Files().Convertfile(f.File("stereo.wav"), f.File("keep.wav")); }},
    {"SliceFileBadRange", nullptr,
     [](const Folder& f) { return Files().SliceFile(f.File("a.wav"), f.File("keep.wav"), 15, 5); }},
    {"DeleteFileBadRange", nullptr,
     [](const Folder& f) { return Files().DeleteFile(f.File("a.wav"), f.File("keep.wav"), 5, 50); }},
    {"MergeFileStereoSecond", nullptr,
     [](const Folder& f) { return Files().MergeFile(f.File("a.wav"), f.File("stereo.wav"), f.File("keep.wav")); }},
    {"ChannelfileStereoRight", nullptr,
     [](const Folder& f) {
       return SoundChannelfile(Wide(f.File("a.wav")), Wide(f.File("stereo.wav")), Wide(f.File("keep.wav")));
     }},
    {"NormalizefileNoWavContent", "lame",
     [](const Folder& f) { return Files().Normalizefile(f.File("noise.wav"), f.File("keep.wav")); }},
};

class FailureOntoExistingDestination : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureOntoExistingDestination, LeavesItUntouched) {
  if (GetParam().tool != nullptr) REQUIRE_TOOL(GetParam().tool);
  Folder folder;
  const Bytes keep = WriteMonoWav(folder.File("keep.wav"), TonePcm(4000, 700));
  EXPECT_EQ(GetParam().run(folder), 1);
  EXPECT_EQ(ReadFileBytes(folder.File("keep.wav")), keep);
  EXPECT_TRUE(HiddenFiles(folder.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, FailureOntoExistingDestination, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Files may not grow beyond 16 KiB while the object lives, so every write
// past that fails (EFBIG; the signal that would end the process is ignored).
class FileSizeLimit {
 public:
  FileSizeLimit() {
    ::getrlimit(RLIMIT_FSIZE, &_saved);
    _savedHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = _saved;
    limit.rlim_cur = 16 * 1024;
    _active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &_saved);
    ::signal(SIGXFSZ, _savedHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Active() const { return _active; }

 private:
  struct rlimit _saved {};
  void (*_savedHandler)(int) = SIG_DFL;
  bool _active = false;
};

// A failed write used to end the copy like the end of the data, and the
// operation reported success with a destination cut short.
const FailureCase kWriteFailures[] = {
    {"Convertfile", nullptr, [](const Folder& f) { return Files().Convertfile(f.File("a.wav"), f.File("keep.wav")); }},
    {"SliceFile", nullptr, [](const Folder& f) { return Files().SliceFile(f.File("a.wav"), f.File("keep.wav"), 0, 20); }},
    {"DeleteFile", nullptr,
     [](const Folder& f) { return Files().DeleteFile(f.File("a.wav"), f.File("keep.wav"), 0, 1); }},
    {"MergeFile", nullptr,
     [](const Folder& f) { return Files().MergeFile(f.File("a.wav"), f.File("b.wav"), f.File("keep.wav")); }},
    {"Channelfile", nullptr,
     [](const Folder& f) {
       return SoundChannelfile(Wide(f.File("a.wav")), Wide(f.File("b.wav")), Wide(f.File("keep.wav")));
     }},
};

class WriteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, FailsTheOperationAndKeepsTheDestination) {
  Folder folder;
  const Bytes keep = WriteMonoWav(folder.File("keep.wav"), TonePcm(1000, 700));
  LogCapture log;
  int result = 0;
  {
    FileSizeLimit limit;
    ASSERT_TRUE(limit.Active());
    result = GetParam().run(folder);
  }
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(log.Contains("writ")) << "no line about the failed write";
  EXPECT_EQ(ReadFileBytes(folder.File("keep.wav")), keep);
  EXPECT_TRUE(HiddenFiles(folder.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, WriteFailure, ::testing::ValuesIn(kWriteFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
