// The ORVU API over the real grammar layer, front-end and decoder (planted
// acoustic package, the committed CMU subset as dictionary), with a
// scripted mode table: the state table (state x call -> code and the state
// after it), the edge cases of the calls as tables, the resource binding in
// either order and with a section missing, the create and destroy
// bookkeeping (allocation-failure sweep, nothing outstanding) and the log
// lines and notices that the calls send.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/OrvuApi.h"
#include "evaluation/YatBindResources.h"
#include "evaluation/YatModeTable.h"
#include "evaluation/YatSession.h"
#include "evaluation/YatTestMode.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/grammar/YatGrmLayer.h"
#include "textfrontend/TfeSubsetPackage.h"
#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/acoustic/PlantedModel.h"

namespace Corvane::Evaluation::Testing {
namespace {

constexpr OrvuCode kNotStarted = 0xFFFFFFFEu;  // "no call made" marker of the tables

// ---- What the host saw.

struct Seen {
  void* first;
  void* second;
  uint32_t code;
  uint32_t arg;
  std::string text;  // 261: the logged line
};

struct Recorder {
  std::vector<Seen> seen;
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Seen& s : seen)
      if (s.code == kYatNoticeLogLine) out.push_back(s.text);
    return out;
  }
};
thread_local Recorder* gRecorder = nullptr;

int32_t RecordNotify(void* first, void* second, uint32_t code, uint32_t arg, void* data) {
  if (gRecorder == nullptr || code == kYatNoticeHeapEnter || code == kYatNoticeHeapLeave) return 0;
  Seen s{first, second, code, arg, {}};
  if (code == kYatNoticeLogLine && data != nullptr) {
    const auto* r = static_cast<const YatLogRecord*>(data);
    s.text.assign(r->text, r->length);
  }
  gRecorder->seen.push_back(s);
  return 0;
}

// ---- The scripted mode: Start answers startCode; each RunStep takes the
// next step of the script (status, whether the session ends, last status
// and reject code then); Release counts; the total score copies `score`.

struct ScriptStep {
  OrvuCode status;
  bool ends;
  OrvuCode lastStatus;
  int32_t reject;
};

struct Script {
  OrvuCode startCode = qvORVU_OK;
  std::deque<ScriptStep> steps;
  int32_t starts = 0;
  int32_t releases = 0;
  OrvuCode totalCode = qvORVU_OK;
  OrvuScore score{71, 72, 73, 74, 75, 76, 77};
};
thread_local Script* gScript = nullptr;

OrvuCode ScriptStart(YatSession*) {
  ++gScript->starts;
  return gScript->startCode;
}
OrvuCode ScriptRunStep(YatSession* session) {
  if (gScript->steps.empty()) return qvORVU_OK;
  const ScriptStep step = gScript->steps.front();
  gScript->steps.pop_front();
  if (step.ends) {
    session->nEnd = -1;
    session->nLastStatus = step.lastStatus;
    session->nReject = step.reject;
  }
  return step.status;
}
void ScriptRelease(YatSession*) { ++gScript->releases; }
OrvuCode ScriptTotal(YatSession*, const OrvuUnitIndex*, OrvuScore* score) {
  if (gScript->totalCode == qvORVU_OK) *score = gScript->score;
  return gScript->totalCode;
}

// Mode 1 has every slot the API uses; mode 4 no total score; mode 5 no
// RunStep; the others nothing.
constexpr YatModeSlots kScriptTable[kYatModeCount] = {
    {},
    {&ScriptStart, &ScriptRunStep, &ScriptRelease, nullptr, nullptr, &ScriptTotal},
    {},
    {},
    {&ScriptStart, &ScriptRunStep, &ScriptRelease, nullptr, nullptr, nullptr},
    {&ScriptStart, nullptr, &ScriptRelease, nullptr, nullptr, &ScriptTotal},
    {},
    {},
};

// ---- Packages.

const std::vector<uint8_t>& AcousticBytes() {
  static const std::vector<uint8_t> bytes = Tools::WriteAcousticPackage(Tools::MakePlantedModel().description);
  return bytes;
}

// The acoustic package without section `missing` (0 triphone, 1 model set,
// 2 scoring resources).
std::vector<uint8_t> AcousticWithout(uint32_t missing) {
  const Tools::AcousticModelDescription d = Tools::MakePlantedModel().description;
  Tools::PackageWriter w;
  if (missing != 1) w.AddSection(Tools::kModelSetGuid, Tools::WriteModelSetSection(d));
  if (missing != 2) w.AddSection(Tools::kScoringGuid, Tools::WriteScoringSection(d));
  if (missing != 0) w.AddSection(Tools::kTriphoneGuid, Tools::WriteTriphoneSection(d));
  return w.Build();
}

constexpr char kText[] = "Hello world.";

YatGrmLayer* LayerOfInstance(OrvuInstance* h) { return reinterpret_cast<YatGrmLayer*>(h->grammarArea); }

// ---- One instance over the host double, the recorder and the script.

