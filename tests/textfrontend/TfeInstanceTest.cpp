// Create, destroy and the run of the text front-end over kit dictionaries.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeKeys.h"
#include "textfrontend/TfeRouter.h"
#include "textfrontend/TfeSectionGuids.h"
#include "textfrontend/TfeTestSupport.h"
#include "tools/dictkit/DictKit.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

using Evaluation::Testing::MemPackage;
using Tools::DictKit;

TEST(DictKit, WritesTheVersion4HeaderAndNoEmptySection) {
  DictKit kit;
  kit.MainSection().LanguageSection(0).LanguageSection(25).SpecialSection();
  const std::vector<uint8_t> bytes = kit.Build();
  ASSERT_GE(bytes.size(), 16u);
  // Eight bytes are compared: the seven letters and the literal's closing zero.
  EXPECT_EQ(std::memcmp(bytes.data(), "IsResV4", 8), 0);
  // Four sections were asked for (main, languages 0 and 25, special), so the writer's indexes run
  // from 0 to 3.
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_GT(kit.Writer().SectionSize(i), 0u) << i;
  }
  // The main section was added first, so it has index 0. The mark's offset counts from the
  // section's start, not from the package's.
  const uint32_t main = kit.Writer().SectionOffset(0);
  EXPECT_EQ(bytes[main + kTfeMainSectionMarkOffset], 'e');
}

TEST(DictKit, ModeZeroRuleSectionHoldsOneAlwaysNodeWithItsAction) {
  const std::vector<uint8_t> rules = Tools::ModeZeroRuleBytes();
  ASSERT_EQ(rules.size(), 13u);
  EXPECT_EQ(rules[4], 1);           // one top-level node
  // The high half of the byte holds the run index plus one, so 1 here means run 0; the low half
  // holds the test.
  EXPECT_EQ(rules[5] >> 4, 1);      // run index 0 + 1
  EXPECT_EQ(rules[5] & 0x0F, 0);    // test 0: always
  EXPECT_EQ(rules[6], 0x02);        // only "has an action"
  EXPECT_EQ(rules[8], 1);           // priority
  // The place of the actions is a 16-bit number, low byte first, counted from the start of the
  // section. It is checked against the size before it is used as an index.
  const uint32_t actions = rules[9] | (rules[10] << 8);
  ASSERT_LT(actions, rules.size());
  EXPECT_EQ(rules[actions], 1);     // one action
  EXPECT_EQ(rules[actions + 1], 0); // opcode 0, run 0: kind 3
  // The package carries it and create still takes the package.
  MemPackage package{DictKit().MainSection().ModeZeroRuleSection().Build()};
  auto resource = package.Resource();
  TfeBlock block;
  TfeInstance* instance = nullptr;
  EXPECT_EQ(TfeCreate(&instance, block.data(), &resource), kTfeOk);
}

TEST(TfeCreate, RefusesBadInputsAndLeavesOutNull) {
  struct Case {
    const char* name;
    std::vector<uint8_t> package;
    bool nullBlock;
    bool nullResource;
    bool invalidResource;
    uint16_t code;
  };
  // One byte differs from the good tag: 'x' stands where the 's' of "Is" belongs.
  const uint8_t noIs[8] = {'I', 'x', 'R', 'e', 's', 'V', '4', 0};
  Tools::PackageFaults zeroLength;
  zeroLength.statedLength = 0;
  const Case cases[] = {
      {"null block", Tools::MinimalDictionary(), true, false, false, kTfeBadArgument},
      {"null resource", Tools::MinimalDictionary(), false, true, false, kTfeBadArgument},
      {"resource without read callback", Tools::MinimalDictionary(), false, false, true, kTfeBadArgument},
      {"package length 0", DictKit().MainSection().Build(zeroLength), false, false, false, kTfeDictionaryUnusable},
      {"no Is", DictKit().MainSection().Tag(noIs).Build(), false, false, false, kTfeNotVersion4},
      {"main section missing", DictKit().LanguageSection(3).Build(), false, false, false, kTfeDictionaryUnusable},
      {"main mark not e", DictKit().MainSection('E').Build(), false, false, false, kTfeDictionaryUnusable},
      {"main section too short", DictKit().MainSection('e', 8).Build(), false, false, false,
       kTfeDictionaryUnusable},
      {"minimal kit package", Tools::MinimalDictionary(), false, false, false, kTfeOk},
  };
  // Each row gets its own block and package, so a refused create cannot affect the row after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfeBlock block;
    MemPackage package{c.package};
    SoundUtility::OrvuResource resource = package.Resource();
    if (c.invalidResource) {
      // The callback is taken out of a resource that is otherwise complete, so the refusal comes
      // from the missing callback and not from the package.
      resource.pfnRead = nullptr;
    }
    // The pointer starts as something other than null. A create that failed without writing to it
    // would then be caught by the null check below.
    TfeInstance* instance = reinterpret_cast<TfeInstance*>(&block);
    const uint16_t code = TfeCreate(&instance, c.nullBlock ? nullptr : block.data(),
                                    c.nullResource ? nullptr : &resource);
    EXPECT_EQ(code, c.code);
    if (c.code == kTfeOk) {
      ASSERT_NE(instance, nullptr);
      EXPECT_EQ(TfeDestroy(instance), kTfeOk);
    } else {
      EXPECT_EQ(instance, nullptr);
    }
  }
}

