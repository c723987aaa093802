#include "WorkerTestSupport.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/TextConvert.h"

namespace Corvane::SoundUtility::Testing {

namespace {

// The names of this process's threads, one a line, for failure messages.
std::string ThreadNames() {
  std::string names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    const Bytes comm = ReadFileBytes(it->path().string() + "/comm");
    names += std::string(comm.begin(), comm.end());
  }
  return names;
}

}  // namespace

Bytes WavImage(const Bytes& pcm, uint16_t channels) {
  WavFields fields;
  fields.channels = channels;
  return MakeWavImage(fields, pcm);
}

Bytes MonoPcm(int tenths, uint32_t seed) { return SpeechLikePcm(static_cast<size_t>(tenths) * 1600u, seed); }

int ThreadCount() {
  int n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

bool WaitForThreadCount(int count, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (ThreadCount() > count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string U8(const std::u16string& text) { return Base::WStringToString(text); }

void WorkerTest::SetUp() {
  // Sanitizer runtimes start a helper thread of their own when the process
  // makes its first thread; it must be part of the baseline, not counted as
  // a thread that a run left behind.
  static const bool warmedUp = [] {
    std::thread([] {}).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
  }();
  (void)warmedUp;
  baselineThreads = ThreadCount();
  worker = std::make_unique<ScriptWorker>();
  journal.Bind(*worker);
}

void WorkerTest::TearDown() {
  if (worker) worker->Stop();
  // Runs that ended in their own end notice may still be leaving.
  EXPECT_TRUE(WaitForThreadCount(baselineThreads))
      << "threads left: " << ThreadCount() - baselineThreads << "\n" << ThreadNames();
  worker.reset();
}

bool WorkerTest::StartOn(const Bytes& pcm, uint16_t channels, int timeLenIn) {
  image = WavImage(pcm, channels);
  int timeLen = timeLenIn;
  return worker->StartBinary(nullptr, u".wav", reinterpret_cast<const char*>(image.data()),
                             static_cast<int>(image.size()), &timeLen, nullptr);
}

void WorkerTest::WaitRunEnded(int endNotices) {
  ASSERT_TRUE(journal.WaitForCount(Notice::kEnd, endNotices)) << journal.Sequence();
  ASSERT_TRUE(WaitForThreadCount(baselineThreads)) << "threads left: " << ThreadCount() - baselineThreads;
}

std::string WorkerTest::LastEndText() const {
  std::string text;
  for (const Notice& notice : journal.Notices()) {
    if (notice.kind == Notice::kEnd) text = U8(notice.text);
  }
  return text;
}

}  // namespace Corvane::SoundUtility::Testing