struct Api {
  explicit Api(bool acousticFirst = true, bool withAllocator = true) {
    gRecorder = &recorder;
    gScript = &script;
    acoustic.bytes = AcousticBytes();
    dictionary.bytes = TextFrontEnd::Testing::SubsetPackage();
    resources[acousticFirst ? 0 : 1] = acoustic.Resource();
    resources[acousticFirst ? 1 : 0] = dictionary.Resource();
    block = host.Block(withAllocator, false);
    block.pfnNotify = &RecordNotify;
    block.pResources = resources;
    if (!withAllocator) {
      workMemory.assign(24u << 20, 0);
      block.pWorkMem = workMemory.data();
      block.nWorkMemSize = static_cast<uint32_t>(workMemory.size());
    }
  }
  ~Api() {
    if (handle != nullptr) {
      handle->nMagic = kOrvuMagic;
      EXPECT_EQ(OrvuDestroy(handle), qvORVU_OK);
    }
    EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
    EXPECT_FALSE(host.memory().UnknownFree());
    gRecorder = nullptr;
    gScript = nullptr;
  }
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  OrvuCode Create(bool scripted = true) {
    const OrvuCode rc = OrvuCreate(&block, &handle);
    if (rc == qvORVU_OK && scripted) handle->modeTable = kScriptTable;
    return rc;
  }
  // Create, begin, append, end: a held compiled grammar.
  void Compiled() {
    ASSERT_EQ(Create(), qvORVU_OK);
    ASSERT_EQ(OrvuGrmBegin(handle), qvORVU_OK);
    ASSERT_EQ(OrvuGrmAppend(handle, kText, sizeof kText - 1), qvORVU_OK);
    const void* g = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(OrvuGrmEnd(handle, &g, &size), qvORVU_OK);
    grammar.assign(static_cast<const uint8_t*>(g), static_cast<const uint8_t*>(g) + size);
  }
  // Brings a new instance into `state` (0-3) with the scripted mode.
  void Reach(uint16_t state) {
    Compiled();
    if (state == 0) return;
    ASSERT_EQ(OrvuStart(handle, nullptr, 0), qvORVU_OK);
    if (state == 1) return;
    script.steps.push_back({qvORVU_OK, state == 3, qvORVU_DONE, 0});
    ASSERT_EQ(OrvuRunStep(handle), qvORVU_OK);
    ASSERT_EQ(handle->nState, state);
  }
  size_t LogCount() const { return recorder.Lines().size(); }

  EvalTestHost host;
  Recorder recorder;
  Script script;
  MemPackage acoustic;
  MemPackage dictionary;
  OrvuResource resources[2]{};
  std::vector<uint8_t> workMemory;
  OrvuInitBlock block{};
  OrvuInstance* handle = nullptr;
  std::vector<uint8_t> grammar;
};

// ---- The calls, each with valid arguments.

enum Call { kSetParam, kGrmBegin, kGrmAppend, kGrmEnd, kStart, kAppendAudio, kRunStep, kEndAudio, kGetAllScore,
            kDestroy, kCallCount };
const char* const kCallNames[kCallCount] = {"SetParam", "GrmBegin",  "GrmAppend", "GrmEnd",      "Start",
                                            "AppendAudio", "RunStep", "EndAudio",  "GetAllScore", "Destroy"};

const int16_t kSamples[160] = {1, -1, 2, -2};

