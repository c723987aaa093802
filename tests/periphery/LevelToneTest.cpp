// The level-tone command against the fake headset, the exchange's handling
// of the device's counts, the key settings, and the real backend without a
// headset attached.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "FakeHeadset.h"
#include "TempDir.h"
#include "api/LogCapture.h"
#include "audio/LevelToneDevice.h"
#include "audio/LevelToneExchange.h"
#include "platform/ProfileFile.h"

using namespace Corvane::SoundUtility;
using avutest::FakeHeadsetDevice;
using avutest::FakeHeadsetState;
using avutest::HexBytes;

namespace {

// proof is the expected answer as bytes, least significant first; text is the same number as
// AnswerHex gives it, which for an odd digit count has no leading zero.
struct ProofVector {
  const char* chipId;
  const char* proof;
  const char* text;
};

#include "LevelToneVectors.inc"

// The tests depend on the order of the table: entry 0 for the normal run, entry 1 for an answer
// with an odd number of digits.
const ProofVector& EvenProof() { return kProofVectors[0]; }
const ProofVector& OddProof() { return kProofVectors[1]; }

// The two request bytes and the mask have to match what UseProof gives the fake, which answers
// 6a,80 to other request bytes.
LevelToneSettings TestSettings() {
  LevelToneSettings s;
  s.exponent = HexBytes(kExponentLe);
  s.modulus = HexBytes(kModulusLe);
  s.requestBytes[0] = 0x3c;
  s.requestBytes[1] = 0xc3;
  s.replyMask = HexBytes(kReplyMask);
  return s;
}

class LevelToneTest : public ::testing::Test {
 protected:
  LevelToneTest() : headset(std::make_shared<FakeHeadsetState>()) { UseProof(EvenProof()); }

  // Sets only the identifier, proof, mask and fixed bytes. Scripts, counters and recorded requests
  // stay, which is why the loops over spoiled replies build a new state first.
  void UseProof(const ProofVector& v) {
    headset->chipId = HexBytes(v.chipId);
    headset->expectedProof = HexBytes(v.proof);
    headset->mask = HexBytes(kReplyMask);
    headset->fixedBytes[0] = 0x3c;
    headset->fixedBytes[1] = 0xc3;
  }

  LevelToneDevice::Opener Opener() {
    // Captures the shared pointer itself, so each device opened works on the state that was
    // current when the opener was made, and the test can inspect it after the device is gone.
    return [state = headset] { return std::make_unique<FakeHeadsetDevice>(state); };
  }

  // Runs the command and returns what it printed.
  std::string Run(uint8_t first, uint8_t second, bool* outResult,
                  std::optional<LevelToneSettings> settings = TestSettings()) {
    LevelToneDevice device(Opener(), std::move(settings), 0);
    testing::internal::CaptureStdout();
    *outResult = device.Run(first, second);
    lastAnswerHex = device.AnswerHex();
    lastChipIdHex = device.ChipIdHex();
    return testing::internal::GetCapturedStdout();
  }

