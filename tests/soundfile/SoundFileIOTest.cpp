// What every reader promises through the SoundFileIO interface, checked on
// WAV and SPX, each on a file and in memory.
#include <gtest/gtest.h>

#include <memory>

#include "SoundTestSupport.h"
#include "soundfile/SoundFileFactory.h"
#include "soundfile/SpeexFileIO.h"
#include "soundfile/WaveFileIO.h"

namespace Corvane::SoundUtility::Testing {
namespace {

struct Kind {
  const char* name;
  const char* extension;
  bool onFile;
};

class ReaderContract : public ::testing::TestWithParam<Kind> {
 protected:
  // Ten tenths of a second of speech in the container of the parameter.
  Bytes Container() {
    // At 16 kHz, 16000 samples are 32000 bytes, or exactly 50 Speex frames of 640, so no tail is
    // left unencoded and both containers carry the same length of sound.
    const Bytes pcm = SpeechLikePcm(16000, 21);
    if (std::string(GetParam().extension) == ".wav") return MakeWavImage(WavFields{}, pcm);
    SpeexFileIO writer(dir.File("make.spx"), 1);
    EXPECT_TRUE(writer.Open());
    EXPECT_TRUE(writer.WriteData(pcm.data(), static_cast<int>(pcm.size())));
    EXPECT_TRUE(writer.Close());
    return ReadFileBytes(dir.File("make.spx"));
  }

  std::unique_ptr<SoundFileIO> Make(const Bytes& bytes) {
    if (GetParam().onFile) {
      path = dir.File(std::string("in") + GetParam().extension);
      EXPECT_TRUE(WriteFileBytes(path, bytes));
      // The factory gets a string of its own, so path still names the file that the tests later
      // remove or overwrite.
      std::string inout = path;
      return CreateSoundFileIO(0, inout, false);
    }
    // Make(Container()) passes a temporary, so this pointer is valid only until that statement
    // ends.
    return CreateBinarySoundFileIO(0, GetParam().extension, bytes.data(), static_cast<int>(bytes.size()));
  }

  // The test body's reader is destroyed before this member, so the folder is removed after the
  // reader has gone.
  TempDir dir;
  std::string path;
};

TEST_P(ReaderContract, CloseAnswersWhetherAFileWasClosed) {
  auto reader = Make(Container());
  ASSERT_NE(reader, nullptr);
  if (GetParam().onFile) {
    // The file goes only after Make has built the reader, so it is Open that fails, and Close then
    // has no file to close. The in-memory branch expects true from Close though no file is
    // involved.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    StdoutCapture quiet;
    EXPECT_FALSE(reader->Open());
    EXPECT_FALSE(reader->Close());
  } else {
    ASSERT_TRUE(reader->Open());
    EXPECT_TRUE(reader->Close());
  }
}

TEST_P(ReaderContract, ReadingSlotsNeedAnOpenObject) {
  auto reader = Make(Container());
  ASSERT_NE(reader, nullptr);
  Bytes buffer(3200);
  int len = 3200;
  int tenths = 0;
  float progress = -1;
  EXPECT_FALSE(reader->ReadHead(&tenths));
  EXPECT_FALSE(reader->ReadData(buffer.data(), &len));
  EXPECT_FALSE(reader->ReadDataEx(buffer.data(), &len, &progress));
  EXPECT_FALSE(reader->SetRange(0.0f, 1.0f));
}

TEST_P(ReaderContract, ReadHeadIsAskedOfTheContainerOnce) {
  const Bytes bytes = Container();
  auto reader = Make(bytes);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Open());
  int first = 0;
  ASSERT_TRUE(reader->ReadHead(&first));
  // 32000 bytes at 32000 bytes a second, or 50 records of 20 ms, make one second.
  EXPECT_EQ(first, 10);
  Bytes buffer(3200);
  int len = 3200;
  ASSERT_TRUE(reader->ReadData(buffer.data(), &len));
  // The read has moved the position, so a second ReadHead that went back to the start would show
  // here, even in memory where the content stays as it was.
  const uint32_t position = reader->Position();
  if (GetParam().onFile) {
    // The file now holds half of what it held: a second look would see it.
    ASSERT_TRUE(WriteFileBytes(path, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2))));
  }
  int second = 0;
  ASSERT_TRUE(reader->ReadHead(&second));
  EXPECT_EQ(second, first);
  EXPECT_EQ(reader->Position(), position);
}

TEST_P(ReaderContract, SmallCapacitiesDeliverNothing) {
  auto reader = Make(Container());
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Open());
  int tenths = 0;
  ASSERT_TRUE(reader->ReadHead(&tenths));
  const bool speex = std::string(GetParam().extension) == ".spx";
  // 639 is one byte short of a 640-byte frame. The calls must answer true even with nothing
  // delivered, so a length of 0 alone is not a failure.
  for (int capacity : {0, 1, 639}) {
    SCOPED_TRACE(capacity);
    Bytes buffer(640, 0xAB);
    int len = capacity;
    EXPECT_TRUE(reader->ReadData(buffer.data(), &len));
    // WAV delivers what fits; the Speex formats only whole frames.
    EXPECT_EQ(len, speex ? 0 : capacity);
  }
}

TEST_P(ReaderContract, ProgressReachesOneAtTheEnd) {
  auto reader = Make(Container());
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Open());
  int tenths = 0;
  ASSERT_TRUE(reader->ReadHead(&tenths));
  Bytes buffer(3200);
  float progress = -1;
  float last = 0;
  size_t total = 0;
  // Ten reads of 3200 bytes, five Speex frames each, cover the 32000 bytes. The guard ends the
  // loop for a reader that never finishes, and last keeps the progress of the final read that
  // delivered data.
  for (int guard = 0; guard < 1000; ++guard) {
    int len = 3200;
    if (!reader->ReadDataEx(buffer.data(), &len, &progress) || len == 0) break;
    EXPECT_GE(progress, last);
    last = progress;
    total += static_cast<size_t>(len);
  }
  EXPECT_EQ(total, 32000u);
  EXPECT_FLOAT_EQ(last, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReaderContract,
                         ::testing::Values(Kind{"WavFile", ".wav", true}, Kind{"WavMemory", ".wav", false},
                                           Kind{"SpxFile", ".spx", true}, Kind{"SpxMemory", ".spx", false}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