OrvuCode Make(Api& a, Call call) {
  OrvuInstance* h = a.handle;
  const void* g = nullptr;
  uint32_t size = 0;
  OrvuUnitIndex whole{kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
  OrvuScore score{};
  switch (call) {
    case kSetParam: return OrvuSetParam(h, ORVU_PARAM_RESPONSETIMEOUT, 200000);
    case kGrmBegin: return OrvuGrmBegin(h);
    case kGrmAppend: return OrvuGrmAppend(h, kText, sizeof kText - 1);
    case kGrmEnd: return OrvuGrmEnd(h, &g, &size);
    case kStart: return OrvuStart(h, nullptr, 0);
    case kAppendAudio: return OrvuAppendAudio(h, kSamples, 160);
    case kRunStep: return OrvuRunStep(h);
    case kEndAudio: return OrvuEndAudio(h);
    case kGetAllScore: return OrvuGetAllScore(h, &whole, &score);
    case kDestroy: return OrvuDestroy(h);
    default: return kNotStarted;
  }
}

// Every call in every live state, as the first call after reaching it. A
// grammar append or end comes after a begin of its own (allowed in states
// 0-3, the state unchanged), so it has a grammar to work on; a RunStep
// answers status 22 without ending the session.
TEST(OrvuApiStates, StateTimesCallGivesCodeAndNextState) {
  constexpr OrvuCode E = qvORVU_ERR_STATE;
  struct Cell {
    OrvuCode code;
    uint16_t next;  // 0xFFFF: destroyed
  };
  // [state][call]
  const Cell table[4][kCallCount] = {
      // SetParam  GrmBegin  GrmAppend GrmEnd    Start     Audio     RunStep   EndAudio  Score     Destroy
      {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {E, 0}, {E, 0}, {E, 0}, {E, 0}, {0, 0xFFFF}},
      {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {22, 2}, {0, 1}, {E, 1}, {0, 0xFFFF}},
      {{E, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 1}, {0, 2}, {22, 2}, {0, 2}, {E, 2}, {0, 0xFFFF}},
      {{0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 1}, {E, 3}, {E, 3}, {0, 3}, {0, 3}, {0, 0xFFFF}},
  };
  for (uint16_t state = 0; state < 4; ++state) {
    for (int32_t c = 0; c < kCallCount; ++c) {
      SCOPED_TRACE(std::string("state ") + std::to_string(state) + ", " + kCallNames[c]);
      Api a;
      a.Reach(state);
      if (c == kGrmAppend || c == kGrmEnd) {
        ASSERT_EQ(OrvuGrmBegin(a.handle), qvORVU_OK);
      }
      if (c == kGrmEnd) {
        ASSERT_EQ(OrvuGrmAppend(a.handle, kText, sizeof kText - 1), qvORVU_OK);
      }
      a.script.steps.push_back({qvORVU_STOPSPEAKING, false, 0, 0});
      EXPECT_EQ(Make(a, static_cast<Call>(c)), table[state][c].code);
      if (c == kDestroy) {
        a.handle = nullptr;
        continue;
      }
      EXPECT_EQ(a.handle->nState, table[state][c].next);
    }
  }
}

// A cleared magic, and a null handle: every call answers 0x80000002 and
// changes nothing.
TEST(OrvuApiStates, ClearedMagicRefusesEveryCall) {
  for (uint16_t state = 0; state < 4; ++state) {
    Api a;
    a.Reach(state);
    const uint32_t mode = a.handle->nMode;
    const size_t lines = a.LogCount();
    const int32_t releases = a.script.releases;
    a.handle->nMagic = 0;
    for (int32_t c = 0; c < kCallCount; ++c) {
      SCOPED_TRACE(std::string("state ") + std::to_string(state) + ", " + kCallNames[c]);
      EXPECT_EQ(Make(a, static_cast<Call>(c)), qvORVU_ERR_HANDLE);
    }
    EXPECT_EQ(a.handle->nState, state);
    EXPECT_EQ(a.handle->nMode, mode);
    EXPECT_EQ(a.LogCount(), lines);
    EXPECT_EQ(a.script.releases, releases);
    a.handle->nMagic = kOrvuMagic;
  }
  Api a;
  OrvuInstance* live = nullptr;
  ASSERT_EQ(a.Create(), qvORVU_OK);
  std::swap(live, a.handle);
  for (int32_t c = 0; c < kCallCount; ++c) EXPECT_EQ(Make(a, static_cast<Call>(c)), qvORVU_ERR_HANDLE);
  std::swap(live, a.handle);
}

// After a destroy, calls on an instance that lives in the host's work
// memory (still readable) find the magic cleared.
TEST(OrvuApiStates, CallsAfterDestroyFindNoMagic) {
  Api a(true, false);
  ASSERT_EQ(a.Create(), qvORVU_OK);
  ASSERT_EQ(OrvuDestroy(a.handle), qvORVU_OK);
  for (int32_t c = 0; c < kCallCount; ++c) {
    SCOPED_TRACE(kCallNames[c]);
    EXPECT_EQ(Make(a, static_cast<Call>(c)), qvORVU_ERR_HANDLE);
  }
  a.handle = nullptr;
}

// ---- Argument checks that come after the state check.

TEST(OrvuApiEdges, ArgumentRefusals) {
  Api a;
  a.Reach(1);
  OrvuInstance* h = a.handle;
  const size_t lines = a.LogCount();
  const void* g = nullptr;
  uint32_t size = 0;
  OrvuUnitIndex whole{kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
  OrvuScore score{};
  struct Case {
    const char* name;
    OrvuCode got;
    OrvuCode want;
  };
  const Case cases[] = {
      {"audio count 0", OrvuAppendAudio(h, kSamples, 0), qvORVU_ERR_ARGUMENT},
      {"audio null", OrvuAppendAudio(h, nullptr, 160), qvORVU_ERR_ARGUMENT},
      {"append size 0", OrvuGrmAppend(h, kText, 0), qvORVU_ERR_ARGUMENT},
      {"append null", OrvuGrmAppend(h, nullptr, 5), qvORVU_ERR_ARGUMENT},
      {"end null grammar", OrvuGrmEnd(h, nullptr, &size), qvORVU_ERR_ARGUMENT},
      {"end null size", OrvuGrmEnd(h, &g, nullptr), qvORVU_ERR_ARGUMENT},
      {"param id 0", OrvuSetParam(h, 0, 1), qvORVU_ERR_ARGUMENT},
      {"param id 3", OrvuSetParam(h, 3, 1), qvORVU_ERR_ARGUMENT},
      {"param id 11", OrvuSetParam(h, 11, 1), qvORVU_ERR_ARGUMENT},
      {"create null block", OrvuCreate(nullptr, &h), qvORVU_ERR_ARGUMENT},
      {"create null handle", OrvuCreate(&a.block, nullptr), qvORVU_ERR_ARGUMENT},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(h, a.handle);
  // None of them logged a line (the size-0 append in particular never
  // reaches the layer, whose refusals log).
  EXPECT_EQ(a.LogCount(), lines);
  EXPECT_EQ(a.handle->nState, 1);
  EXPECT_EQ(a.handle->params.responseTimeoutMs, 4000u);

  // The end of audio needs the session's front-end.
  YatFront* const front = YatSessionOf(h)->pFront;
  YatSessionOf(h)->pFront = nullptr;
  EXPECT_EQ(OrvuEndAudio(h), qvORVU_ERR_ARGUMENT);
  YatSessionOf(h)->pFront = front;

  // Scores: null arguments in state 3, then a mode without a total-score
  // slot.
  a.script.steps.push_back({qvORVU_DONE, true, qvORVU_DONE, 0});
  ASSERT_EQ(OrvuRunStep(h), qvORVU_DONE);
  EXPECT_EQ(OrvuGetAllScore(h, nullptr, &score), qvORVU_ERR_ARGUMENT);
  EXPECT_EQ(OrvuGetAllScore(h, &whole, nullptr), qvORVU_ERR_ARGUMENT);
  h->nMode = 4;
  ASSERT_EQ(OrvuStart(h, nullptr, 0), qvORVU_OK);
  a.script.steps.push_back({qvORVU_DONE, true, qvORVU_DONE, 0});
  ASSERT_EQ(OrvuRunStep(h), qvORVU_DONE);
  EXPECT_EQ(OrvuGetAllScore(h, &whole, &score), qvORVU_ERR_NOFUNC);
  // A mode without RunStep: RunStep is refused as a state error.
  h->nMode = 5;
  ASSERT_EQ(OrvuStart(h, nullptr, 0), qvORVU_OK);
  EXPECT_EQ(OrvuRunStep(h), qvORVU_ERR_STATE);
  EXPECT_EQ(h->nState, 1);
  // Mode 6 refuses the compile.
  h->nMode = 6;
  EXPECT_EQ(OrvuGrmEnd(h, &g, &size), qvORVU_ERR_STATE);
}

// A RunStep that ends the session moves the instance to state 3 whatever it
// returns; one that does not end it to state 2, errors included.
TEST(OrvuApiEdges, RunStepStateFollowsTheEndMarker) {
  const OrvuCode statuses[] = {qvORVU_OK,     qvORVU_BUFFEREMPTY, qvORVU_STOPSPEAKING, qvORVU_OVERTIMESPEAKING,
                               qvORVU_RESPONSETIMEOUT, qvORVU_DONE, qvORVU_REJECT, qvORVU_ERR_MEMORY,
                               kOrvuErrNoProgress};
  for (const bool ends : {false, true}) {
    for (const OrvuCode status : statuses) {
      SCOPED_TRACE(::testing::Message() << "status " << status << (ends ? " ending" : ""));
      Api a;
      a.Reach(1);
      a.script.steps.push_back({status, ends, status, 0});
      EXPECT_EQ(OrvuRunStep(a.handle), status);
      EXPECT_EQ(a.handle->nState, ends ? 3 : 2);
    }
  }
}

// The scores in state 3 by how the session ended: a finished evaluation
// (0), a rejected one (0x8000000F, a result: the score is filled), a
// time-out (24: 0x80000001, filled too), and a failing score slot (its
// code, nothing filled).
TEST(OrvuApiEdges, ScoresByHowTheSessionEnded) {
  struct Case {
    OrvuCode lastStatus;
    int32_t reject;
    OrvuCode totalCode;
    OrvuCode want;
    bool filled;
  };
  const Case cases[] = {
      {qvORVU_DONE, 0, qvORVU_OK, qvORVU_OK, true},
      {qvORVU_DONE, 3, qvORVU_OK, qvORVU_REJECT, true},
      {qvORVU_RESPONSETIMEOUT, 0, qvORVU_OK, qvORVU_ERR_STATE, true},
      {qvORVU_ERR_MEMORY, 0, qvORVU_OK, qvORVU_ERR_STATE, true},
      {qvORVU_DONE, 0, qvORVU_ERR_ARGUMENT, qvORVU_ERR_ARGUMENT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "last " << c.lastStatus << " reject " << c.reject);
    Api a;
    a.Reach(1);
    a.script.steps.push_back({c.lastStatus, true, c.lastStatus, c.reject});
    a.script.totalCode = c.totalCode;
    ASSERT_EQ(OrvuRunStep(a.handle), c.lastStatus);
    OrvuUnitIndex whole{kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
    OrvuScore score{};
    EXPECT_EQ(OrvuGetAllScore(a.handle, &whole, &score), c.want);
    EXPECT_EQ(score.nOralScore, c.filled ? 71 : 0);
    EXPECT_EQ(score.nRateDtwScore, c.filled ? 77 : 0);
    EXPECT_EQ(a.handle->nState, 3);
  }
}

// OrvuStart refusals: each leaves the state (and the Start count) as it was.
TEST(OrvuApiEdges, StartRefusals) {
  Api held;
  held.Compiled();
  const std::vector<uint8_t> good = held.grammar;
  ASSERT_GE(good.size(), 400u);

  auto put32 = [](std::vector<uint8_t>& g, size_t at, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) g[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t size;
    OrvuCode want;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> g = good;
    put32(g, 4, 0x0132DC48u);
    cases.push_back({"second word not the mark", g, static_cast<uint32_t>(g.size()), qvORVU_ERR_ARGUMENT});
  }
  {
    std::vector<uint8_t> g = good;
    cases.push_back({"first word not the size", g, static_cast<uint32_t>(g.size() - 4), qvORVU_ERR_ARGUMENT});
  }
  {
    std::vector<uint8_t> g = good;
    put32(g, 0, 4);
    cases.push_back({"shorter than the two words", g, 4, qvORVU_ERR_ARGUMENT});
  }
  {
    // The header is right but the table part's own size word is not: only
    // the complete check finds it.
    std::vector<uint8_t> g = good;
    const uint32_t own = g[24] | g[25] << 8 | g[26] << 16 | static_cast<uint32_t>(g[27]) << 24;
    put32(g, 24, own + 4u);
    cases.push_back({"table part size word", g, static_cast<uint32_t>(g.size()), qvORVU_ERR_ARGUMENT});
  }
  for (uint16_t state = 0; state < 4; ++state) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", state " + std::to_string(state));
      Api a;
      a.Reach(state);
      const int32_t starts = a.script.starts;
      EXPECT_EQ(OrvuStart(a.handle, c.bytes.data(), c.size), c.want);
      EXPECT_EQ(a.handle->nState, state);
      EXPECT_EQ(a.script.starts, starts);
    }
  }
  // The unchanged grammar is accepted and becomes the session's.
  Api a;
  a.Reach(0);
  ASSERT_EQ(OrvuStart(a.handle, good.data(), static_cast<uint32_t>(good.size())), qvORVU_OK);
  EXPECT_EQ(YatSessionOf(a.handle)->pGrammar, good.data());
  EXPECT_EQ(YatSessionOf(a.handle)->bTemplate, -1);
  // A null start goes back to the held grammar.
  ASSERT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_OK);
  EXPECT_NE(YatSessionOf(a.handle)->pGrammar, good.data());
  EXPECT_EQ(YatSessionOf(a.handle)->bTemplate, 0);
}

