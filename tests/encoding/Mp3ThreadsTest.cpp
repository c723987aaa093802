// Two MP3 writers on two threads at once (a recording and a conversion)
// give the same bytes as the same writers one after the other: the driver
// keeps all its state per encoder.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "EncodingTestSupport.h"
#include "soundfile/Mp3FileIO.h"

namespace Corvane::SoundUtility::Testing {
namespace {

void Write(const std::string& path, const Bytes& pcm, size_t piece, bool* outOk) {
  Mp3FileIO writer(path, 1);
  bool ok = writer.Open();
  for (size_t at = 0; ok && at < pcm.size(); at += piece) {
    ok = writer.WriteData(pcm.data() + at, static_cast<int>(std::min(piece, pcm.size() - at)));
  }
  int tenths = 0;
  ok = ok && writer.WriteHead(&tenths);
  ok = writer.Close() && ok;
  *outOk = ok;
}

TEST(Mp3Threads, ConcurrentWritersGiveTheBytesOfSequentialOnes) {
  TempDir dir;
  const Bytes speech = SpeechLikePcm(16000 * 8, 3);
  const Bytes noise = NoisePcm(16000 * 6, 4);
  bool ok1 = false, ok2 = false;
  Write(dir.File("speech.seq.mp3"), speech, 3200, &ok1);
  Write(dir.File("noise.seq.mp3"), noise, 1153, &ok2);
  ASSERT_TRUE(ok1 && ok2);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    bool a = false, b = false;
    std::thread recorder(Write, dir.File("speech.par.mp3"), std::cref(speech), 3200, &a);
    std::thread converter(Write, dir.File("noise.par.mp3"), std::cref(noise), 1153, &b);
    recorder.join();
    converter.join();
    EXPECT_TRUE(a && b);
    EXPECT_EQ(ReadFileBytes(dir.File("speech.par.mp3")), ReadFileBytes(dir.File("speech.seq.mp3")));
    EXPECT_EQ(ReadFileBytes(dir.File("noise.par.mp3")), ReadFileBytes(dir.File("noise.seq.mp3")));
  }
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
