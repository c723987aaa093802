// The sentence record: its phone-list protocol and the text span, through
// a scripted driver in the place of the text analysis.
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptedFrontEndTest.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeKeys.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

// Each test scripts the driver, calls Start, then checks what TfeNext leaves in the record.
class TfeRecord : public ScriptedFrontEndTest {
 protected:
  void Start(uint8_t phoneSetFlag, uint16_t bytes, uint16_t selector = 0) {
    TfeStartParam start{selector, phoneSetFlag, 0, text, bytes};
    ASSERT_EQ(TfeStart(instance, &start), kTfeOk);
  }

  // The instance holds this pointer after TfeStart, so the text must outlive Start. The string is
  // 23 bytes long.
  const uint8_t text[32] = "one two three four five";
};

// The list opens with a seeded boundary. 0xFE and 0xFF come out as 0 and 1 under flag 1, as 100
// and 101 under flag 0. A last 0xFF is dropped, while a last phone gets a closing boundary: with
// flag 0, a script of 5 alone would give 100, 5, 100.
TEST_F(TfeRecord, BoundariesAreFinishedAndMappedForBothFlags) {
  struct Case {
    const char* name;
    uint8_t flag;
    std::vector<uint16_t> written;
    std::vector<uint16_t> expected;
  };
  const Case cases[] = {
      {"flag 1, last 0xFF dropped", 1, {5, 0xFF}, {0, 5}},
      {"flag 1, phone gets a boundary", 1, {5}, {0, 5, 0}},
      {"flag 1, last 0xFE kept", 1, {5, 0xFE}, {0, 5, 0}},
      {"flag 1, inner break", 1, {5, 0xFF, 6}, {0, 5, 1, 6, 0}},
      {"flag 0, last 0xFF dropped", 0, {5, 0xFE, 6, 0xFF}, {100, 5, 100, 6}},
      {"flag 0, phone gets a boundary", 0, {5, 0xFE, 6, 0xFF, 7}, {100, 5, 100, 6, 101, 7, 100}},
      {"flag 0, nothing written", 0, {}, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver.phones = c.written;
    Start(c.flag, 3);
    TfeSentence record;
    // Garbage shows that TfeNext clears the record itself; over a zeroed record the checks for 0
    // below would prove nothing.
    std::memset(&record, 0x77, sizeof(record));
    EXPECT_EQ(TfeNext(instance, &record), kTfeOk);
    ASSERT_EQ(record.nPhoneCount, c.expected.size());
    EXPECT_EQ(std::vector<uint16_t>(record.anPhone, record.anPhone + record.nPhoneCount), c.expected);
    // Everything the driver did not write is cleared.
    EXPECT_EQ(record.anPhone[record.nPhoneCount], 0);
    EXPECT_EQ(record.bContinued, 0);
    EXPECT_EQ(record.nSrcTextLen, 0);
  }
}

TEST_F(TfeRecord, AFullListKeepsItsLastPhone) {
  // The seeded boundary takes slot 0 and these phones take the rest, so no slot is left for a
  // closing boundary and the last 9 must survive.
  driver.phones.assign(kTfeMaxPhones - 1, 9);
  Start(1, 3);
  TfeSentence record{};
  EXPECT_EQ(TfeNext(instance, &record), kTfeOk);
  EXPECT_EQ(record.nPhoneCount, kTfeMaxPhones);
  EXPECT_EQ(record.anPhone[kTfeMaxPhones - 1], 9);
}

TEST_F(TfeRecord, TextSpansFollowTheInputPosition) {
  driver.advance = 10;
  driver.word = {'o', 'n', 'e'};
  Start(1, 23);
  // The driver takes 10 bytes a run, capped at what is left: 23 bytes give 10, 10 and 3.
  const uint16_t spans[][2] = {{0, 10}, {10, 10}, {20, 3}};
  for (const auto& span : spans) {
    TfeSentence record{};
    EXPECT_EQ(TfeNext(instance, &record), kTfeOk);
    EXPECT_EQ(record.nTextPos, span[0]);
    EXPECT_EQ(record.nTextLen, span[1]);
    EXPECT_EQ(record.nWordCount, 1);
    EXPECT_EQ(record.nNormTextLen, 3);
  }
  TfeSentence record{};
  // The position has reached byte 23, so this call ends without a driver run or another state
  // event.
  EXPECT_EQ(TfeNext(instance, &record), kTfeEndOfText);
  // Each run opens with "TTS 状态": 1 at the start of the text, 3 after.
  std::vector<uint32_t> states;
  for (const HeardEvent& e : recorder.heard) {
    if (e.key == kTfeKeyState) {
      states.push_back(e.number);
    }
  }
  EXPECT_EQ(states, (std::vector<uint32_t>{1, 3, 3}));
  EXPECT_EQ(driver.runs, 3u);
}

TEST_F(TfeRecord, AFlaggedRecordConsumesNothingAndIsNotFinished) {
  driver.advance = 0;
  driver.runFlags = kTfeRunFlagWordsFull | kTfeRunFlagHeavySentence;
  driver.phones = {5};
  Start(1, 5);
  TfeSentence record{};
  // The run flags come back as the return code.
  EXPECT_EQ(TfeNext(instance, &record), 0x21);
  EXPECT_EQ(record.nTextLen, 0);
  // The raw list as the modules left it.
  EXPECT_EQ(record.nPhoneCount, 2);
  // Finishing would have turned this into 0 under flag 1 and added a closing boundary, making the
  // count 3.
  EXPECT_EQ(record.anPhone[0], kTfeBoundary);
  // The next call goes on from the same place.
  driver.advance = 5;
  driver.runFlags = 0;
  EXPECT_EQ(TfeNext(instance, &record), kTfeOk);
  EXPECT_EQ(record.nTextPos, 0);
  EXPECT_EQ(record.nTextLen, 5);
}

TEST_F(TfeRecord, TheDefaultCodePageComesBackAfterANormalRecord) {
  Start(1, 5, 1);  // 65001
  TfeSentence record{};
  EXPECT_EQ(TfeNext(instance, &record), kTfeOk);
  // No default: the setter refuses 0 and the code page stays.
  EXPECT_EQ(instance->readerSwitch.codePage, 65001);
  ASSERT_EQ(TfeSetInputCodePage(instance, 8194, 4), kTfeOk);
  // Start selects 65001 again, so the 950 seen below can only come from the record putting the
  // default back.
  Start(1, 5, 1);
  EXPECT_EQ(TfeNext(instance, &record), kTfeOk);
  EXPECT_EQ(instance->readerSwitch.codePage, 950);
}

TEST_F(TfeRecord, AnEmptyTextGivesNoRecord) {
  Start(0, 0);
  TfeSentence record;
  // The pattern makes any write to the phone count visible: untouched, its two bytes read 0x1111.
  std::memset(&record, 0x11, sizeof(record));
  EXPECT_EQ(TfeNext(instance, &record), kTfeEndOfText);
  EXPECT_EQ(record.nPhoneCount, 0x1111);
  EXPECT_EQ(driver.runs, 0u);
}

TEST_F(TfeRecord, StartSelectsTheCodePageAndKeepsThePhoneSetFlag) {
  const uint16_t pages[] = {936, 65001, 1200, 1201, 950};
  // The flag alternates 0, 1, 0, 1, 0, so a value left over from the previous Start would fail the
  // check.
  for (uint16_t selector = 0; selector < 5; ++selector) {
    Start(selector % 2, 3, selector);
    EXPECT_EQ(instance->readerSwitch.codePage, pages[selector]);
    EXPECT_EQ(instance->pEnv->ownerBytes[kTfeEnvPhoneSetFlagByte], selector % 2);
    EXPECT_EQ(instance->pText, text);
    EXPECT_EQ(instance->nTextBytes, 3u);
  }
  // Selector 5 is one past the last code page and is refused.
  TfeStartParam bad{5, 0, 0, text, 3};
  EXPECT_EQ(TfeStart(instance, &bad), kTfeNotRun);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