TEST(OrvuApiEdges, StartWithoutGrammarOrStartSlot) {
  {
    // Null before any compile.
    Api a;
    ASSERT_EQ(a.Create(), qvORVU_OK);
    EXPECT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_ERR_STATE);
    ASSERT_EQ(OrvuGrmBegin(a.handle), qvORVU_OK);
    ASSERT_EQ(OrvuGrmAppend(a.handle, kText, sizeof kText - 1), qvORVU_OK);
    EXPECT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_ERR_STATE) << "begun but not compiled";
    EXPECT_EQ(a.handle->nState, 0);
    EXPECT_EQ(a.script.starts, 0);
  }
  {
    // The built-in table: the chapter mode's functions are not part of the
    // engine, so its Start slot is null (the grammar begin chose mode 1).
    Api a;
    ASSERT_EQ(a.Create(false), qvORVU_OK);
    ASSERT_EQ(OrvuGrmBegin(a.handle), qvORVU_OK);
    ASSERT_EQ(OrvuGrmAppend(a.handle, kText, sizeof kText - 1), qvORVU_OK);
    const void* g = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(OrvuGrmEnd(a.handle, &g, &size), qvORVU_OK);
    ASSERT_EQ(a.handle->modeTable, YatBuiltinModeTable());
    a.handle->nMode = 0;
    EXPECT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_ERR_NOFUNC);
    EXPECT_EQ(a.handle->nState, 0);
  }
  {
    // A failing Start returns its code; the state stays.
    Api a;
    a.Reach(3);
    a.script.startCode = qvORVU_ERR_MEMORY;
    const int32_t releases = a.script.releases;
    EXPECT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_ERR_MEMORY);
    EXPECT_EQ(a.handle->nState, 3);
    // The old session was released for the rebuild, the new one that did
    // not start too; nothing of it can be run or scored.
    EXPECT_EQ(a.script.releases, releases + 2);
    OrvuUnitIndex whole{kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
    OrvuScore score{};
    EXPECT_EQ(OrvuGetAllScore(a.handle, &whole, &score), qvORVU_ERR_NOFUNC);
    a.script.startCode = qvORVU_OK;
    ASSERT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_OK);
    a.script.steps.push_back({qvORVU_OK, false, 0, 0});
    ASSERT_EQ(OrvuRunStep(a.handle), qvORVU_OK);
    a.script.startCode = qvORVU_ERR_ARGUMENT;
    EXPECT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_ERR_ARGUMENT);
    EXPECT_EQ(a.handle->nState, 2);
    EXPECT_EQ(OrvuRunStep(a.handle), qvORVU_ERR_STATE);
    EXPECT_EQ(a.handle->nState, 2);
  }
}