// Holds all that one created instance needs for a test's length. The driver points at the recorder
// beside it, so a copied or moved object would still report to the old recorder. Nothing is
// destroyed automatically: a test that wants TfeDestroy calls it itself.
struct Created {
  TfeBlock block;
  MemPackage package;
  SoundUtility::OrvuResource resource{};
  Recorder recorder;
  ScriptedDriver driver;
  TfeInstance* instance = nullptr;
  // Kept for the test to assert, since gtest's ASSERT macros cannot be used in a constructor.
  uint16_t code = 0;

  explicit Created(std::vector<uint8_t> bytes, bool scripted = true) {
    package.bytes = std::move(bytes);
    resource = package.Resource();
    driver.recorder = &recorder;
    TfeCreateSeams seams{driver.Seam()};
    // With scripted false, create gets no seams, so the recorder and the scripted driver stay
    // unconnected and the front-end's own driver does the run.
    code = scripted ? TfeCreateWith(&instance, block.data(), &resource, &seams)
                    : TfeCreate(&instance, block.data(), &resource);
  }
};

TEST(TfeCreate, LanguageSectionsSetTheirBitsAndTheFirstIsTheSpeaker) {
  // Section 0 is added last, behind 25 and 7. A search in package order would give 25 as the
  // speaker and fail the last check.
  Created c(DictKit().LanguageSection(25).LanguageSection(7).MainSection().LanguageSection(0).Build());
  ASSERT_EQ(c.code, kTfeOk);
  // The bits are not the section numbers: sections 0, 7 and 25 together set bits 0, 24 and 31.
  EXPECT_EQ(c.instance->nLangMask, (1u << 31) | (1u << 24) | 1u);
  const HeardEvent* speaker = nullptr;
  for (const HeardEvent& e : c.recorder.heard) {
    if (e.key == kTfeKeySpeaker) {
      // The pointer is still null at the first speaker event, so a second one fails here.
      EXPECT_EQ(speaker, nullptr) << "one speaker event";
      speaker = &e;
    }
  }
  ASSERT_NE(speaker, nullptr);
  // The table is searched in its own order, not the package's.
  EXPECT_EQ(speaker->pointer, &kTfeLanguageSections[0]);
}

