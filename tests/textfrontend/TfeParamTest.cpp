// The parameter setters and the listener chain.
#include <gtest/gtest.h>

#include "ScriptedFrontEndTest.h"
#include "textfrontend/TfeCodes.h"
#include "textfrontend/TfeKeys.h"

namespace Corvane::TextFrontEnd::Testing {
namespace {

using TfeParams = ScriptedFrontEndTest;

// One expected listener call. The loop below compares number and pointer for each event, so a row
// with a numeric value must expect a null pointer, and a language row must expect number 0 beside
// its vector.
struct Event {
  const char* key;
  uint32_t number;
  const void* pointer;
};

// One setter call and all it may cause. The events are the complete list in the order they must be
// heard, so an empty list means that the listener must hear nothing, whatever the code is. The
// busy state holds for that row's call alone.
struct ParamCase {
  const char* name;
  bool busy;
  uint32_t id;
  uintptr_t value;
  uint16_t code;
  std::vector<Event> events;
};

TEST_F(TfeParams, TableOfIdsValuesCodesAndEvents) {
  // Language 0 is announced with vector 0 under kTfeKeyLanguage but with vector 1 under
  // kTfeKeyInternalLanguage. Languages 1 and 2 give the same vector under both keys.
  const void* v0 = kTfeLanguageVectors[0];
  const void* v1 = kTfeLanguageVectors[1];
  const void* v2 = kTfeLanguageVectors[2];
  // The 32-bit pattern of -1, not a sign-extended one: where uintptr_t has 64 bits the setter
  // receives 4294967295. The prosody row expects that number to reach the listener unchanged.
  const uintptr_t minusOne = 0xFFFFFFFFu;
  // A failing code does not imply silence: range 1 is heard as 0x10001 and still returns
  // kTfeNotSupported, and range 0 while busy is heard before kTfeBusy comes back. Busy outranks
  // the value check for languages, since language 3 gives kTfeBusy instead of kTfeValueNotTaken,
  // while markup and "Chinese one" are accepted even when busy.
  const std::vector<ParamCase> cases = {
      {"language 0", false, 256, 0, kTfeOk, {{kTfeKeyLanguage, 0, v0}, {kTfeKeyInternalLanguage, 0, v1}}},
      {"language 1", false, 256, 1, kTfeOk, {{kTfeKeyLanguage, 0, v1}, {kTfeKeyInternalLanguage, 0, v1}}},
      {"language 2", false, 256, 2, kTfeOk, {{kTfeKeyLanguage, 0, v2}, {kTfeKeyInternalLanguage, 0, v2}}},
      {"language 3", false, 256, 3, kTfeValueNotTaken, {}},
      {"language 4", false, 256, 4, kTfeBadValue, {}},
      {"language -1", false, 256, minusOne, kTfeBadValue, {}},
      {"language busy", true, 256, 2, kTfeBusy, {}},
      {"language 3 busy", true, 256, 3, kTfeBusy, {}},
      {"code page 0", false, 257, 0, kTfeBadValue, {}},
      {"code page 1252", false, 257, 1252, kTfeBadValue, {}},
      {"code page 23456", false, 257, 23456, kTfeOk, {}},
      {"code page busy", true, 257, 936, kTfeBusy, {}},
      {"markup 0", false, 258, 0, kTfeOk, {{kTfeKeyMarkup, 0, nullptr}}},
      {"markup 2", false, 258, 2, kTfeValueNotTaken, {}},
      {"markup 3", false, 258, 3, kTfeBadValue, {}},
      {"markup busy", true, 258, 1, kTfeOk, {{kTfeKeyMarkup, 1, nullptr}}},
      {"range 0", false, 259, 0, kTfeOk, {{kTfeKeyTextRange, 0, nullptr}}},
      {"range 1", false, 259, 1, kTfeNotSupported, {{kTfeKeyTextRange, 0x10001, nullptr}}},
      {"range 2", false, 259, 2, kTfeBadValue, {{kTfeKeyTextRange, 0x10002, nullptr}}},
      {"range 3", false, 259, 3, kTfeBadValue, {{kTfeKeyTextRange, 0x10005, nullptr}}},
      {"range 4", false, 259, 4, kTfeBadValue, {}},
      {"range 0 busy", true, 259, 0, kTfeBusy, {{kTfeKeyTextRange, 0, nullptr}}},
      {"text busy", true, 513, 0, kTfeBusy, {}},
      {"length busy", true, 514, 5, kTfeBusy, {}},
      {"name reading", false, 769, 7, kTfeOk, {{kTfeKeyNameReading, 7, nullptr}}},
      {"number strategy 2", false, 770, 2, kTfeOk, {{kTfeKeyNumberStrategy, 2, nullptr}}},
      {"number strategy 3", false, 770, 3, kTfeBadValue, {}},
      {"Chinese one 1", true, 771, 1, kTfeOk, {{kTfeKeyChineseOne, 1, nullptr}}},
      {"Chinese one 2", false, 771, 2, kTfeBadValue, {}},
      {"prosody -1", false, 772, minusOne, kTfeOk, {{kTfeKeyGivenProsody, 0xFFFFFFFFu, nullptr}}},
      {"English zero 1", false, 773, 1, kTfeOk, {{kTfeKeyEnglishZero, 1, nullptr}}},
      {"English zero 2", false, 773, 2, kTfeBadValue, {}},
      {"word pronunciation 9", false, 774, 9, kTfeOk, {{kTfeKeyWordPronunciation, 9, nullptr}}},
      {"style 0", false, 1281, 0, kTfeOk, {{kTfeKeyStyle, 0, nullptr}}},
      {"style 3", false, 1281, 3, kTfeBadValue, {}},
      {"user mode 0", false, 1793, 0, kTfeNotSupported, {}},
      {"user mode 1", false, 1793, 1, kTfeNotSupported, {}},
      {"user mode 2", false, 1793, 2, kTfeNotSupported, {}},
      {"user mode 3", false, 1793, 3, kTfeNotSupported, {}},
      {"user mode 4", false, 1793, 4, kTfeBadValue, {}},
      {"id 0", false, 0, 0, kTfeUnknownParam, {}},
      {"id 255", false, 255, 0, kTfeUnknownParam, {}},
      {"id 260", false, 260, 0, kTfeUnknownParam, {}},
      {"id 1024", false, 1024, 0, kTfeUnknownParam, {}},
      {"id 1794", false, 1794, 0, kTfeUnknownParam, {}},
      {"id 515", false, 515, 0, kTfeNotSupported, {}},
      {"id 518", false, 518, 0, kTfeNotSupported, {}},
      {"id 1027", false, 1027, 0, kTfeNotSupported, {}},
      {"id 1285", false, 1285, 0, kTfeNotSupported, {}},
      {"id 1536", false, 1536, 0, kTfeNotSupported, {}},
      {"id 1541", false, 1541, 0, kTfeNotSupported, {}},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one instance and one recorder, so what earlier rows left has to go before the
    // count below can speak for this row.
    recorder.heard.clear();
    instance->nBusy = c.busy ? 0xFFFFFFFFu : 0;
    EXPECT_EQ(TfeSetParam(instance, c.id, c.value), c.code);
    // Reset before the ASSERT below, which leaves the test at once on failure and would otherwise
    // leave the instance marked busy.
    instance->nBusy = 0;
    // The sizes must agree before the loop indexes heard by the expected count; a shorter list
    // would be read past its end.
    ASSERT_EQ(recorder.heard.size(), c.events.size());
    for (size_t i = 0; i < c.events.size(); ++i) {
      EXPECT_EQ(recorder.heard[i].key, c.events[i].key);
      EXPECT_EQ(recorder.heard[i].number, c.events[i].number);
      EXPECT_EQ(recorder.heard[i].pointer, c.events[i].pointer);
    }
  }
}

TEST_F(TfeParams, UserModeFollowsTheAllowedMask) {
  instance->allowedUserModes = 0x05;  // modes 0 and 2 (and 3, which counts as 0)
  EXPECT_EQ(TfeSetParam(instance, 1793, 0), kTfeOk);
  EXPECT_EQ(TfeSetParam(instance, 1793, 1), kTfeNotSupported);
  EXPECT_EQ(TfeSetParam(instance, 1793, 2), kTfeOk);
  EXPECT_EQ(TfeSetParam(instance, 1793, 3), kTfeOk);
  // Three of the four calls were accepted, and the refused mode 1 (bit 1 is clear in 0x05) sent
  // nothing. The last event carries 3: the mode is checked as 0 but announced as it was given.
  ASSERT_EQ(recorder.heard.size(), 3u);
  EXPECT_EQ(recorder.heard[2].key, kTfeKeyUserMode);
  EXPECT_EQ(recorder.heard[2].number, 3u);
}

TEST_F(TfeParams, CodePageSelectionAndDefault) {
  struct Case {
    uint32_t id;
    uint32_t value;
    uint16_t code;
    uint16_t codePage;
    uint16_t defaultCodePage;
  };
  // The rows are one sequence, not independent cases: both code pages are the state left by all
  // calls so far. For example 8193 with 4 selects 950, the refused 5 leaves it there, and 8194
  // with 2 moves just the default to 1200. Reordering rows changes what they must expect. Id 256
  // is a language id for TfeSetParam but is refused here.
  const Case cases[] = {
      {8193, 1, kTfeOk, 65001, 0},  {8193, 4, kTfeOk, 950, 0},   {8193, 5, kTfeBadValue, 950, 0},
      {8194, 1, kTfeBadValue, 950, 0}, {8194, 5, kTfeBadValue, 950, 0}, {8194, 2, kTfeOk, 950, 1200},
      {8194, 4, kTfeOk, 950, 950},  {8194, 0, kTfeOk, 950, 936}, {8193, 0, kTfeOk, 936, 936},
      {8196, 0, kTfeBadValue, 936, 936}, {256, 2, kTfeBadValue, 936, 936},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.value);
    EXPECT_EQ(TfeSetInputCodePage(instance, c.id, c.value), c.code);
    EXPECT_EQ(instance->readerSwitch.codePage, c.codePage);
    EXPECT_EQ(instance->nDefaultCodePage, c.defaultCodePage);
  }
  // The default has no busy check; 8195 goes through the language id.
  instance->nBusy = 0xFFFFFFFFu;
  EXPECT_EQ(TfeSetInputCodePage(instance, 8194, 3), kTfeOk);
  EXPECT_EQ(TfeSetInputCodePage(instance, 8195, 1), kTfeBusy);
  instance->nBusy = 0;
  // Value 3 is kTfeBadValue on this path, although TfeSetParam answers kTfeValueNotTaken for
  // language 3.
  EXPECT_EQ(TfeSetInputCodePage(instance, 8195, 3), kTfeBadValue);
  recorder.heard.clear();
  EXPECT_EQ(TfeSetInputCodePage(instance, 8195, 1), kTfeOk);
  // The same two events as in the "language 1" row of the table, the language first and then the
  // internal language.
  ASSERT_EQ(recorder.heard.size(), 2u);
  EXPECT_EQ(recorder.heard[0].pointer, kTfeLanguageVectors[1]);
}

// The context of a test listener. It is reached through its address on each call, so it must stay
// alive while events can be sent, and changing clear after the push alters the next call. The log
// must be set unless the listener is never called.
struct Tagged {
  std::vector<char>* log;
  char tag;
  bool clear;
  static void Listen(ResEnv* env, void* context, const char*, TfeEventValue) {
    auto* self = static_cast<Tagged*>(context);
    self->log->push_back(self->tag);
    // The listener returns nothing, so the shared status is how it reports failure: 0 ends the
    // walk and turns the setter's result into kTfeFailed.
    if (self->clear) {
      env->status = 0;
    }
  }
};

TEST_F(TfeParams, LastPushedHearsFirstAndAClearedStatusStopsTheWalk) {
  std::vector<char> log;
  Tagged a{&log, 'A', false};
  Tagged b{&log, 'B', false};
  // Each push goes to the head of the list, so A before B here gives the order B, A below.
  TfeAddListener(instance->pEnv, &instance->pListeners, Tagged::Listen, &a);
  TfeAddListener(instance->pEnv, &instance->pListeners, Tagged::Listen, &b);
  EXPECT_EQ(TfeSetParam(instance, 769, 1), kTfeOk);
  EXPECT_EQ(log, (std::vector<char>{'B', 'A'}));
  // The driver's recorder (pushed last at create) hears after them.
  EXPECT_EQ(recorder.heard.size(), 1u);

  log.clear();
  recorder.heard.clear();
  b.clear = true;
  EXPECT_EQ(TfeSetParam(instance, 769, 1), kTfeFailed);
  EXPECT_EQ(log, (std::vector<char>{'B'}));
  EXPECT_TRUE(recorder.heard.empty());

  // With the status already 0 the first listener still hears.
  log.clear();
  b.clear = false;
  // Nothing has restored the status since B cleared it. It is looked at after a listener returns,
  // not before the walk, which is why B is heard once more and A is not, though B no longer clears
  // anything.
  EXPECT_EQ(instance->pEnv->status, 0u);
  EXPECT_EQ(TfeSetParam(instance, 772, 1), kTfeFailed);
  EXPECT_EQ(log, (std::vector<char>{'B'}));
}

TEST_F(TfeParams, APushWithoutRoomClearsTheStatus) {
  Evaluation::YatArena* arena = instance->pEnv->arena;
  // Take all but a few bytes of the arena's middle.
  const uint32_t left = Evaluation::YatArenaFreeBytes(arena);
  // This leaves one alignment unit free, too little for a listener node. The allocation itself has
  // to succeed, or the failure below would prove nothing about a full arena.
  ASSERT_NE(Evaluation::YatArenaAlloc(left - Evaluation::kYatArenaAlign, arena), nullptr);
  TfeListener* before = instance->pListeners;
  // The null log is never used, because the failed push must leave this listener out of the list.
  Tagged a{nullptr, 'A', false};
  TfeAddListener(instance->pEnv, &instance->pListeners, Tagged::Listen, &a);
  EXPECT_EQ(instance->pEnv->status, 0u);
  // The old head must survive the failure, so the listeners already there stay reachable.
  EXPECT_EQ(instance->pListeners, before);
}

}  // namespace
}  // namespace Corvane::TextFrontEnd::Testing
