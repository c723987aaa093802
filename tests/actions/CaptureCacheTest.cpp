// The capture cache: growth with the stream order kept, its bound, and the
// blocks it still hands out after the capture has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioTestSupport.h"
#include "base/LogFacade.h"
#include "workers/Cache4RecData.h"
#include "workers/RecBlockRing.h"

namespace {

using Corvane::SoundUtility::RecBlockRing;
using Corvane::SoundUtility::Recorder2Impl::Cache4RecData;
using ReadResult = Cache4RecData::ReadResult;

// A block whose bytes all carry its stream number (mod 251).
std::vector<char> Block(int n) { return std::vector<char>(3200, static_cast<char>(n % 251)); }

// Feeds the cache through the static callback with the cache as its user pointer. The block dies
// when this returns, so the later reads depend on the cache having taken its own copy.
void Capture(Cache4RecData& cache, int n) {
  // 251 divides no power of two, so a block misplaced by a whole ring length shows a wrong value:
  // 8192 % 251 is 160, not 0.
  const std::vector<char> block = Block(n);
  Cache4RecData::OnCapture(block.data(), 3200, &cache);
}

// Reads one block and reports its stream number (-1: none).
int ReadOne(Cache4RecData& cache, ReadResult* outResult = nullptr) {
  std::vector<char> out(3200);
  char* p = out.data();
  int len = -1;
  // With this callback an empty cache answers kRetry instead of waiting, so a single-threaded case
  // cannot hang here.
  const ReadResult result = cache.Read(&p, &len, [] { return true; });
  if (outResult) *outResult = result;
  if (result != ReadResult::kBlock) return -1;
  EXPECT_EQ(len, 3200);
  // Going through unsigned char keeps numbers 128 to 250 positive where char is signed; otherwise
  // they would clash with the expected i % 251.
  return static_cast<unsigned char>(out[0]);
}

TEST(CaptureCache, GrowsByDoublingAndKeepsTheStreamOrder) {
  AudioTest::LogCapture log;
  Cache4RecData cache;
  EXPECT_EQ(cache.Count(), 8);
  // Two blocks read first, so the unread run wraps the ring when it grows.
  for (int i = 0; i < 2; ++i) Capture(cache, i);
  EXPECT_EQ(ReadOne(cache), 0);
  EXPECT_EQ(ReadOne(cache), 1);
  // 33 unread blocks are one more than 32: the 9th, 17th and 33rd each find the ring full and
  // double it, 8 to 16 to 32 to 64.
  for (int i = 2; i < 2 + 33; ++i) Capture(cache, i);
  EXPECT_EQ(cache.Count(), 64);
  EXPECT_TRUE(log.Has("Recorder2Impl::Cache4RecData::Write - Add Cache size to 16"));
  EXPECT_TRUE(log.Has("Recorder2Impl::Cache4RecData::Write - Add Cache size to 32"));
  EXPECT_TRUE(log.Has("Recorder2Impl::Cache4RecData::Write - Add Cache size to 64"));
  for (int i = 2; i < 2 + 33; ++i) ASSERT_EQ(ReadOne(cache), i % 251) << "block " << i;
  ReadResult result;
  EXPECT_EQ(ReadOne(cache, &result), -1);
  EXPECT_EQ(result, ReadResult::kRetry);
}

TEST(CaptureCache, StopsGrowingAt8192BlocksAndDropsWhatComesThen) {
  AudioTest::LogCapture log;
  Cache4RecData cache;
  for (int i = 0; i < RecBlockRing::kMaxBlocks + 3; ++i) Capture(cache, i);
  EXPECT_EQ(cache.Count(), 8192);
  EXPECT_EQ(cache.Unread(), 8192);
  EXPECT_EQ(log.Count("Recorder2Impl::Cache4RecData::Write - The Cache is full!"), 3u);
  // The first 8192 blocks come out, in order; the three dropped ones never.
  for (int i = 0; i < RecBlockRing::kMaxBlocks; ++i) ASSERT_EQ(ReadOne(cache), i % 251);
  EXPECT_EQ(cache.Unread(), 0);
}

TEST(CaptureCache, BlocksCachedBeforeTheCaptureEndedAreStillRead) {
  const struct {
    const char* name;
    int32_t endSize;
    const char* endData;
  } ends[] = {{"stopped", 0, nullptr}, {"device broke down", -1, "x"}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    Cache4RecData cache;
    for (int i = 0; i < 5; ++i) Capture(cache, i);
    // A size of 0 or -1 carries no samples but marks the end. Read reports kEnd after the five
    // cached blocks are drained, where a running capture would give kRetry.
    Cache4RecData::OnCapture(end.endData, end.endSize, &cache);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadOne(cache), i);
    ReadResult result;
    EXPECT_EQ(ReadOne(cache, &result), -1);
    EXPECT_EQ(result, ReadResult::kEnd);
  }
}

TEST(CaptureCache, ShortOrOddBlocksAreNotStored) {
  Cache4RecData cache;
  const std::vector<char> shortBlock(1000, 7);
  EXPECT_EQ(Cache4RecData::OnCapture(shortBlock.data(), 1000, &cache), 0);
  EXPECT_EQ(cache.Unread(), 0);
  // Write itself takes at most one block and zero-fills shorter data.
  cache.Write(shortBlock.data(), 1000);
  // Filled with 1 so that the zeros checked below must come from the cache, not from a fresh
  // buffer.
  std::vector<char> out(3200, 1);
  char* p = out.data();
  int len = 0;
  ASSERT_EQ(cache.Read(&p, &len), ReadResult::kBlock);
  // Byte 999 is the last one written and 1000 the first of the padding.
  EXPECT_EQ(out[999], 7);
  EXPECT_EQ(out[1000], 0);
  EXPECT_EQ(out[3199], 0);
}

TEST(CaptureCache, ReadWaitsForABlockFromAnotherThread) {
  Cache4RecData cache;
  std::thread writer([&cache] {
    // The delay gives Read time to find the cache empty and wait; the result is the same if the
    // block arrives first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Capture(cache, 42);
  });
  std::vector<char> out(3200);
  char* p = out.data();
  int len = 0;
  EXPECT_EQ(cache.Read(&p, &len), ReadResult::kBlock);
  EXPECT_EQ(out[0], 42);
  writer.join();
}

TEST(CaptureCache, ResetForgetsTheBlocksButKeepsTheGrownRing) {
  Cache4RecData cache;
  // 20 blocks take the ring from 8 through 16 to 32, the size that must survive the reset.
  for (int i = 0; i < 20; ++i) Capture(cache, i);
  Cache4RecData::OnCapture("x", -1, &cache);
  cache.Reset();
  EXPECT_EQ(cache.Unread(), 0);
  EXPECT_EQ(cache.Count(), 32);
  EXPECT_FALSE(cache.RecordException());
}

}  // namespace