  std::shared_ptr<FakeHeadsetState> headset;
  std::string lastAnswerHex;
  std::string lastChipIdHex;
  avutest::LogCapture logs;
};

TEST_F(LevelToneTest, TheExchangeCompletes) {
  for (uint8_t level : {uint8_t{0xb3}, uint8_t{0xff}}) {
    // Only the requests are cleared, so opens and closes add up over both levels and are 2 at the
    // end.
    headset->requests.clear();
    bool result = false;
    EXPECT_EQ(Run(level, level, &result), "");
    EXPECT_TRUE(result);
    const std::vector<uint8_t> proof = HexBytes(EvenProof().proof);
    ASSERT_EQ(headset->requests.size(), 3u);
    EXPECT_EQ(headset->requests[0], (std::vector<uint8_t>{0x02, 0x85}));
    // The length byte counts itself, the command and the two fixed bytes, hence 4 plus the proof.
    std::vector<uint8_t> second{static_cast<uint8_t>(4 + proof.size()), 0x86, 0x3c, 0xc3};
    second.insert(second.end(), proof.begin(), proof.end());
    EXPECT_EQ(headset->requests[1], second);
    // The level request is the proof request with bytes 1 to 3 replaced.
    std::vector<uint8_t> third = second;
    third[1] = 0x87;
    third[2] = level;
    third[3] = level;
    EXPECT_EQ(headset->requests[2], third);
    EXPECT_TRUE(headset->reportFaults.empty());
  }
  EXPECT_EQ(headset->opens, 2);
  EXPECT_EQ(headset->closes, 2);
  // The chip identifier is read as a little-endian number.
  std::string reversed;
  const std::vector<uint8_t> chip = HexBytes(EvenProof().chipId);
  for (size_t i = chip.size(); i-- > 0;) reversed += std::string(EvenProof().chipId + 2 * i, 2);
  EXPECT_EQ(lastChipIdHex, reversed);
  EXPECT_EQ(lastAnswerHex, EvenProof().text);
}

TEST_F(LevelToneTest, AnOddNumberOfProofDigitsIsPaddedNotCut) {
  UseProof(OddProof());
  bool result = false;
  EXPECT_EQ(Run(0xb3, 0xb3, &result), "");
  ASSERT_EQ(lastAnswerHex.size() % 2, 1u);
  EXPECT_EQ(lastAnswerHex, OddProof().text);
  EXPECT_TRUE(result);
  ASSERT_GE(headset->requests.size(), 2u);
  // Five digits, for example, need (5 + 1) / 2 = 3 bytes; cutting instead would send 2 and lose a
  // digit.
  EXPECT_EQ(headset->requests[1].size(), 4 + (lastAnswerHex.size() + 1) / 2);
}

TEST_F(LevelToneTest, TheLevelReplysFirstByteDecides) {
  const struct {
    uint8_t first;
    bool result;
  } cases[] = {{1, true}, {0, false}, {2, false}, {0xff, false}};
  for (const auto& c : cases) {
    headset->levelResult = c.first;
    bool result = !c.result;
    EXPECT_EQ(Run(0xb3, 0xb3, &result), "") << int(c.first);  // no message for this failure
    EXPECT_EQ(result, c.result) << int(c.first);
  }
  // A level reply without any data byte fails too.
  headset->scriptedReads[0x87] = {{2, 0x90, 0x00}};
  // The count of 2 covers just the status 90,00, so the command succeeds but has no byte to judge.
  bool result = true;
  EXPECT_EQ(Run(0xb3, 0xb3, &result), "");
  EXPECT_FALSE(result);
}

TEST_F(LevelToneTest, EachFailingStepPrintsItsMessageAndClosesTheDevice) {
  // Each case spoils one thing in an otherwise working headset, and output is everything the
  // command prints, to the byte. The status is printed in hexadecimal without padding, so 6f 00
  // appears as 6f,0. 返回的是-1 means "what came back is -1", and 收到的数据是全0 means "the received data is
  // all 0", which is printed here for replies too short for the two status bytes and ends in a tab
  // instead of a line break.
  const struct {
    const char* name;
    std::function<void(FakeHeadsetState&)> setUp;
    const char* output;
  } cases[] = {
      {"chip id status", [](FakeHeadsetState& h) { h.scriptedReads[0x85] = {{2, 0x6a, 0x82}}; },
       "not here ? 6a,82\nrequestCid....fail\n"},
      {"write fails", [](FakeHeadsetState& h) { h.failWrites = true; }, "返回的是-1\nrequestCid....fail\n"},
      {"read fails", [](FakeHeadsetState& h) { h.failReads = true; }, "requestCid....fail\n"},
      {"empty reply", [](FakeHeadsetState& h) { h.scriptedReads[0x85] = {{}}; },
       "收到的数据是全0\trequestCid....fail\n"},
      {"one-byte reply", [](FakeHeadsetState& h) { h.scriptedReads[0x85] = {{1, 0x90}}; },
       "收到的数据是全0\trequestCid....fail\n"},
      {"wrong proof", [](FakeHeadsetState& h) { h.expectedProof = {1, 2, 3}; },
       "not here ? 6a,80\nsendEncryptCid.....fail\n"},
      {"answer not matching the mask", [](FakeHeadsetState& h) { h.mask[0] ^= 0x01; }, "sendEncryptCid.....fail\n"},
      {"answer of another length",
       [](FakeHeadsetState& h) { h.scriptedReads[0x86] = {{5, 1, 2, 3, 0x90, 0x00}}; }, "sendEncryptCid.....fail\n"},
      {"level status", [](FakeHeadsetState& h) { h.scriptedReads[0x87] = {{3, 1, 0x6f, 0x00}}; },
       "not here ? 6f,0\n"},
  };
  for (const auto& c : cases) {
    headset = std::make_shared<FakeHeadsetState>();
    UseProof(EvenProof());
    // Runs after UseProof, which would otherwise overwrite the changed mask or proof. The mask
    // case flips one bit in the fake only, so the identifier that comes back unmasked differs from
    // the one read first.
    c.setUp(*headset);
    bool result = true;
    EXPECT_EQ(Run(0xb3, 0xb3, &result), c.output) << c.name;
    EXPECT_FALSE(result) << c.name;
    EXPECT_EQ(headset->opens, 1) << c.name;
    EXPECT_EQ(headset->closes, 1) << c.name;
  }
}

// Missing settings do not stop the command at the start: the identifier is still read, and the run
// ends before a proof is sent.
TEST_F(LevelToneTest, WithoutSettingsTheProofStepFails) {
  bool result = true;
  EXPECT_EQ(Run(0xb3, 0xb3, &result, std::nullopt), "sendEncryptCid.....fail\n");
  EXPECT_FALSE(result);
  ASSERT_EQ(headset->requests.size(), 1u);  // only the chip identifier was asked for
  EXPECT_EQ(headset->closes, 1);
}

TEST_F(LevelToneTest, NoHeadset) {
  LevelToneDevice device([] { return nullptr; }, TestSettings(), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(device.Run(0xb3, 0xb3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "initDevice....fail\n");
}

// The device's counts never move bytes past a buffer.
TEST_F(LevelToneTest, OversizeRepliesAreRefused) {
  // A refused reply prints no status line, only the failed step. The count of 255 announces a long
  // reply in two reads, but the script holds only one.
  const struct {
    const char* name;
    std::vector<uint8_t> read;
  } cases[] = {
      // 101 bytes for the 100-byte chip identifier buffer.
      {"chip id over 100 bytes", [] {
         std::vector<uint8_t> r{101};
         // 102 elements are the count byte and 101 reply bytes, with a good status in the last two
         // places, so the size alone is the reason for the refusal.
         r.resize(102, 0x11);
         r[100] = 0x90;
         r[101] = 0x00;
         return r;
       }()},
      // Announces more bytes than the read delivered.
      {"count beyond the read", {50, 1, 2, 3, 0x90, 0x00}},
      {"count 255", std::vector<uint8_t>(154, 0xff)},
  };
  for (const auto& c : cases) {
    headset = std::make_shared<FakeHeadsetState>();
    UseProof(EvenProof());
    headset->scriptedReads[0x85] = {c.read};
    bool result = true;
    EXPECT_EQ(Run(0xb3, 0xb3, &result), "requestCid....fail\n") << c.name;
    EXPECT_FALSE(result) << c.name;
  }
  // A chip identifier of exactly 98 bytes (100 with the status) is taken.
  headset = std::make_shared<FakeHeadsetState>();
  UseProof(EvenProof());
  // 98 bytes and the two status bytes fill the 100-byte buffer exactly. The proof in the state
  // belongs to another identifier, so the result of this run is not checked; only the identifier
  // read first counts.
  headset->chipId.assign(98, 0x42);
  headset->mask.assign(98, 0);
  bool result = true;
  Run(0xb3, 0xb3, &result);
  std::string expected;
  for (int i = 0; i < 98; ++i) expected += "42";
  EXPECT_EQ(lastChipIdHex, expected);
}

// The exchange on its own: report layout and the two-read replies.
class ExchangeTest : public ::testing::Test {
 protected:
  // state has to stay declared before device, which is built from it. The device is open for the
  // whole test, since these tests call the exchange without LevelToneDevice.
  ExchangeTest() : state(std::make_shared<FakeHeadsetState>()), device(state) {}
  int Exchange(const std::vector<uint8_t>& request, size_t capacity, std::vector<uint8_t>* outData) {
    std::vector<uint8_t> reply(capacity, 0xEE);
    size_t length = 0;
    testing::internal::CaptureStdout();
    const int status = LevelToneExchange(device, request.data(), reply.data(), capacity, &length, 0);
    printed = testing::internal::GetCapturedStdout();
    // Takes just the reported length, so a refused reply, which reports 0, gives empty data.
    outData->assign(reply.begin(), reply.begin() + static_cast<long>(length));
    return status;
  }
  std::shared_ptr<FakeHeadsetState> state;
  FakeHeadsetDevice device;
  std::string printed;
};

// count and bytes are separate so that a read can announce more or less than it delivers.
std::vector<uint8_t> Read(uint8_t count, size_t bytes, uint8_t fill) {
  std::vector<uint8_t> r(1 + bytes, fill);
  r[0] = count;
  return r;
}

TEST_F(ExchangeTest, LongRepliesComeInTwoReads) {
  // n = 130: the first read carries bytes 0..92 (and more, which the second
  // read overwrites from 93 on); the second read carries 37 bytes from 93.
  std::vector<uint8_t> first = Read(130, 153, 0xA1);
  std::vector<uint8_t> second = Read(37, 37, 0xB2);
  // Index 0 is the count, so the status lies at 36 and 37, the last two of the 37 bytes. 93 + 37 =
  // 130 bytes in all, less the status, leave 128.
  second[36] = 0x90;
  second[37] = 0x00;
  state->scriptedReads[0x85] = {first, second};
  std::vector<uint8_t> data;
  EXPECT_EQ(Exchange({2, 0x85}, 256, &data), kLevelToneStatusOk);
  ASSERT_EQ(data.size(), 128u);
  for (size_t i = 0; i < 93; ++i) ASSERT_EQ(data[i], 0xA1) << i;
  for (size_t i = 93; i < 128; ++i) ASSERT_EQ(data[i], 0xB2) << i;
  EXPECT_EQ(printed, "");
}

TEST_F(ExchangeTest, LongRepliesThatTheReadsDoNotCoverAreRefused) {
  // In the second case the reads reach offsets 153 and 113, short of 200. In the third, 93 + 60 =
  // 153 covers the end of the 130 bytes, but offsets 50 to 92 are never delivered.
  const struct {
    const char* name;
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
  } cases[] = {
      // The second read's count runs past its own bytes.
      {"second count beyond its read", Read(130, 153, 1), Read(60, 10, 2)},
      // n = 200 bytes; the first covers 153, the second only up to 93 + 20.
      {"gap at the end", Read(200, 153, 1), Read(20, 20, 2)},
      // The first read is too short to reach offset 93.
      {"short first read", Read(130, 50, 1), Read(60, 60, 2)},
  };
  for (const auto& c : cases) {
    state->scriptedReads[0x85] = {c.first, c.second};
    std::vector<uint8_t> data;
    EXPECT_EQ(Exchange({2, 0x85}, 256, &data), kLevelToneIoFailed) << c.name;
    EXPECT_TRUE(data.empty()) << c.name;
  }
}

TEST_F(ExchangeTest, RequestsThatDoNotFitAReportAreNotSent) {
  std::vector<uint8_t> data;
  std::vector<uint8_t> tooLong(153, 0);
  tooLong[0] = 153;
  EXPECT_EQ(Exchange(tooLong, 100, &data), kLevelToneIoFailed);
  // A length of 1 counts only the length byte itself and leaves no command.
  EXPECT_EQ(Exchange({1}, 100, &data), kLevelToneIoFailed);
  EXPECT_TRUE(state->requests.empty());
  std::vector<uint8_t> longest(152, 0x33);
  longest[0] = 152;
  longest[1] = 0x99;
  // The result joins the two status bytes, high byte first: 6d and 00 give 0x6d00.
  EXPECT_EQ(Exchange(longest, 100, &data), 0x6d00);  // unknown command
  ASSERT_EQ(state->requests.size(), 1u);
  EXPECT_EQ(state->requests[0], longest);
  EXPECT_TRUE(state->reportFaults.empty());
}

TEST(LevelToneSettingsTest, KeysAndTheirForms) {
  const std::string exponent = kExponentLe;
  const std::string modulus = kModulusLe;
  // An empty argument leaves its key out of the text altogether, so the rows named "no ..." test a
  // missing key, not an empty value.
  const auto profile = [&](const std::string& e, const std::string& m, const std::string& r, const std::string& k) {
    std::string text = "[level_tone]\n";
    if (!e.empty()) text += "exponent=" + e + "\n";
    if (!m.empty()) text += "modulus=" + m + "\n";
    if (!r.empty()) text += "request_bytes=" + r + "\n";
    if (!k.empty()) text += "reply_mask=" + k + "\n";
    return Corvane::Platform::ProfileFile::Parse(text);
  };
  avutest::LogCapture logs;
  // Apart from the first two rows, each breaks one key. substr(2) drops one byte, and the mask of
  // 99 bytes is one longer than the longest chip identifier, 98.
  const struct {
    const char* name;
    std::string e, m, r, k;
    bool ok;
  } cases[] = {
      {"complete", exponent, modulus, "3cc3", "00ff", true},
      {"upper-case digits", exponent, modulus, "3CC3", "A0", true},
      {"no exponent", "", modulus, "3cc3", "00", false},
      {"no modulus", exponent, "", "3cc3", "00", false},
      {"no request bytes", exponent, modulus, "", "00", false},
      {"no mask", exponent, modulus, "3cc3", "", false},
      {"short exponent", exponent.substr(2), modulus, "3cc3", "00", false},
      {"long modulus", exponent, modulus + "00", "3cc3", "00", false},
      {"zero modulus", exponent, std::string(256, '0'), "3cc3", "00", false},
      {"three request bytes", exponent, modulus, "3cc3aa", "00", false},
      {"odd digit count", exponent, modulus, "3cc", "00", false},
      {"not hexadecimal", exponent, modulus, "3cx3", "00", false},
      {"mask too long", exponent, modulus, "3cc3", std::string(2 * 99, 'a'), false},
  };
  for (const auto& c : cases) {
    const auto settings = LevelToneSettings::FromProfile(profile(c.e, c.m, c.r, c.k), "level_tone");
    EXPECT_EQ(settings.has_value(), c.ok) << c.name;
    if (settings) {
      EXPECT_EQ(settings->exponent, HexBytes(exponent));
      EXPECT_EQ(settings->modulus, HexBytes(modulus));
      EXPECT_EQ(settings->requestBytes[0], 0x3c);
      EXPECT_EQ(settings->requestBytes[1], 0xc3);
    }
  }
}

TEST(LevelToneBackend, WithoutAHeadsetTheCommandFails) {
  avutest::LogCapture logs;
  // Asks the real backend, so these checks hold only on a machine without this headset.
  EXPECT_EQ(Corvane::Platform::OpenHidDevice(LevelToneDevice::kVendorId, LevelToneDevice::kProductId), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(LevelToneDevice::SetLevelTone(0xb3, 0xb3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "initDevice....fail\n");
}

TEST(LevelToneBackend, NodesWhoseIdsCannotBeReadEndTheSearch) {
  avutest::LogCapture logs;
  TempDir dir;
  const std::string prefix = dir.path() + "/hidraw";
  // No node at all: 32 indexes without one end the search.
  EXPECT_EQ(Corvane::Platform::OpenHidDevice(0x7750, 0x8195, prefix), nullptr);
  // A node that opens but is no HID device.
  std::FILE* f = std::fopen((prefix + "3").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(Corvane::Platform::OpenHidDevice(0x7750, 0x8195, prefix), nullptr);
  bool named = false;
  // The search returns null in both cases; only the log line shows that it went past the missing
  // indexes 0 to 2 and reached node 3.
  for (const std::string& line : logs.Take()) {
    if (line.find("hidraw3 cannot be read") != std::string::npos) named = true;
  }
  EXPECT_TRUE(named);
}

}  // namespace
