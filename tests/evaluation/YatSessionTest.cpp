// The session builder over a recording mode table: the slots and links of
// each mode, the follow-sentence session that is kept, an invalid mode
// after the old session was released and cleared, the reset, and the
// result of a finished session. The Release probe frees a heap block of the
// session, so the counting allocator shows a Release that was skipped, and
// it records the session as it found it, so it shows a Release that came
// after the clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/YatModeTable.h"
#include "evaluation/YatSession.h"
#include "evaluation/core/YatSesState.h"
#include "evaluation/grammar/YatGrmLayer.h"

namespace Corvane::Evaluation {
namespace {

using Testing::EvalCoreInstance;

// What a Release call found in the session.
struct ReleaseProbe {
  YatCore* core = nullptr;
  void* block = nullptr;
  int32_t calls = 0;
  uint16_t modeAtRelease = 0xFFFF;
};

void ProbeRelease(YatSession* session) {
  auto* probe = static_cast<ReleaseProbe*>(session->modeData);
  if (probe == nullptr) return;
  ++probe->calls;
  probe->modeAtRelease = session->nMode;
  YatHeapFree(probe->core, probe->block);
  probe->block = nullptr;
  session->modeData = nullptr;
}

// Each mode's Start answers 100 + its mode, so the slots show which table
// row they came from; `Base` tells two tables apart.
template <uint32_t Base, uint16_t Mode>
OrvuCode ModeStart(YatSession*) {
  return Base + Mode;
}
template <uint32_t Base, uint16_t Mode>
OrvuCode ModeTotal(YatSession*, const OrvuUnitIndex*, OrvuScore*) {
  return Base + Mode;
}

template <uint32_t Base, uint16_t... Modes>
struct RecordingTable {
  static constexpr YatModeSlots rows[kYatModeCount] = {
      {&ModeStart<Base, Modes>, nullptr, &ProbeRelease, nullptr, nullptr, &ModeTotal<Base, Modes>}...};
};
using TableA = RecordingTable<100, 0, 1, 2, 3, 4, 5, 6, 7>;
using TableB = RecordingTable<200, 0, 1, 2, 3, 4, 5, 6, 7>;

class SessionBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    YatSesStateDefault(&start_);
    start_.nStateWord = 0x5A5A0001u;
    start_.nStateCount = 11;
    start_.nStateCount2 = 22;
    for (uint32_t i = 0; i < kYatCmnCoefficients; ++i) {
      start_.aCmn.mean[i] = static_cast<int32_t>(1000 + i);
      start_.aCmn2.mean[i] = -static_cast<int32_t>(2000 + i);
    }
    inst()->startState = &start_;
    inst()->modeTable = TableA::rows;
    YatSessionClear(session());
  }
  void TearDown() override {
    // Whatever a test left built is released as a destroy would.
    YatResetSession(inst());
    inst()->startState = nullptr;
  }

  OrvuInstance* inst() { return core_.instance; }
  YatSession* session() { return YatSessionOf(inst()); }
  YatGrmLayer* layer() { return reinterpret_cast<YatGrmLayer*>(inst()->grammarArea); }

  // Gives the built session a probe that holds one heap block.
  void Attach(ReleaseProbe* probe) {
    probe->core = core_.core();
    probe->block = YatHeapAlloc(core_.core(), 64);
    ASSERT_NE(probe->block, nullptr);
    session()->modeData = probe;
  }

  bool SessionIsZero() {
    YatSession zero;
    std::memset(&zero, 0, sizeof(zero));
    return std::memcmp(session(), &zero, sizeof(zero)) == 0;
  }

  EvalCoreInstance core_;
  YatSesState start_{};
};