// Parameters: the words, the four log lines, and the follow-sentence word
// that a grammar begin clears unless the instance is running.
TEST(OrvuApiEdges, ParametersAndTheirLogLines) {
  Api a;
  a.Reach(1);
  OrvuInstance* h = a.handle;
  a.recorder.seen.clear();
  ASSERT_EQ(OrvuSetParam(h, ORVU_PARAM_RESPONSETIMEOUT, 200000), qvORVU_OK);
  ASSERT_EQ(OrvuSetParam(h, ORVU_PARAM_FOLLOWSENTENCE, 0), qvORVU_OK);
  ASSERT_EQ(OrvuSetParam(h, ORVU_PARAM_FOLLOWSENTENCE, 1), qvORVU_OK);
  EXPECT_EQ(h->params.responseTimeoutMs, 200000u);
  EXPECT_EQ(h->params.followSentence, 1u);
  const std::vector<std::string> want = {
      "Info:\tOrvuSetParam ", "param: ORVU_PARAM_RESPONSETIMEOUT ", "value: ", "\n",
      "Info:\tOrvuSetParam ", "param: ORVU_PARAM_FOLLOWSENTENCE ", "value: FOLLOWSENTENCE_OFF", "\n",
      "Info:\tOrvuSetParam ", "param: ORVU_PARAM_FOLLOWSENTENCE ", "value: ", "\n"};
  EXPECT_EQ(a.recorder.Lines(), want);
  // Each line came as (instance, the core's reserved area, 261, 0).
  for (const Seen& s : a.recorder.seen) {
    EXPECT_EQ(s.first, h);
    EXPECT_EQ(s.second, h->core.reserved);
    EXPECT_EQ(s.arg, 0u);
  }

  // Running: refused, nothing changes, nothing logged; a grammar begin then
  // leaves the follow-sentence word as it is.
  a.script.steps.push_back({qvORVU_OK, false, 0, 0});
  ASSERT_EQ(OrvuRunStep(h), qvORVU_OK);
  ASSERT_EQ(h->nState, 2);
  const OrvuParamBlock before = h->params;
  a.recorder.seen.clear();
  EXPECT_EQ(OrvuSetParam(h, ORVU_PARAM_RESPONSETIMEOUT, 5), qvORVU_ERR_STATE);
  EXPECT_EQ(OrvuSetParam(h, ORVU_PARAM_FOLLOWSENTENCE, 0), qvORVU_ERR_STATE);
  EXPECT_EQ(std::memcmp(&before, &h->params, sizeof before), 0);
  EXPECT_TRUE(a.recorder.Lines().empty());
  ASSERT_EQ(OrvuGrmBegin(h), qvORVU_OK);
  EXPECT_EQ(h->params.followSentence, 1u);
  EXPECT_TRUE(a.recorder.Lines().empty());

  // Not running: the begin clears it with the four lines, then sends
  // (0, 0, 267, 1) before the layer begins.
  a.script.steps.push_back({qvORVU_DONE, true, qvORVU_DONE, 0});
  ASSERT_EQ(OrvuStart(h, a.grammar.data(), static_cast<uint32_t>(a.grammar.size())), qvORVU_OK);
  ASSERT_EQ(OrvuRunStep(h), qvORVU_DONE);
  a.recorder.seen.clear();
  ASSERT_EQ(OrvuGrmBegin(h), qvORVU_OK);
  EXPECT_EQ(h->params.followSentence, 0u);
  EXPECT_EQ(h->nMode, 1u);
  ASSERT_EQ(a.recorder.seen.size(), 5u);
  EXPECT_EQ(a.recorder.Lines(), std::vector<std::string>(want.begin() + 4, want.begin() + 8));
  const Seen& begin = a.recorder.seen[4];
  EXPECT_EQ(begin.code, kOrvuNoticeGrammarBegin);
  EXPECT_EQ(begin.arg, 1u);
  EXPECT_EQ(begin.first, nullptr);
  EXPECT_EQ(begin.second, nullptr);
}

