// Operations on unrelated files and buffers run at the same time on
// different threads: they share no data (ThreadSanitizer watches).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FileOpsTestSupport.h"
#include "soundfile/AvuFileImpl.h"

namespace Corvane::SoundUtility::Testing {
namespace {

// Runs the same chain of file and buffer operations on four threads through one shared AvuFileImpl
// instance. Each thread has its own folder, signal and buffers; only the instance and the atomic
// failure counter are shared. Within a round the order matters, as later calls read out.spx,
// slice.wav and merged.wov written by earlier ones.
TEST(ConcurrentFileOps, UnrelatedOperationsRunSideBySide) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      TempDir dir;
      const Bytes pcm = SpeechLikePcm(16000, static_cast<uint32_t>(t + 1));
      WriteMonoWav(dir.File("in.wav"), pcm);
      const Bytes image = MonoWavImage(pcm);
      AvuFileImpl& files = AvuFileImpl::Instance();
      for (int round = 0; round < kRounds; ++round) {
        int bad = 0;
        bad += files.Convertfile(dir.File("in.wav"), dir.File("out.spx"));
        bad += files.SliceFile(dir.File("in.wav"), dir.File("slice.wav"), 2, 8);
        bad += files.DeleteFile(dir.File("in.wav"), dir.File("del.wav"), 2, 8);
        bad += files.MergeFile(dir.File("in.wav"), dir.File("out.spx"), dir.File("merged.wov"));
        bad += files.Channelfile(Wide(dir.File("in.wav")), Wide(dir.File("slice.wav")), Wide(dir.File("j.wav")));
        std::vector<char> out(40000);
        // Starts as the buffer's size; 40000 bytes exceed the whole input image.
        int length = static_cast<int>(out.size());
        bad += files.CopyFile(u".wav", reinterpret_cast<const char*>(image.data()), static_cast<int>(image.size()),
                              out.data(), &length, 1, 9);
        int tenths = 0;
        bad += files.GetFileDetail(Wide(dir.File("merged.wov")), &tenths);
        // Merging two one-second recordings gives 2 seconds, or 20 tenths.
        if (tenths != 20) ++bad;
        failures += bad;
      }
    });
  }
  // All threads must finish before the counter is read and goes out of scope.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace Corvane::SoundUtility::Testing