TEST_F(SessionBuilderTest, EachModeTakesItsRowItsStateAndTheInstanceLinks) {
  uint8_t held[16] = {};
  layer()->heldGrammar = held;
  layer()->heldGrammarBytes = sizeof(held);
  uint8_t section[8] = {};
  inst()->frontEndSection = section;
  inst()->frontEndSectionBytes = sizeof(section);
  OrvuResource* acoustic = &inst()->acousticResource;
  inst()->acousticModel = acoustic;

  for (uint16_t mode = 0; mode < kYatModeCount; ++mode) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(YatCreateSession(inst(), session(), mode), qvORVU_OK);
    YatSession* s = session();
    const bool follow = mode == kYatModeFollowSentence;
    EXPECT_EQ(s->nMode, mode);
    ASSERT_NE(s->slots.pfnStart, nullptr);
    EXPECT_EQ(s->slots.pfnStart(s), 100u + mode);
    EXPECT_EQ(s->slots.pfnTotalScore(s, nullptr, nullptr), 100u + mode);
    EXPECT_EQ(s->slots.pfnRelease, &ProbeRelease);
    EXPECT_EQ(s->slots.pfnRunStep, nullptr);
    EXPECT_EQ(s->nStateWord, 0x5A5A0001u);
    EXPECT_EQ(s->nStateCount, follow ? 22 : 11);
    const YatCmnRecord& expected = follow ? start_.aCmn2 : start_.aCmn;
    EXPECT_EQ(std::memcmp(&s->aCmn, &expected, sizeof(expected)), 0);
    EXPECT_EQ(s->bTemplate, follow ? -1 : 0);
    EXPECT_EQ(s->pIdList, mode == kYatModeCommandRecognition ? &layer()->idList : nullptr);
    EXPECT_EQ(s->pInstance, inst());
    EXPECT_EQ(s->pInstance2, inst());
    EXPECT_EQ(static_cast<void*>(s->pFront), static_cast<void*>(inst()->frontEndArea));
    EXPECT_EQ(static_cast<void*>(s->pDecoder), static_cast<void*>(inst()->decoderArea));
    EXPECT_EQ(s->pFrontSection, section);
    EXPECT_EQ(s->nFrontSectionBytes, sizeof(section));
    EXPECT_EQ(s->pAcousticRes, acoustic);
    EXPECT_EQ(s->pGrammar, held);
    EXPECT_EQ(s->nGrammarBytes, sizeof(held));
    EXPECT_EQ(s->pParams, &inst()->params);
    EXPECT_EQ(s->nEnd, 0);
    EXPECT_EQ(s->nLastStatus, 0u);
    EXPECT_EQ(s->modeData, nullptr);
  }
  // The section is the test's; the reset must not give it to the heap.
  inst()->frontEndSection = nullptr;
  inst()->frontEndSectionBytes = 0;
  layer()->heldGrammar = nullptr;
  layer()->heldGrammarBytes = 0;
}

TEST_F(SessionBuilderTest, AGrammarHandedInIsTheSessionsWhileItIsSet) {
  uint8_t held[16] = {};
  uint8_t host[24] = {};
  layer()->heldGrammar = held;
  layer()->heldGrammarBytes = sizeof(held);
  YatGrmSetHostGrammar(layer(), host, sizeof(host));
  ASSERT_EQ(YatCreateSession(inst(), session(), kYatModeReadSentence), qvORVU_OK);
  EXPECT_EQ(session()->pGrammar, host);
  EXPECT_EQ(session()->nGrammarBytes, sizeof(host));

  YatGrmSetHostGrammar(layer(), nullptr, 0);
  ASSERT_EQ(YatCreateSession(inst(), session(), kYatModeReadSentence), qvORVU_OK);
  EXPECT_EQ(session()->pGrammar, held);
  EXPECT_EQ(session()->nGrammarBytes, sizeof(held));
  layer()->heldGrammar = nullptr;
  layer()->heldGrammarBytes = 0;
}

TEST_F(SessionBuilderTest, AModeAboveSevenFailsAfterTheOldSessionWasReleasedAndCleared) {
  for (uint16_t mode : {uint16_t{8}, uint16_t{9}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(YatCreateSession(inst(), session(), kYatModeReadWord), qvORVU_OK);
    ReleaseProbe probe;
    Attach(&probe);
    session()->nLastStatus = qvORVU_DONE;
    EXPECT_EQ(YatCreateSession(inst(), session(), mode), qvORVU_ERR_ARGUMENT);
    EXPECT_EQ(probe.calls, 1);
    // Release saw the old session, not a cleared one.
    EXPECT_EQ(probe.modeAtRelease, kYatModeReadWord);
    EXPECT_TRUE(SessionIsZero());
    EXPECT_EQ(core_.Live(), 0);
  }
}

// Mode 2 keeps its session only when it is a follow-sentence session whose
// template was processed (bTemplate 0: started again without a grammar).
struct KeepCase {
  const char* name;
  // kYatModeCount: the record was only cleared, never built.
  uint16_t previousMode;
  int32_t templateFlag;
  bool kept;
};

TEST_F(SessionBuilderTest, FollowSentenceStartedAgainWithoutAGrammarKeepsItsSession) {
  const KeepCase cases[] = {
      {"template processed, no new grammar", kYatModeFollowSentence, 0, true},
      {"a new grammar", kYatModeFollowSentence, -1, false},
      {"another mode before", kYatModeReadSentence, 0, false},
      {"a cleared record", kYatModeCount, 0, false},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    YatResetSession(inst());
    YatSessionClear(session());
    inst()->modeTable = TableA::rows;
    ReleaseProbe probe;
    if (c.previousMode != kYatModeCount) {
      ASSERT_EQ(YatCreateSession(inst(), session(), c.previousMode), qvORVU_OK);
      Attach(&probe);
    }
    session()->bTemplate = c.templateFlag;
    session()->nStateCount = 77;
    session()->pParams = nullptr;
    // A kept session must keep table A's slots.
    inst()->modeTable = TableB::rows;

    ASSERT_EQ(YatCreateSession(inst(), session(), kYatModeFollowSentence), qvORVU_OK);
    YatSession* s = session();
    EXPECT_EQ(s->pParams, &inst()->params);
    EXPECT_EQ(s->nMode, kYatModeFollowSentence);
    ASSERT_NE(s->slots.pfnStart, nullptr);
    if (c.kept) {
      EXPECT_EQ(probe.calls, 0);
      EXPECT_EQ(s->modeData, &probe);
      EXPECT_EQ(s->slots.pfnStart(s), 102u);
      EXPECT_EQ(s->nStateCount, 77);
      EXPECT_EQ(s->bTemplate, 0);
      ProbeRelease(s);
      s->slots.pfnRelease = nullptr;
    } else {
      EXPECT_EQ(probe.calls, c.previousMode != kYatModeCount ? 1 : 0);
      if (c.previousMode != kYatModeCount) {
        EXPECT_EQ(probe.modeAtRelease, c.previousMode);
      }
      EXPECT_EQ(s->modeData, nullptr);
      EXPECT_EQ(s->slots.pfnStart(s), 202u);
      EXPECT_EQ(s->nStateCount, 22);
      EXPECT_EQ(s->bTemplate, -1);
    }
    EXPECT_EQ(core_.Live(), 0);
  }
}

TEST_F(SessionBuilderTest, ARebuildReleasesTheOldSessionOnce) {
  ASSERT_EQ(YatCreateSession(inst(), session(), kYatModeChapter), qvORVU_OK);
  ReleaseProbe probe;
  Attach(&probe);
  ASSERT_EQ(YatCreateSession(inst(), session(), kYatModeSpelling), qvORVU_OK);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.modeAtRelease, kYatModeChapter);
  EXPECT_EQ(session()->nMode, kYatModeSpelling);
  EXPECT_EQ(core_.Live(), 0);
}