// The grammar begin's notice comes with 0 for the user word and the
// instance: the host double's own recorder, which finds its host through
// the first argument, must pass over it (and answer 0) without reading it.
TEST(OrvuApiEdges, HostDoubleIgnoresTheGrammarBeginNotice) {
  Api a;
  a.block.pfnNotify = &EvalTestHost::Notify;
  ASSERT_EQ(a.Create(), qvORVU_OK);
  const size_t before = a.host.Notices().size();
  ASSERT_EQ(OrvuGrmBegin(a.handle), qvORVU_OK);
  ASSERT_EQ(OrvuGrmAppend(a.handle, kText, sizeof kText - 1), qvORVU_OK);
  const std::vector<EvalTestHost::Notice>& seen = a.host.Notices();
  EXPECT_GT(seen.size(), before);
  for (size_t k = before; k < seen.size(); ++k) {
    EXPECT_NE(seen[k].first, nullptr) << k;
    EXPECT_NE(seen[k].code, kOrvuNoticeGrammarBegin) << k;
  }
}

// The session's Release: once before a rebuild, at a grammar begin, at the
// destroy; never twice for one session.
TEST(OrvuApiEdges, ReleaseComesOncePerSession) {
  Api a;
  a.Reach(1);
  EXPECT_EQ(a.script.releases, 0);
  ASSERT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_OK);
  EXPECT_EQ(a.script.releases, 1);
  ASSERT_EQ(OrvuGrmBegin(a.handle), qvORVU_OK);
  EXPECT_EQ(a.script.releases, 2);
  ASSERT_EQ(OrvuGrmBegin(a.handle), qvORVU_OK);
  EXPECT_EQ(a.script.releases, 2) << "the released session has no Release slot any more";
  // Nor any other slot: a RunStep finds nothing to run (the state is still
  // the one of the released session).
  EXPECT_EQ(a.handle->nState, 1);
  EXPECT_EQ(OrvuRunStep(a.handle), qvORVU_ERR_STATE);
  EXPECT_EQ(a.handle->nState, 1);
  ASSERT_EQ(OrvuStart(a.handle, a.grammar.data(), static_cast<uint32_t>(a.grammar.size())), qvORVU_OK);
  ASSERT_EQ(OrvuDestroy(a.handle), qvORVU_OK);
  a.handle = nullptr;
  EXPECT_EQ(a.script.releases, 3);
  EXPECT_EQ(a.script.starts, 3);
}