TEST(TfeCreate, SendsTheInitialEventsInOrder) {
  Created c(DictKit().MainSection().LanguageSection(7).Build());
  ASSERT_EQ(c.code, kTfeOk);
  struct Expected {
    const char* key;
    uint32_t number;
    const void* pointer;
  };
  const Expected expected[] = {
      {kTfeKeyLanguage, 0, kTfeLanguageVectors[0]},
      {kTfeKeyInternalLanguage, 0, kTfeLanguageVectors[1]},
      {kTfeKeyStyle, 1, nullptr},
      {kTfeKeyOutputSpeech, 0xFFFFFFFFu, nullptr},
      {kTfeKeyUserMode, 0, nullptr},
      {kTfeKeyMarkup, 1, nullptr},
      {kTfeKeyState, 1, nullptr},
      {kTfeKeySpeaker, 0, &kTfeLanguageSections[7]},
      {kTfeKeyLanguage, 0, kTfeLanguageVectors[2]},
      {kTfeKeyInternalLanguage, 0, kTfeLanguageVectors[2]},
  };
  // Fatal on a mismatch, because the loop below indexes the heard events by the expected count.
  ASSERT_EQ(c.recorder.heard.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.recorder.heard[i].key, expected[i].key);
    EXPECT_EQ(c.recorder.heard[i].number, expected[i].number);
    // This compares addresses: the event must carry the table's own entry. The bytes behind the
    // first two vectors are checked separately below.
    EXPECT_EQ(c.recorder.heard[i].pointer, expected[i].pointer);
  }
  const uint8_t vector0[3] = {0xFF, 0x01, 0x01};
  const uint8_t vector1[3] = {0x00, 0x01, 0x01};
  EXPECT_EQ(std::memcmp(c.recorder.heard[0].pointer, vector0, 3), 0);
  EXPECT_EQ(std::memcmp(c.recorder.heard[1].pointer, vector1, 3), 0);
  // No parameter or code page was set before this, so the value is the one create leaves.
  EXPECT_EQ(c.instance->readerSwitch.codePage, 936);
  EXPECT_EQ(c.instance->nResult, kTfeOk);
  EXPECT_EQ(c.instance->pEnv->ownerWords[1], 0x800400u);
  EXPECT_EQ(c.instance->pEnv->ownerWords[2], 0x800400u);
}

TEST(TfeCreate, AListenerThatFailsAnInitialEventFailsCreate) {
  // Events 1-7 are create's own; 8 and 9 come from language 2.
  for (uint32_t at : {1u, 7u, 8u, 9u}) {
    SCOPED_TRACE(at);
    TfeBlock block;
    MemPackage package{Tools::MinimalDictionary()};
    auto resource = package.Resource();
    Recorder recorder;
    // This has to be set before create, which sends the events itself. Created runs create in its
    // constructor, too early for this, so the parts are built by hand here.
    recorder.clearAt = at;
    ScriptedDriver driver;
    driver.recorder = &recorder;
    TfeCreateSeams seams{driver.Seam()};
    TfeInstance* instance = nullptr;
    EXPECT_EQ(TfeCreateWith(&instance, block.data(), &resource, &seams), kTfeFailed);
    EXPECT_EQ(instance, nullptr);
  }
}

TEST(TfeCreate, SpecialSectionIsKeptOpen) {
  Created c(DictKit().MainSection().SpecialSection().Build());
  ASSERT_EQ(c.code, kTfeOk);
  ASSERT_NE(c.instance->pSpecialSection, nullptr);
  EXPECT_EQ(c.instance->pSpecialSection->end - c.instance->pSpecialSection->start, 4u);
  EXPECT_EQ(TfeDestroy(c.instance), kTfeOk);
}

TEST(TfeDestroy, EveryLaterCallAnswersNotAnInstance) {
  Created c(Tools::MinimalDictionary());
  ASSERT_EQ(c.code, kTfeOk);
  ASSERT_EQ(TfeDestroy(c.instance), kTfeOk);
  // The record and the start parameters are valid, so the refusals below come from the instance
  // alone.
  TfeSentence record{};
  const uint8_t text[] = "a";
  TfeStartParam start{0, 1, 0, text, 1};
  EXPECT_EQ(TfeDestroy(c.instance), kTfeNotInstance);
  EXPECT_EQ(TfeStart(c.instance, &start), kTfeNotInstance);
  EXPECT_EQ(TfeNext(c.instance, &record), kTfeNotInstance);
  EXPECT_EQ(TfeRun(c.instance), kTfeNotInstance);
  EXPECT_EQ(TfeSetParam(c.instance, 258, 1), kTfeNotInstance);
  EXPECT_EQ(TfeSetInputCodePage(c.instance, 8193, 0), kTfeNotInstance);
  EXPECT_EQ(TfeDestroy(nullptr), kTfeNotInstance);
  EXPECT_EQ(TfeSetParam(nullptr, 256, 2), kTfeNotInstance);
}

