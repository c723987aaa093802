// Level-tone commands from several threads take turns with the one device.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FakeHeadset.h"
#include "api/LogCapture.h"
#include "audio/LevelToneDevice.h"

using namespace Corvane::SoundUtility;
using avutest::FakeHeadsetDevice;
using avutest::FakeHeadsetState;
using avutest::HexBytes;

namespace {

struct ProofVector {
  const char* chipId;
  const char* proof;
  const char* text;
};

#include "LevelToneVectors.inc"

TEST(LevelToneConcurrency, CallsAreSerialisedProcessWide) {
  auto headset = std::make_shared<FakeHeadsetState>();
  headset->chipId = HexBytes(kProofVectors[0].chipId);
  headset->expectedProof = HexBytes(kProofVectors[0].proof);
  headset->mask = HexBytes(kReplyMask);
  headset->fixedBytes[0] = 0x01;
  headset->fixedBytes[1] = 0x02;
  LevelToneSettings settings;
  settings.exponent = HexBytes(kExponentLe);
  settings.modulus = HexBytes(kModulusLe);
  settings.requestBytes[0] = 0x01;
  settings.requestBytes[1] = 0x02;
  settings.replyMask = HexBytes(kReplyMask);

  std::vector<std::thread> threads;
  std::atomic<int> succeeded{0};
  testing::internal::CaptureStdout();
  for (int i = 0; i < 4; ++i) {
    // Each call on its own object, as the keyword makes them; 5 ms per
    // reply so that unserialised calls would overlap.
    threads.emplace_back([&] {
      LevelToneDevice device([headset] { return std::make_unique<FakeHeadsetDevice>(headset); }, settings, 5);
      if (device.Run(0xb3, 0xb3)) ++succeeded;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(succeeded.load(), 4);
  EXPECT_EQ(headset->mostOpenAtOnce, 1);
  EXPECT_EQ(headset->requests.size(), 12u);
}

}  // namespace