// The model-set section is read by the first start, kept across starts and
// given back by the next grammar begin; its bytes are the section the
// package writer wrote, and the model flag is its u16 at byte 12.
TEST(OrvuApiEdges, FrontSectionKeptUntilGrammarBegin) {
  Tools::AcousticModelDescription d = Tools::MakePlantedModel().description;
  d.modelFlag = 0x0102;
  const std::vector<uint8_t> section = Tools::WriteModelSetSection(d);
  Api a;
  a.acoustic.bytes = Tools::WriteAcousticPackage(d);
  a.Compiled();
  EXPECT_EQ(a.handle->nModelFlag, 0x0102);
  EXPECT_EQ(a.handle->frontEndSection, nullptr);
  ASSERT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_OK);
  const uint8_t* kept = a.handle->frontEndSection;
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(a.handle->frontEndSectionBytes, section.size());
  EXPECT_EQ(std::memcmp(kept, section.data(), section.size()), 0);
  EXPECT_EQ(YatSessionOf(a.handle)->pFrontSection, kept);
  const int64_t reads = a.acoustic.reads;
  ASSERT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_OK);
  EXPECT_EQ(a.handle->frontEndSection, kept);
  EXPECT_EQ(a.acoustic.reads, reads) << "a kept image is not read again";
  ASSERT_EQ(OrvuGrmBegin(a.handle), qvORVU_OK);
  EXPECT_EQ(a.handle->frontEndSection, nullptr);
  // A flagged model set gets the smaller word budget.
  ASSERT_NE(LayerOfInstance(a.handle)->state, nullptr);
  EXPECT_EQ(LayerOfInstance(a.handle)->state->block.wordBudget, kOrvuGrmWordBudgetFlagged);
}

// ---- Resource binding.

TEST(OrvuApiResources, BindsEitherOrder) {
  for (const bool acousticFirst : {true, false}) {
    SCOPED_TRACE(acousticFirst ? "acoustic first" : "dictionary first");
    Api a(acousticFirst);
    ASSERT_EQ(a.Create(), qvORVU_OK);
    EXPECT_EQ(a.handle->acousticModel, &a.handle->acousticResource);
    EXPECT_EQ(a.handle->acousticResource.hFile, &a.acoustic);
    EXPECT_EQ(a.handle->dictionaryResource.hFile, &a.dictionary);
    // The instance works in that order: a compile and a start.
    ASSERT_EQ(OrvuGrmBegin(a.handle), qvORVU_OK);
    ASSERT_EQ(OrvuGrmAppend(a.handle, kText, sizeof kText - 1), qvORVU_OK);
    const void* g = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(OrvuGrmEnd(a.handle, &g, &size), qvORVU_OK);
    EXPECT_EQ(OrvuStart(a.handle, nullptr, 0), qvORVU_OK);
  }
}