TEST(TfeDestroy, GivesTheArenaBack) {
  TfeBlock block;
  MemPackage package{DictKit().MainSection().SpecialSection().LanguageSection(2).Build()};
  auto resource = package.Resource();
  TfeInstance* instance = nullptr;
  ASSERT_EQ(TfeCreate(&instance, block.data(), &resource), kTfeOk);
  // The router is made, with its listener on the chain.
  ASSERT_NE(instance->pRouter, nullptr);
  bool routerListens = false;
  for (const TfeListener* l = instance->pListeners; l != nullptr; l = l->next) {
    routerListens = routerListens || l->context == instance->pRouter;
  }
  EXPECT_TRUE(routerListens);
  // Taken while the instance is still alive, since pEnv is not to be read through it after the
  // destroy.
  Evaluation::YatArena* arena = instance->pEnv->arena;
  ASSERT_EQ(TfeDestroy(instance), kTfeOk);
  // A fresh arena over the same block has as much free.
  const uint32_t freeAfter = Evaluation::YatArenaFreeBytes(arena);
  Evaluation::ResEnv* env = Evaluation::YatArenaInit(block.data(), kTfeBlockBytes);
  EXPECT_EQ(freeAfter, Evaluation::YatArenaFreeBytes(env->arena));
}

TEST(TfeRun, AFailedRunLeavesTheInstanceBusyForGood) {
  Created c(Tools::MinimalDictionary());
  ASSERT_EQ(c.code, kTfeOk);
  const uint8_t text[] = "hello world";
  TfeStartParam start{0, 1, 0, text, 11};
  ASSERT_EQ(TfeStart(c.instance, &start), kTfeOk);
  // Create's own events are dropped first, so that clearAt = 1 means the run's first event.
  c.recorder.heard.clear();
  c.recorder.clearAt = 1;  // the run's first "TTS 状态"
  TfeSentence record{};
  EXPECT_EQ(TfeNext(c.instance, &record), kTfeNotRun);
  // The listener failed before the driver was reached. The next test covers a failure inside the
  // driver, where the count is 1.
  EXPECT_EQ(c.driver.runs, 0u);
  EXPECT_EQ(c.instance->nBusy, 0xFFFFFFFFu);
  EXPECT_EQ(c.instance->pEnv->status, 0u);

  // The recorder stops interfering, so the refusals that follow come from the state the failed run
  // left behind.
  c.recorder.clearAt = 0;
  // Start and next answer kTfeNotRun, while run, destroy and the setters below answer kTfeBusy.
  EXPECT_EQ(TfeStart(c.instance, &start), kTfeNotRun);
  EXPECT_EQ(TfeNext(c.instance, &record), kTfeNotRun);
  EXPECT_EQ(TfeRun(c.instance), kTfeBusy);
  EXPECT_EQ(TfeDestroy(c.instance), kTfeBusy);
  for (uint32_t id : {256u, 257u, 513u, 514u}) {
    // Id 257 is given 936 and the other three are given 1.
    EXPECT_EQ(TfeSetParam(c.instance, id, id == 257 ? 936 : 1), kTfeBusy) << id;
  }
  EXPECT_EQ(TfeSetInputCodePage(c.instance, 8193, 0), kTfeBusy);
  EXPECT_EQ(TfeSetInputCodePage(c.instance, 8195, 2), kTfeBusy);
  // Ids that only send an event reach the first listener, then stop on the
  // status that stays 0.
  c.recorder.heard.clear();
  EXPECT_EQ(TfeSetParam(c.instance, 258, 1), kTfeFailed);
  EXPECT_EQ(TfeSetParam(c.instance, 1281, 2), kTfeFailed);
  // Two calls, one event each: both were sent although the calls failed.
  EXPECT_EQ(c.recorder.heard.size(), 2u);
}

TEST(TfeRun, ADriverThatFailsGivesTheSameCodes) {
  Created c(Tools::MinimalDictionary());
  ASSERT_EQ(c.code, kTfeOk);
  const uint8_t text[] = "abc";
  TfeStartParam start{0, 1, 0, text, 3};
  ASSERT_EQ(TfeStart(c.instance, &start), kTfeOk);
  // Set after create and start have succeeded, so the run is the step that fails.
  c.driver.clearStatus = true;
  TfeSentence record{};
  EXPECT_EQ(TfeNext(c.instance, &record), kTfeNotRun);
  EXPECT_EQ(c.driver.runs, 1u);
  EXPECT_EQ(TfeRun(c.instance), kTfeBusy);
  EXPECT_EQ(TfeDestroy(c.instance), kTfeBusy);
}