TEST_F(SessionBuilderTest, TheResetFreesTheSectionImageAndReleasesOnce) {
  auto* image = static_cast<uint8_t*>(YatHeapAlloc(core_.core(), 300));
  ASSERT_NE(image, nullptr);
  inst()->frontEndSection = image;
  inst()->frontEndSectionBytes = 300;
  ASSERT_EQ(YatCreateSession(inst(), session(), kYatModeReadSentence), qvORVU_OK);
  EXPECT_EQ(session()->pFrontSection, image);
  ReleaseProbe probe;
  Attach(&probe);
  ASSERT_EQ(core_.Live(), 2);

  EXPECT_EQ(YatResetSession(inst()), qvORVU_OK);
  EXPECT_EQ(core_.Live(), 0);
  EXPECT_EQ(inst()->frontEndSection, nullptr);
  EXPECT_EQ(inst()->frontEndSectionBytes, 0u);
  EXPECT_EQ(session()->pFrontSection, nullptr);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(session()->slots.pfnRelease, nullptr);
  // The mode and its other slots stay until the next build.
  EXPECT_EQ(session()->nMode, kYatModeReadSentence);

  EXPECT_EQ(YatResetSession(inst()), qvORVU_OK);
  EXPECT_EQ(probe.calls, 1);
}

TEST_F(SessionBuilderTest, NullArgumentsAreRefused) {
  EXPECT_EQ(YatCreateSession(nullptr, session(), kYatModeReadSentence), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatCreateSession(inst(), nullptr, kYatModeReadSentence), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatSessionClear(nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatResetSession(nullptr), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(YatSessionResult(nullptr), qvORVU_ERR_STATE);
}

TEST(SessionResultTest, OnlyAFinishedSessionHasAResult) {
  struct Case {
    OrvuCode lastStatus;
    int32_t reject;
    OrvuCode expected;
  };
  const Case cases[] = {
      {qvORVU_DONE, 0, qvORVU_OK},
      {qvORVU_DONE, 3, qvORVU_REJECT},
      {qvORVU_DONE, -1, qvORVU_REJECT},
      {qvORVU_RESPONSETIMEOUT, 0, qvORVU_ERR_STATE},
      {qvORVU_RESPONSETIMEOUT, 3, qvORVU_ERR_STATE},
      {qvORVU_OK, 0, qvORVU_ERR_STATE},
      {qvORVU_OVERTIMESPEAKING, 0, qvORVU_ERR_STATE},
      {qvORVU_REJECT, 1, qvORVU_ERR_STATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastStatus);
    YatSession session;
    YatSessionClear(&session);
    session.nLastStatus = c.lastStatus;
    session.nReject = c.reject;
    EXPECT_EQ(YatSessionResult(&session), c.expected);
  }
}

// The recognition modes give no result count, detail or total score, and
// spelling no total score: whatever functions the modes bring, the
// built-in table keeps those slots null.
TEST(BuiltinModeTableTest, RecognitionModesAndSpellingLackTheirResultSlots) {
  const YatModeSlots* table = YatBuiltinModeTable();
  ASSERT_NE(table, nullptr);
  for (uint16_t mode = kYatModeFuzzyRecognition; mode <= kYatModeCommandRecognition; ++mode) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(table[mode].pfnResultCount, nullptr);
    EXPECT_EQ(table[mode].pfnResultDetail, nullptr);
    EXPECT_EQ(table[mode].pfnTotalScore, nullptr);
  }
  EXPECT_EQ(table[kYatModeSpelling].pfnTotalScore, nullptr);
}

}  // namespace
}  // namespace Corvane::Evaluation