TEST(OrvuApiResources, PackageLackingASectionIsRefused) {
  OrvuInstance* const sentinel = reinterpret_cast<OrvuInstance*>(uintptr_t{0x1234});
  for (uint32_t missing = 0; missing < 3; ++missing) {
    for (const bool acousticFirst : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "missing " << missing << (acousticFirst ? " first" : " second"));
      Api a(acousticFirst);
      a.acoustic.bytes = AcousticWithout(missing);
      a.handle = sentinel;
      EXPECT_EQ(OrvuCreate(&a.block, &a.handle), qvORVU_ERR_RESOURCE);
      EXPECT_EQ(a.handle, sentinel);
      a.handle = nullptr;
    }
  }
  // Two dictionaries, and no records at all.
  {
    Api a;
    a.resources[0] = a.dictionary.Resource();
    EXPECT_EQ(OrvuCreate(&a.block, &a.handle), qvORVU_ERR_RESOURCE);
  }
  {
    Api a;
    a.block.pResources = nullptr;
    EXPECT_EQ(OrvuCreate(&a.block, &a.handle), qvORVU_ERR_RESOURCE);
    EXPECT_EQ(a.handle, nullptr);
  }
}

// ---- Create and destroy bookkeeping.

// The k-th allocation fails, for every k that create makes: the failure's
// code, the handle as it was (null when the core itself failed), and
// nothing outstanding; then the first k that succeeds.
TEST(OrvuApiLifetime, CreateFailureSweepLeavesNothing) {
  int64_t calls = 0;
  {
    Api a;
    ASSERT_EQ(a.Create(), qvORVU_OK);
    calls = a.host.memory().AllocationCalls();
  }
  ASSERT_GT(calls, 3);
  for (int64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(::testing::Message() << "allocation " << k);
    Api a;
    a.host.memory().FailAllocationAt(k);
    OrvuInstance* const sentinel = reinterpret_cast<OrvuInstance*>(uintptr_t{0x1234});
    a.handle = sentinel;
    const OrvuCode rc = OrvuCreate(&a.block, &a.handle);
    EXPECT_TRUE(rc == qvORVU_ERR_MEMORY || rc == qvORVU_ERR_RESOURCE) << rc;
    if (k == 1) {
      EXPECT_EQ(a.handle, nullptr);
    } else {
      EXPECT_EQ(a.handle, sentinel);
    }
    a.handle = nullptr;
  }
}

// The k-th allocation after create fails, for every k that a grammar
// begin, append, compile and a start of the test mode make: each call gives
// 0 or a documented refusal, a failed start leaves state 0, and the
// destroy still gives every block back (checked in ~Api).
TEST(OrvuApiLifetime, GrammarAndStartFailureSweep) {
  auto run = [](Api& a) {
    OrvuCode rc = OrvuGrmBegin(a.handle);
    if (rc == qvORVU_OK) rc = OrvuGrmAppend(a.handle, kText, sizeof kText - 1);
    const void* g = nullptr;
    uint32_t size = 0;
    if (rc == qvORVU_OK) rc = OrvuGrmEnd(a.handle, &g, &size);
    if (rc == qvORVU_OK) {
      rc = OrvuStart(a.handle, nullptr, 0);
      EXPECT_EQ(a.handle->nState, rc == qvORVU_OK ? 1 : 0);
    }
    return rc;
  };
  int64_t calls = 0;
  {
    Api a;
    ASSERT_EQ(a.Create(false), qvORVU_OK);
    a.handle->modeTable = YatTestModeTable();
    const int64_t before = a.host.memory().AllocationCalls();
    ASSERT_EQ(run(a), qvORVU_OK);
    calls = a.host.memory().AllocationCalls() - before;
  }
  ASSERT_GT(calls, 3);
  for (int64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(::testing::Message() << "allocation " << k);
    Api a;
    ASSERT_EQ(a.Create(false), qvORVU_OK);
    a.handle->modeTable = YatTestModeTable();
    a.host.memory().FailAllocationAt(a.host.memory().AllocationCalls() + k);
    const OrvuCode rc = run(a);
    // The decoder reports a node block that it could not take at the
    // stream's start as no progress (no token past the entry node).
    EXPECT_TRUE(rc == qvORVU_ERR_MEMORY || rc == qvORVU_ERR_ARGUMENT || rc == qvORVU_ERR_RESOURCE ||
                rc == kOrvuErrNoProgress)
        << rc;
  }
}

// A whole scripted run with every API block in use: destroy gives every
// block back (the counting allocator's check in ~Api), and the session
// state is written back.
TEST(OrvuApiLifetime, DestroyLeavesNothingOutstanding) {
  Api a;
  a.Reach(3);
  ASSERT_EQ(OrvuGrmBegin(a.handle), qvORVU_OK);  // a kept table, never compiled
  ASSERT_EQ(OrvuDestroy(a.handle), qvORVU_OK);
  a.handle = nullptr;
  EXPECT_EQ(a.host.opensForWriting, 1);
  ASSERT_TRUE(a.host.file.has_value());
}

}  // namespace
}  // namespace Corvane::Evaluation::Testing