// With no processing module in the router's list the text analysis reads
// the whole text into one record without words; it sets the env's
// phone-set byte to the working language (English: 1).
TEST(TfeRun, TheDriverEndsAWordlessTextInOneRecord) {
  Created c(Tools::MinimalDictionary(), false);
  ASSERT_EQ(c.code, kTfeOk);
  const uint8_t text[] = "Good morning.";
  TfeStartParam start{0, 0, 0, text, 13};
  ASSERT_EQ(TfeStart(c.instance, &start), kTfeOk);
  TfeSentence record{};
  EXPECT_EQ(TfeNext(c.instance, &record), kTfeOk);
  EXPECT_EQ(record.nTextPos, 0);
  // The record covers the whole text: "Good morning." is 4 + 1 + 7 + 1 = 13 bytes.
  EXPECT_EQ(record.nTextLen, 13);
  EXPECT_EQ(record.nWordCount, 0);
  ASSERT_EQ(record.nPhoneCount, 1);
  EXPECT_EQ(record.anPhone[0], kTfeBoundaryOutFlag1);
  TfeSentence untouched;
  // The fill is a pattern that is not zero, so a next call that cleared or wrote the record at the
  // end of the text would show in the comparison.
  std::memset(&untouched, 0x3C, sizeof(untouched));
  TfeSentence after = untouched;
  EXPECT_EQ(TfeNext(c.instance, &after), kTfeEndOfText);
  EXPECT_EQ(std::memcmp(&after, &untouched, sizeof(after)), 0);
  // An empty text ends at once.
  TfeStartParam empty{0, 0, 0, text, 0};
  // Having reached the end of its text, the instance takes a new start, unlike one whose run
  // failed.
  ASSERT_EQ(TfeStart(c.instance, &empty), kTfeOk);
  EXPECT_EQ(TfeNext(c.instance, &after), kTfeEndOfText);
  EXPECT_EQ(TfeDestroy(c.instance), kTfeOk);
}

TEST(TfeArena, PeakUseOfCreateSentenceAndLanguageSwitchFitsTheBlock) {
  TfeBlock block;
  DictKit kit;
  kit.MainSection().SpecialSection();
  // With a section for each language in the table, create has the largest set of them to handle.
  for (uint32_t i = 0; i < kTfeLanguageSectionCount; ++i) {
    kit.LanguageSection(i);
  }
  MemPackage package{kit.Build()};
  auto resource = package.Resource();
  TfeInstance* instance = nullptr;
  ASSERT_EQ(TfeCreate(&instance, block.data(), &resource), kTfeOk);
  // The longest sentence of these tests: the whole record's text room.
  std::vector<uint8_t> text(kTfeSrcTextBytes, 'a');
  TfeStartParam start{0, 1, 0, text.data(), static_cast<uint16_t>(text.size())};
  ASSERT_EQ(TfeStart(instance, &start), kTfeOk);
  TfeSentence record{};
  EXPECT_EQ(TfeNext(instance, &record), kTfeOk);
  // Two changes in a row, to 1 and then to 2, so the peak covers switching there and on again.
  EXPECT_EQ(TfeSetParam(instance, 256, 1), kTfeOk);
  EXPECT_EQ(TfeSetParam(instance, 256, 2), kTfeOk);
  // Read after the last step to be measured and before destroy, so it covers create, the sentence
  // and both switches.
  const uint32_t peak = block.PeakUse();
  std::cout << "text front-end peak arena use: " << peak << " of " << kTfeBlockBytes << " bytes\n";
  // This puts the figure into gtest's report as well as the console; RecordProperty takes an int,
  // hence the cast.
  RecordProperty("peak_arena_bytes", static_cast<int>(peak));
  EXPECT_LE(peak, kTfeBlockBytes);
  EXPECT_EQ(TfeDestroy(instance), kTfeOk);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
