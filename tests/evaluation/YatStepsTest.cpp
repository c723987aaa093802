// The common session steps over the real API, grammar layer, front-end and
// decoder (planted acoustic package with candidate sets, the committed CMU
// subset as dictionary) and the test mode: the start's silence wait, the
// decoder start record (the mode's part kept, the start's part filled),
// the decoder's end test switched by word 13, the speech-start report, the
// response time-out, the speech limit, a rejected
// alignment, replacement scores of a whole utterance, the word occurrences
// and their notices, the candidate sets of the scoring section, and the
// work layout. Log lines and notices are checked in order and verbatim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/OrvuApi.h"
#include "evaluation/YatGrmHandGrammar.h"
#include "evaluation/YatSession.h"
#include "evaluation/YatSteps.h"
#include "evaluation/YatTestMode.h"
#include "evaluation/core/YatLog.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatSearch.h"
#include "evaluation/grammar/YatGrmLayer.h"
#include "evaluation/scoring/YatReplacer.h"
#include "evaluation/scoring/YatSessionRecords.h"
#include "evaluation/scoring/YatWordDp.h"
#include "textfrontend/TfeSubsetPackage.h"
#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/acoustic/PlantedFrameSampler.h"
#include "tools/acoustic/PlantedModel.h"

namespace Corvane::Evaluation::Testing {
namespace {

// ---- What the host saw: every notice but the heap-lock ones, with the
// text of log lines and the bytes of word notices.

struct Seen {
  uint32_t code;
  uint32_t arg;
  std::string text;
  std::vector<uint8_t> bytes;
};

thread_local std::vector<Seen>* gSeen = nullptr;

int32_t RecordNotify(void*, void*, uint32_t code, uint32_t arg, void* data) {
  if (gSeen == nullptr || code == kYatNoticeHeapEnter || code == kYatNoticeHeapLeave) return 0;
  Seen s{code, arg, {}, {}};
  if (code == kYatNoticeLogLine && data != nullptr) {
    const auto* r = static_cast<const YatLogRecord*>(data);
    s.text.assign(r->text, r->length);
  }
  if (code == kYatNoticeWord && arg == 1 && data != nullptr) {
    const auto* p = static_cast<const uint8_t*>(data);
    s.bytes.assign(p, p + kYatWordNoticeBytes);
  }
  gSeen->push_back(s);
  return 0;
}

// ---- Packages. Candidate sets: every code c of 0-52 but 51 gets its own
// code and two others (and 51, which has no model); the pause 50 gets 0,
// whose model is the one the pause itself is scored with.

Tools::ScoringCandidates PipelineCandidates() {
  Tools::ScoringCandidates sets;
  for (auto& kind : sets.kinds) {
    kind.assign(53, {});
    for (uint16_t c = 2; c < 50; ++c) {
      kind[c] = {c, static_cast<uint16_t>(2 + (c + 7) % 48), static_cast<uint16_t>(2 + (c + 19) % 48), 51};
    }
    kind[50] = {0, 50};
  }
  return sets;
}

const std::vector<uint8_t>& AcousticBytes() {
  static const std::vector<uint8_t> bytes = [] {
    Tools::AcousticModelDescription d = Tools::MakePlantedModel().description;
    d.candidates = PipelineCandidates();
    return Tools::WriteAcousticPackage(d);
  }();
  return bytes;
}

constexpr char kText[] = "Hello world.";
constexpr uint32_t kBlockSamples = 1600;  // 3200 bytes

// ---- Audio: deterministic noise and tones at 16 kHz.

void AddNoise(std::vector<int16_t>& out, uint32_t samples, int32_t amplitude, uint32_t seed) {
  uint32_t x = seed;
  for (uint32_t k = 0; k < samples; ++k) {
    x = x * 1664525u + 1013904223u;
    out.push_back(static_cast<int16_t>(static_cast<int32_t>((x >> 16) % (2u * amplitude + 1u)) - amplitude));
  }
}

void AddTone(std::vector<int16_t>& out, uint32_t samples, double hz, double amplitude) {
  const double kPi = 3.14159265358979323846;
  for (uint32_t k = 0; k < samples; ++k) {
    const double t = static_cast<double>(k) / 16000.0;
    const double v = amplitude * (0.6 * std::sin(2 * kPi * hz * t) + 0.3 * std::sin(2 * kPi * 2.7 * hz * t) +
                                  0.1 * std::sin(2 * kPi * 5.3 * hz * t));
    out.push_back(static_cast<int16_t>(std::lround(v)));
  }
}

// Quiet noise, a 1.2 s complex tone, quiet noise.
std::vector<int16_t> Utterance() {
  std::vector<int16_t> a;
  AddNoise(a, 8000, 40, 7);
  AddTone(a, 19200, 220.0, 9000.0);
  AddNoise(a, 8000, 40, 11);
  return a;
}

bool Continues(OrvuCode s) {
  return s == qvORVU_OK || s == qvORVU_STARTSPEAKING || s == qvORVU_STOPSPEAKING || s == qvORVU_OVERTIMESPEAKING ||
         s == qvORVU_HIGHVOICE || s == qvORVU_LOWVOICE;
}

// ---- A known alignment: the decoder's state hook scores, frame by frame,
// the states of a planned model -1 nat and every other state -60 nats, so
// the best path follows the plan (the replacement scores still read the
// real features of the frame store).

struct Plan {
  std::vector<int32_t> stateModel;  // state id -> its model
  std::vector<int32_t> frameModel;  // frame -> the planned model
  static int32_t Score(void* user, uint32_t state, uint32_t frame) {
    const Plan* plan = static_cast<const Plan*>(user);
    const int32_t want = frame < plan->frameModel.size() ? plan->frameModel[frame] : plan->frameModel.back();
    const int32_t model = state < plan->stateModel.size() ? plan->stateModel[state] : -1;
    return model == want ? -8192 : -60 * 8192;
  }
};

// `segments` (model, frames) in order; the last model holds on.
Plan MakePlan(const std::vector<std::pair<int32_t, uint32_t>>& segments) {
  const Tools::AcousticModelDescription d = Tools::MakePlantedModel().description;
  Plan plan;
  plan.stateModel.assign(d.states.size() + 1, -1);
  for (uint32_t m = 0; m < d.models.size(); ++m) {
    for (uint32_t state : Tools::ModelStates(d, m)) {
      if (state < plan.stateModel.size()) plan.stateModel[state] = static_cast<int32_t>(m);
    }
  }
  for (const auto& seg : segments) plan.frameModel.insert(plan.frameModel.end(), seg.second, seg.first);
  return plan;
}

thread_local Plan* gPlan = nullptr;

// The test mode's data behind a session (also one with the planned start).
const YatTestModeData* ModeData(const YatSession* session) {
  return static_cast<const YatTestModeData*>(session->modeData);
}

// The test mode's start (decoder kind `Kind`), then the plan as the
// decoder's state hook.
template <uint16_t Kind>
OrvuCode PlannedStart(YatSession* session) {
  const OrvuCode code = YatTestModeSlots(Kind).pfnStart(session);
  if (code == qvORVU_OK && gPlan != nullptr && session->pDecoder->search != nullptr) {
    session->pDecoder->search->stateHook = &Plan::Score;
    session->pDecoder->search->stateHookUser = gPlan;
  }
  return code;
}

// Forced alignment as the read-sentence mode asks for it, or passage
// reading with position tracking.
struct PlannedTable {
  explicit PlannedTable(uint16_t kind = kYatDecodeAlign) {
    for (uint16_t m = 0; m < kYatModeCount; ++m) {
      slots[m] = YatTestModeSlots(kind);
      slots[m].pfnStart = kind == kYatDecodeTrack ? &PlannedStart<kYatDecodeTrack> : &PlannedStart<kYatDecodeAlign>;
    }
  }
  YatModeSlots slots[kYatModeCount];
};

// ---- One instance over the host double with a mode table.

struct Steps {
  explicit Steps(const YatModeSlots* table = YatTestModeTable()) {
    gSeen = &seen;
    acoustic.bytes = AcousticBytes();
    dictionary.bytes = TextFrontEnd::Testing::SubsetPackage();
    resources[0] = acoustic.Resource();
    resources[1] = dictionary.Resource();
    block = host.Block(true, false);
    block.pfnNotify = &RecordNotify;
    block.pResources = resources;
    EXPECT_EQ(OrvuCreate(&block, &handle), qvORVU_OK);
    if (handle != nullptr) handle->modeTable = table;
  }
  ~Steps() {
    if (handle != nullptr) {
      EXPECT_EQ(OrvuDestroy(handle), qvORVU_OK);
    }
    EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
    EXPECT_FALSE(host.memory().UnknownFree());
    gSeen = nullptr;
  }
  Steps(const Steps&) = delete;
  Steps& operator=(const Steps&) = delete;

  // Begin, append, end: the held grammar.
  void Compile() {
    ASSERT_EQ(OrvuGrmBegin(handle), qvORVU_OK);
    ASSERT_EQ(OrvuGrmAppend(handle, kText, sizeof kText - 1), qvORVU_OK);
    const void* g = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(OrvuGrmEnd(handle, &g, &size), qvORVU_OK);
  }
  YatSession* Session() { return YatSessionOf(handle); }

  // Runs steps while they answer a continuing status; returns the first
  // other status (or the first one in `stopAt`).
  OrvuCode Run(std::vector<OrvuCode>* statuses, OrvuCode stopAt) {
    for (;;) {
      const OrvuCode s = OrvuRunStep(handle);
      statuses->push_back(s);
      if (s == stopAt || !Continues(s)) return s;
    }
  }
  // Feeds `audio` in 3200-byte blocks, running the steps after each; with
  // `end`, ends the audio and runs to the final status. Stops early at a
  // status that is not 19 and does not continue, or at `stopAt`.
  OrvuCode Drive(const std::vector<int16_t>& audio, bool end, OrvuCode stopAt = 0xFFFFFFFFu) {
    for (size_t at = 0; at < audio.size(); at += kBlockSamples) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlockSamples, audio.size() - at));
      OrvuCode rc = OrvuAppendAudio(handle, audio.data() + at, n);
      if (rc == qvORVU_BUFFERFULL) {
        const OrvuCode s = Run(&statuses, stopAt);
        if (s != qvORVU_BUFFEREMPTY) return s;
        rc = OrvuAppendAudio(handle, audio.data() + at, n);
      }
      if (rc != qvORVU_OK) return rc;
      const OrvuCode s = Run(&statuses, stopAt);
      if (s != qvORVU_BUFFEREMPTY) return s;
    }
    if (!end) return qvORVU_BUFFEREMPTY;
    EXPECT_EQ(OrvuEndAudio(handle), qvORVU_OK);
    for (int32_t guard = 0; guard < 100000; ++guard) {
      const OrvuCode s = OrvuRunStep(handle);
      statuses.push_back(s);
      if (s == stopAt || (!Continues(s) && s != qvORVU_BUFFEREMPTY)) return s;
    }
    return 0xFFFFFFFFu;
  }

  // Ends the audio and runs the steps until the features are finished.
  void EndFeatures() {
    ASSERT_EQ(OrvuEndAudio(handle), qvORVU_OK);
    for (int32_t k = 0; k < 100000 && Session()->bFeaturesDone == 0; ++k) {
      const OrvuCode s = OrvuRunStep(handle);
      statuses.push_back(s);
      ASSERT_TRUE(Continues(s) || s == qvORVU_BUFFEREMPTY) << s;
    }
    ASSERT_EQ(Session()->bFeaturesDone, -1);
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Seen& s : seen)
      if (s.code == kYatNoticeLogLine) out.push_back(s.text);
    return out;
  }
  bool Logged(const std::string& line) const {
    for (const std::string& l : Lines())
      if (l == line) return true;
    return false;
  }
  // Index of the first notice (code, arg) at or after `from`, or -1.
  int64_t Find(uint32_t code, uint32_t arg, size_t from = 0) const {
    for (size_t k = from; k < seen.size(); ++k)
      if (seen[k].code == code && seen[k].arg == arg) return static_cast<int64_t>(k);
    return -1;
  }
  int64_t FindLine(const std::string& line) const {
    for (size_t k = 0; k < seen.size(); ++k)
      if (seen[k].code == kYatNoticeLogLine && seen[k].text == line) return static_cast<int64_t>(k);
    return -1;
  }

  EvalTestHost host;
  std::vector<Seen> seen;
  MemPackage acoustic;
  MemPackage dictionary;
  OrvuResource resources[2]{};
  OrvuInitBlock block{};
  OrvuInstance* handle = nullptr;
  std::vector<OrvuCode> statuses;
};

// ---- Start.

// (word 4 - 500) / 10 frames, truncated toward zero as integer division
// does; only a negative wait is refused. -1 stands for "not set" (1000 ms).
TEST(YatStepsStart, SilenceWaitOnlyANegativeWaitIsRefused) {
  struct Case {
    uint32_t waitMs;
    OrvuCode code;
  };
  const Case cases[] = {
      {0xFFFFFFFFu, qvORVU_OK},   {1000, qvORVU_OK},          {500, qvORVU_OK},         {499, qvORVU_OK},
      {490, qvORVU_ERR_ARGUMENT}, {400, qvORVU_ERR_ARGUMENT}, {0, qvORVU_ERR_ARGUMENT},
  };
  const std::string line = "ERROR:\tYatStart::YatFrontSetSilWaitTime Return Error\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waitMs);
    Steps t;
    t.Compile();
    t.handle->params.silenceWaitMs = c.waitMs;
    t.seen.clear();
    EXPECT_EQ(OrvuStart(t.handle, nullptr, 0), c.code);
    EXPECT_EQ(t.handle->nState, c.code == qvORVU_OK ? 1u : 0u);
    const std::vector<std::string> lines = t.Lines();
    if (c.code == qvORVU_OK) {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(t.Session()->bNeedAudio, -1);
      ASSERT_NE(t.Session()->pWork, nullptr);
      for (uint32_t k = 0; k < kYatStepWorkBytes; ++k) ASSERT_EQ(t.Session()->pWork[k], 0u);
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{line});
    }
  }
}

// ---- Speech start: recorded either way, a status only with reportVad.

thread_local int32_t gReportVad = 0;
OrvuCode VadRunStep(YatSession* session) { return YatProcessFtr(session, 0, gReportVad); }

TEST(YatStepsFeatures, ReportVadZeroRecordsTheStartButReturnsZero) {
  const std::string line = "Info:\tYatProcessFtr Start Speaking Checked By VAD\n";
  for (int32_t report : {0, -1}) {
    SCOPED_TRACE(report);
    gReportVad = report;
    YatModeSlots table[kYatModeCount];
    for (uint16_t m = 0; m < kYatModeCount; ++m) {
      table[m] = YatTestModeSlots();
      table[m].pfnRunStep = &VadRunStep;
    }
    Steps t(table);
    t.Compile();
    ASSERT_EQ(OrvuStart(t.handle, nullptr, 0), qvORVU_OK);
    t.Drive(Utterance(), false);
    EXPECT_EQ(t.Session()->bSpeechStarted, -1);
    const size_t starts = static_cast<size_t>(std::count(t.statuses.begin(), t.statuses.end(), qvORVU_STARTSPEAKING));
    if (report == 0) {
      EXPECT_EQ(starts, 0u);
      EXPECT_EQ(t.Find(kYatNoticeSpeech, kYatSpeechStart), -1);
      EXPECT_FALSE(t.Logged(line));
    } else {
      EXPECT_EQ(starts, 1u);
      const int64_t notice = t.Find(kYatNoticeSpeech, kYatSpeechStart);
      ASSERT_GE(notice, 0);
      EXPECT_EQ(t.FindLine(line), notice + 1);
    }
    // The test mode's Release frees its data; the steps' blocks go with
    // the destroy.
    gReportVad = 0;
  }
}

// ---- The response time-out ends the session.

TEST(YatStepsFeatures, ResponseTimeOutEndsTheSession) {
  Steps t;
  t.Compile();
  ASSERT_EQ(OrvuSetParam(t.handle, ORVU_PARAM_RESPONSETIMEOUT, 4000), qvORVU_OK);  // 400 frames
  ASSERT_EQ(OrvuStart(t.handle, nullptr, 0), qvORVU_OK);
  t.seen.clear();
  std::vector<int16_t> silence;
  AddNoise(silence, 16000 * 6, 3, 5);
  EXPECT_EQ(t.Drive(silence, false), qvORVU_RESPONSETIMEOUT);
  EXPECT_EQ(t.handle->nState, kOrvuStateResultReady);
  EXPECT_EQ(t.Session()->nEnd, -1);
  EXPECT_EQ(t.Session()->nLastStatus, qvORVU_RESPONSETIMEOUT);
  // Release ran: the test mode's data is gone.
  EXPECT_EQ(t.Session()->modeData, nullptr);
  const int64_t notice = t.Find(kYatNoticeSpeech, kYatSpeechTimeOut);
  ASSERT_GE(notice, 0);
  EXPECT_EQ(t.FindLine("Error:\tYatProcessFtr Response Time Out\n"), notice + 1);
  EXPECT_EQ(OrvuRunStep(t.handle), qvORVU_ERR_STATE);
}

// ---- Levels: reported once each after the end of the audio.

TEST(YatStepsFeatures, LevelsAreReportedWithTheirNotices) {
  struct Case {
    const char* name;
    bool loud;
    OrvuCode status;
    uint32_t arg;
  };
  for (const Case& c :
       {Case{"quiet", false, qvORVU_LOWVOICE, kYatLevelLow}, Case{"loud", true, qvORVU_HIGHVOICE, kYatLevelHigh}}) {
    SCOPED_TRACE(c.name);
    Steps t;
    t.Compile();
    ASSERT_EQ(OrvuStart(t.handle, nullptr, 0), qvORVU_OK);
    std::vector<int16_t> audio;
    if (c.loud) {
      AddTone(audio, 16000, 250.0, 32500.0);
    } else {
      AddNoise(audio, 16000, 200, 3);
    }
    t.Drive(audio, false);
    t.EndFeatures();
    const OrvuCode other = c.loud ? qvORVU_LOWVOICE : qvORVU_HIGHVOICE;
    EXPECT_EQ(std::count(t.statuses.begin(), t.statuses.end(), c.status), 1);
    EXPECT_EQ(std::count(t.statuses.begin(), t.statuses.end(), other), 0);
    EXPECT_GE(t.Find(kYatNoticeLevel, c.arg), 0);
    EXPECT_EQ(t.Find(kYatNoticeLevel, c.loud ? kYatLevelLow : kYatLevelHigh), -1);
    EXPECT_EQ(t.Session()->bHighLevel, c.loud ? -1 : 0);
    EXPECT_EQ(t.Session()->bLowLevel, c.loud ? 0 : -1);
  }
}

// ---- The speech limit: frame limit x 100 - 1 answers 23, undecoded.

TEST(YatStepsFeatures, SpeechLimitStopsBeforeTheLastFrame) {
  struct Case {
    uint32_t seconds;
    uint16_t frames;  // the frame that answers 23
  };
  for (const Case c : {Case{1, 99}, Case{30, 2999}}) {
    SCOPED_TRACE(c.seconds);
    Steps t;
    t.Compile();
    t.handle->params.maxSpeechSeconds = c.seconds;
    t.handle->params.vadSwitch = 1;                    // no endpoint detection
    t.handle->params.responseTimeoutMs = 0xFFFFFFFFu;  // no time-out
    ASSERT_EQ(OrvuStart(t.handle, nullptr, 0), qvORVU_OK);
    t.seen.clear();
    std::vector<int16_t> audio;
    AddTone(audio, 160 * (100u * c.seconds + 50u), 300.0, 6000.0);
    EXPECT_EQ(t.Drive(audio, false, qvORVU_OVERTIMESPEAKING), qvORVU_OVERTIMESPEAKING);
    YatSession* s = t.Session();
    EXPECT_EQ(s->nFrameCount, c.frames);
    EXPECT_EQ(s->nFramesDecoded, c.frames - 1u);
    ASSERT_NE(s->pDecoder->search, nullptr);
    EXPECT_EQ(s->pDecoder->search->frame, c.frames - 1u);
    EXPECT_EQ(s->bFeaturesDone, -1);
    const int64_t notice = t.Find(kYatNoticeSpeech, kYatSpeechTooLong);
    ASSERT_GE(notice, 0);
    EXPECT_EQ(t.FindLine("WARNING:\tYatProcessFtr Too Much Audio Has Been Inputed\n"), notice + 1);
    // The features are finished: no further frame reaches the decoder.
    EXPECT_EQ(YatProcessFtr(s, 0, -1), qvORVU_OK);
    EXPECT_EQ(s->pDecoder->search->frame, c.frames - 1u);
    EXPECT_EQ(s->nFrameCount, c.frames);
  }
}

// ---- The alignment: rejected when made only of silence and pause.

TEST(YatStepsResults, AlignmentOfOnlySilenceAndPauseIsRejected) {
  struct Case {
    uint16_t phones[4];
    bool rejected;
  };
  const Case cases[] = {
      {{17, 33, 29, 6}, false},
      {{0, 50, 0, 50}, true},
      {{0, 0, 0, 0}, true},
      {{0, 1, 0, 50}, false},  // the short boundary is not silence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phones[1]);
    std::vector<uint8_t> grammar = YatGrmHand::Build();
    for (size_t i = 0; i < 4; ++i) YatGrmHand::Put16(grammar, YatGrmHand::NodeAt(i + 1) + 8, c.phones[i]);
    // The chain's nodes use models 0-3.
    Plan plan = MakePlan({{0, 30}, {1, 30}, {2, 30}, {3, 30}});
    gPlan = &plan;
    PlannedTable table;
    Steps t(table.slots);
    ASSERT_EQ(OrvuStart(t.handle, grammar.data(), static_cast<uint32_t>(grammar.size())), qvORVU_OK);
    EXPECT_EQ(t.Drive(Utterance(), false), qvORVU_BUFFEREMPTY);
    t.EndFeatures();
    // The alignment step.
    OrvuRunStep(t.handle);
    const YatTestModeData* data = ModeData(t.Session());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->alignCode, c.rejected ? qvORVU_REJECT : qvORVU_OK);
    EXPECT_EQ(t.Logged("ERROR:\tYatGetFaResult No Valid Fa Results!\n"), c.rejected);
    EXPECT_EQ(t.Session()->bResultKept, c.rejected ? 0 : -1);
    if (c.rejected) {
      OrvuUnitIndex whole{kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
      OrvuScore score{};
      EXPECT_EQ(OrvuGetAllScore(t.handle, &whole, &score), qvORVU_REJECT);
    } else {
      EXPECT_EQ(data->rec.frameStoreBytes, static_cast<uint32_t>(t.Session()->nFrameCount) * 78u);
    }
    gPlan = nullptr;
  }
}

// ---- A whole utterance through the test mode.

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }

// The speech phones of the held grammar's text, in order.
std::vector<uint16_t> TextPhones(OrvuInstance* handle) {
  const auto* layer = reinterpret_cast<const YatGrmLayer*>(handle->grammarArea);
  const uint8_t* g = layer->heldGrammar;
  const uint32_t table = Get32(g + 8);
  const uint32_t phones = Get32(g + table + 348);
  const uint32_t count = Get32(g + table + 352) / 28u;
  std::vector<uint16_t> out;
  for (uint32_t p = 0; p < count; ++p) {
    const uint32_t code = Get32(g + table + phones + 28u * p + 8u);
    if (code != 0 && code != 1 && code != 50) out.push_back(static_cast<uint16_t>(code));
  }
  return out;
}

// The plan of a text: kLeadFrames of silence, kPhoneFrames of each phone's
// model (out of context, as the planted triphones have it for these
// phones), silence after.
constexpr uint32_t kLeadFrames = 15;
constexpr uint32_t kPhoneFrames = 10;
Plan TextPlan(const std::vector<uint16_t>& phones) {
  std::vector<std::pair<int32_t, uint32_t>> segments{{0, kLeadFrames}};
  for (uint16_t code : phones) segments.push_back({Tools::PlantedPhoneModel(code), kPhoneFrames});
  segments.push_back({0, 1});
  return MakePlan(segments);
}

// The first rival of phone `code` in PipelineCandidates().
uint16_t FirstRival(uint16_t code) { return static_cast<uint16_t>(2 + (code + 7) % 48); }

// The word index and position of phone record `ref` of a compiled grammar,
// read at the documented offsets.
void PhoneOf(const uint8_t* grammar, uint16_t ref, uint16_t* word, uint16_t* pos) {
  const uint32_t table = Get32(grammar + 8);
  const uint32_t phones = Get32(grammar + table + 348);
  const uint8_t* rec = grammar + table + phones + 28u * ref;
  *word = Get16(rec + 4);
  *pos = Get16(rec + 6);
}

// The alignment follows the plan; then the frame store is given frames
// drawn from the planted states of each phone (3-4 frames a state), or, for
// the phone `swapped`, from its first rival's states. A phone over its own
// features, every rival more than 4 nats a frame below (the planted states
// lie 8 sigma apart), scores exactly 0; the swapped phone scores below 0.
// Forced alignment (the read-sentence mode's kind) sends no tracking
// notices; passage reading with tracking gives the same alignment and
// sends them.
TEST(YatStepsResults, UtteranceScoresEveryEntryAndNotifiesEveryWord) {
  struct Case {
    int32_t swapped;
    uint16_t kind;
  };
  for (const Case c : {Case{-1, kYatDecodeAlign}, Case{3, kYatDecodeAlign}, Case{-1, kYatDecodeTrack}}) {
    const int32_t swapped = c.swapped;
    SCOPED_TRACE(::testing::Message() << "swapped " << swapped << ", kind " << c.kind);
    PlannedTable table(c.kind);
    Steps t(table.slots);
    t.Compile();
    const std::vector<uint16_t> phones = TextPhones(t.handle);
    ASSERT_GT(phones.size(), 4u);
    Plan plan = TextPlan(phones);
    gPlan = &plan;
    ASSERT_EQ(OrvuStart(t.handle, nullptr, 0), qvORVU_OK);
    gPlan = nullptr;
    EXPECT_EQ(t.Drive(Utterance(), false), qvORVU_BUFFEREMPTY);
    t.EndFeatures();
    YatSession* s = t.Session();
    ASSERT_GE(s->nFrameCount, kLeadFrames + kPhoneFrames * phones.size());

    // Tracking results (kind 1 only): each 257 is followed by 267/6 with
    // the frame count.
    size_t tracks = 0;
    for (size_t k = 0; k < t.seen.size(); ++k) {
      if (t.seen[k].code != kYatNoticeTrack) continue;
      ++tracks;
      EXPECT_GT(t.seen[k].arg, 0u);
      ASSERT_LT(k + 1, t.seen.size());
      EXPECT_EQ(t.seen[k + 1].code, kYatNoticeProgress);
      EXPECT_EQ(t.seen[k + 1].arg, kYatProgressFrames);
    }
    if (c.kind == kYatDecodeTrack) {
      EXPECT_GT(tracks, 0u);
    } else {
      EXPECT_EQ(tracks, 0u);
      EXPECT_EQ(t.Find(kYatNoticeProgress, kYatProgressFrames), -1);
    }

    const Tools::PlantedModel planted = Tools::MakePlantedModel();
    Tools::PlantedFrameSampler sampler(planted, 20261227u + static_cast<uint64_t>(swapped + 1));
    for (size_t p = 0; p < phones.size(); ++p) {
      const uint16_t code = static_cast<int32_t>(p) == swapped ? FirstRival(phones[p]) : phones[p];
      const std::vector<uint32_t> states =
          Tools::ModelStates(planted.description, static_cast<uint32_t>(Tools::PlantedPhoneModel(code)));
      ASSERT_FALSE(states.empty());
      std::vector<Tools::StateSegment> path;
      uint32_t left = kPhoneFrames;
      for (size_t k = 0; k < states.size(); ++k) {
        const uint32_t n = k + 1 == states.size() ? left : kPhoneFrames / static_cast<uint32_t>(states.size());
        path.push_back({states[k], n});
        left -= n;
      }
      const std::optional<std::vector<int16_t>> frames = sampler.Sample(path);
      ASSERT_TRUE(frames.has_value());
      const uint32_t first = kLeadFrames + kPhoneFrames * static_cast<uint32_t>(p);
      std::copy(frames->begin(), frames->end(), s->pFrameStore + static_cast<size_t>(first) * kYatFeatureDims);
    }
    t.seen.clear();
    for (int32_t k = 0; k < 1000 && t.handle->nState != kOrvuStateResultReady; ++k) OrvuRunStep(t.handle);
    EXPECT_EQ(s->nLastStatus, qvORVU_DONE);
    const YatTestModeData* data = ModeData(s);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(s->bRecDone, -1);
    ASSERT_EQ(data->rec.entryCount, s->nAlignCount);

    // The planned alignment: silence, the phones, silence.
    ASSERT_EQ(s->nAlignCount, phones.size() + 2u);
    int32_t lowestOther = 0;
    for (size_t p = 0; p < phones.size(); ++p) {
      SCOPED_TRACE(p);
      const Scoring::YatAlignEntry& e = data->rec.entries[p + 1];
      EXPECT_EQ(e.phone, phones[p]);
      EXPECT_EQ(e.start, kLeadFrames + kPhoneFrames * p);
      EXPECT_EQ(e.end, kLeadFrames + kPhoneFrames * (p + 1));
      if (static_cast<int32_t>(p) != swapped) {
        EXPECT_EQ(e.score, 0);
        lowestOther = std::min(lowestOther, e.score);
      }
    }
    if (swapped >= 0) {
      const int32_t score = data->rec.entries[swapped + 1].score;
      EXPECT_LT(score, lowestOther);
      EXPECT_GE(score, kYatReplacerFloor);
    }

    for (uint16_t k = 0; k < s->nAlignCount; ++k) {
      SCOPED_TRACE(k);
      const YatAlignEntry& a = s->pAlign[k];
      const Scoring::YatAlignEntry& e = data->rec.entries[k];
      EXPECT_EQ(e.phone, a.phone);
      EXPECT_EQ(e.refIndex, a.unit);
      EXPECT_EQ(e.start, a.start);
      EXPECT_EQ(e.end, a.end);
      if (a.phone == 0 || a.phone == 1) {
        EXPECT_EQ(e.score, 0);
      } else {
        EXPECT_GE(e.score, kYatReplacerFloor);
      }
    }

    // Word occurrences re-derived from the entries and the grammar's phone
    // table: the forced alignment passes every word once, in order.
    const uint8_t* grammar = s->pGrammar;
    std::vector<YatWordRecord> expected;
    std::vector<int64_t> sums;
    int32_t prevWord = -1;
    int32_t prevPos = 0;
    for (uint16_t k = 0; k < data->rec.entryCount; ++k) {
      const Scoring::YatAlignEntry& e = data->rec.entries[k];
      if (e.phone == 0 || e.phone == 1 || e.phone == 50) continue;
      uint16_t word = 0;
      uint16_t pos = 0;
      PhoneOf(grammar, e.refIndex, &word, &pos);
      if (expected.empty() || word != prevWord || pos != prevPos + 1) {
        expected.push_back({word, k, 0, e.start, e.end, 0});
        sums.push_back(0);
      }
      expected.back().phoneCount++;
      expected.back().endFrame = e.end;
      sums.back() += e.score;
      prevWord = word;
      prevPos = pos;
    }
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected[0].word, 0u);
    EXPECT_EQ(expected[1].word, 1u);

    // Notices: one 14-byte record per word, then the result notice.
    std::vector<size_t> words;
    for (size_t k = 0; k < t.seen.size(); ++k)
      if (t.seen[k].code == kYatNoticeWord && t.seen[k].arg == 1) words.push_back(k);
    ASSERT_EQ(words.size(), expected.size());
    for (size_t w = 0; w < words.size(); ++w) {
      const std::vector<uint8_t>& b = t.seen[words[w]].bytes;
      ASSERT_EQ(b.size(), 14u);
      const int32_t mean = static_cast<int32_t>(sums[w] / expected[w].phoneCount);
      EXPECT_EQ(Get16(&b[0]), expected[w].word);
      EXPECT_EQ(Get16(&b[2]), expected[w].firstEntry);
      EXPECT_EQ(Get16(&b[4]), expected[w].phoneCount);
      EXPECT_EQ(Get16(&b[6]), expected[w].startFrame);
      EXPECT_EQ(Get16(&b[8]), expected[w].endFrame);
      EXPECT_EQ(static_cast<int32_t>(Get32(&b[10])), mean);
    }
    const int64_t result = t.Find(kYatNoticeResult, kYatModeReadSentence);
    ASSERT_GE(result, 0);
    EXPECT_GT(static_cast<size_t>(result), words.back());
    // Word alignment: every reference word is matched, substituted or
    // deleted exactly once.
    uint32_t refSteps = 0;
    for (uint16_t k = 0; k < data->words.count; ++k)
      if (data->words.entries[k].kind <= Scoring::kYatDpDeletion) ++refSteps;
    EXPECT_EQ(refSteps, 2u);

    // The total score: copied from the holder, with its two log lines.
    t.seen.clear();
    OrvuUnitIndex whole{kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
    OrvuScore score{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(OrvuGetAllScore(t.handle, &whole, &score), qvORVU_OK);
    EXPECT_EQ(score.nOralScore, 0u);
    EXPECT_EQ(t.Lines(), (std::vector<std::string>{"YatGetTotalScore the score is: ", "\n"}));
  }
}

// Contexts: each phone is scored with the codes of the entries beside it
// (0 at the ends of the alignment). The planted triphones (7, 12, 9) and
// (0, 20, 0) name other phones' models; frames drawn from those models
// score exactly 0 only when the contexts are the right ones.
TEST(YatStepsResults, PhonesAreScoredInTheirNeighboursContexts) {
  struct Seg {
    uint16_t phone;
    int32_t frameModel;  // the model the frames are drawn from
  };
  struct Case {
    const char* name;
    std::vector<Seg> segments;
    size_t probe;  // the entry whose score is checked
    bool zero;
  };
  const Case cases[] = {
      {"between 7 and 9", {{0, 0}, {7, 10}, {12, 33}, {9, 12}, {0, 0}}, 2, true},
      {"between 9 and 7", {{0, 0}, {9, 12}, {12, 33}, {7, 10}, {0, 0}}, 2, false},
      {"alone: 0 at both ends", {{20, 8}}, 0, true},
      {"after a pause, which counts as 0", {{50, 2}, {20, 8}, {50, 2}}, 1, true},
      {"own model out of context", {{0, 0}, {7, 10}, {12, 15}, {9, 12}, {0, 0}}, 2, false},
  };
  const Tools::PlantedModel planted = Tools::MakePlantedModel();
  Tools::AcousticModelDescription d = planted.description;
  d.candidates = PipelineCandidates();
  std::vector<uint8_t> setBytes = Tools::WriteModelSetSection(d);
  std::vector<uint8_t> triBytes = Tools::WriteTriphoneSection(d);
  std::vector<uint8_t> hmmBytes = Tools::WriteScoringSection(d);
  Steps t;
  YatCore* core = YatCoreOf(t.handle);
  YatModelSet* models = nullptr;
  ASSERT_EQ(YatModelSetLoad(core, setBytes.data(), static_cast<uint32_t>(setBytes.size()), &models), qvORVU_OK);
  YatTriphoneTable triphones{};
  ASSERT_EQ(YatTriphoneTableLoad(core, triBytes.data(), static_cast<uint32_t>(triBytes.size()), models->modelCount,
                                 &triphones),
            qvORVU_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tools::PlantedFrameSampler sampler(planted, 99);
    std::vector<YatAlignEntry> align;
    std::vector<int16_t> store;
    uint16_t frame = 0;
    for (const Seg& seg : c.segments) {
      std::vector<Tools::StateSegment> path;
      for (uint32_t state : Tools::ModelStates(planted.description, static_cast<uint32_t>(seg.frameModel))) {
        path.push_back({state, 4});
      }
      const std::optional<std::vector<int16_t>> frames = sampler.Sample(path);
      ASSERT_TRUE(frames.has_value());
      store.insert(store.end(), frames->begin(), frames->end());
      const uint16_t n = static_cast<uint16_t>(frames->size() / kYatFeatureDims);
      align.push_back({frame, static_cast<uint16_t>(frame + n), 0, seg.phone, 0});
      frame = static_cast<uint16_t>(frame + n);
    }
    YatSession session{};
    session.pInstance = t.handle;
    session.pAlign = align.data();
    session.nAlignCount = static_cast<uint16_t>(align.size());
    session.pFrameStore = store.data();
    session.nFrameCount = frame;
    session.nFrameStoreFrames = frame;
    session.pModels = models;
    session.pTriphones = &triphones;
    session.hmm.section = hmmBytes.data();
    session.hmm.sectionBytes = static_cast<uint32_t>(hmmBytes.size());
    YatRecResult rec{};
    rec.kind = 1;
    rec.floor = kYatReplacerFloor;
    for (size_t k = 0; k <= align.size(); ++k) ASSERT_EQ(YatGetRecResult(&session, &rec), qvORVU_OK);
    EXPECT_EQ(session.bRecDone, -1);
    ASSERT_EQ(rec.entryCount, align.size());
    if (c.zero) {
      EXPECT_EQ(rec.entries[c.probe].score, 0);
    } else {
      EXPECT_LT(rec.entries[c.probe].score, 0);
    }
    YatRecResultRelease(core, &rec);
  }
  YatTriphoneTableFree(core, &triphones);
  YatModelSetFree(core, models);
}

// A refused rival block: no score is made up; the session ends.
TEST(YatStepsResults, RefusedRivalBlockEndsTheSession) {
  PlannedTable table;
  Steps t(table.slots);
  t.Compile();
  Plan plan = TextPlan(TextPhones(t.handle));
  gPlan = &plan;
  ASSERT_EQ(OrvuStart(t.handle, nullptr, 0), qvORVU_OK);
  gPlan = nullptr;
  EXPECT_EQ(t.Drive(Utterance(), false), qvORVU_BUFFEREMPTY);
  t.EndFeatures();
  YatSession* s = t.Session();
  ASSERT_EQ(OrvuRunStep(t.handle), qvORVU_OK);  // the alignment
  ASSERT_EQ(OrvuRunStep(t.handle), qvORVU_OK);  // the resources
  ASSERT_EQ(OrvuRunStep(t.handle), qvORVU_OK);  // entry 0: binds the candidate sets
  const YatTestModeData* data = ModeData(s);
  while (data->rec.index < s->nAlignCount && (s->pAlign[data->rec.index].phone <= 1)) {
    ASSERT_EQ(OrvuRunStep(t.handle), qvORVU_OK);
  }
  ASSERT_LT(data->rec.index, s->nAlignCount);
  t.seen.clear();
  t.host.memory().FailAllocationAt(t.host.memory().AllocationCalls() + 1);
  EXPECT_EQ(OrvuRunStep(t.handle), qvORVU_ERR_MEMORY);
  t.host.memory().FailAllocationAt(0);
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"ERROR:\tYatGetRecResult::YatGetReplacerScore Return Error\n"});
  EXPECT_EQ(t.handle->nState, kOrvuStateResultReady);
  EXPECT_EQ(s->nEnd, -1);
  EXPECT_EQ(s->nLastStatus, qvORVU_ERR_MEMORY);
}

// ---- The decoder's start record: the mode's part and YatStart's part.

// A mode Start that puts unusual values in its part of the record (those
// of no mode), then runs the common start: YatStart must leave them.
OrvuCode OddPartStart(YatSession* session) {
  YatDecodeParams& p = session->decStart;
  p.kind = kYatDecodeAlign;
  p.maxActive = 150;
  p.resultSlots = 4;
  p.beam = kYatBeamWide;
  p.endRatio = 4915;
  p.endTarget = 0xFFFFFFFFu;
  p.fallback = 0;
  // Stale values in YatStart's fields, which it must replace.
  p.maxFrames = 1;
  p.grammarOption = 0x5A5A;
  p.endCheck = 77;
  return YatStart(session);
}

TEST(YatStepsStart, StartFillsOnlyItsPartOfTheDecoderRecord) {
  struct Part {
    uint16_t kind;
    uint16_t maxActive;
    uint16_t resultSlots;
    int32_t beam;
    uint16_t endRatio;
    uint32_t endTarget;
    int32_t fallback;
  };
  // The read-sentence mode's part, which the test mode puts there.
  const Part readSentence{kYatDecodeAlign, 200, 0, 1638400, 0, 0, -1};
  const Part tracking{kYatDecodeTrack, 200, 0, 1638400, 0, 0, -1};
  const Part odd{kYatDecodeAlign, 150, 4, kYatBeamWide, 4915, 0xFFFFFFFFu, 0};
  struct Case {
    const char* name;
    YatModeSlots slots;
    Part part;
    uint32_t word2;   // speech limit, s
    uint32_t word9;   // grammar option
    uint32_t word13;  // decoder option
    uint32_t maxFrames;
    uint16_t grammarOption;
    uint32_t endCheck;
  };
  YatModeSlots oddSlots = YatTestModeSlots();
  oddSlots.pfnStart = &OddPartStart;
  const Case cases[] = {
      {"defaults: 0 s counts as 30, word 9 -1, word 13 0", YatTestModeSlots(), readSentence, 0, 0xFFFFFFFFu, 0, 3000,
       0xFFFF, 1},
      {"7 s, low half of word 9, word 13 1", YatTestModeSlots(), readSentence, 7, 0x00020001u, 1, 700, 1, 0},
      {"31 s counts as 30, word 13 -1", YatTestModeSlots(), readSentence, 31, 0, 0xFFFFFFFFu, 3000, 0, 0},
      {"30 s, tracking kind", YatTestModeSlots(kYatDecodeTrack), tracking, 30, 0, 0, 3000, 0, 1},
      {"another mode's part is kept", oddSlots, odd, 1, 0x10000u, 0, 100, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YatModeSlots table[kYatModeCount];
    for (YatModeSlots& row : table) row = c.slots;
    Steps t(table);
    t.Compile();
    t.handle->params.maxSpeechSeconds = c.word2;
    t.handle->params.grammarOption = c.word9;
    t.handle->params.decoderOption = c.word13;
    ASSERT_EQ(OrvuStart(t.handle, nullptr, 0), qvORVU_OK);
    const YatSession* s = t.Session();
    ASSERT_NE(s->pDecoder->search, nullptr);
    // The session's record and the decoder's copy of it.
    const YatDecodeParams* records[] = {&s->decStart, &s->pDecoder->search->settings};
    for (const YatDecodeParams* p : records) {
      EXPECT_EQ(p->kind, c.part.kind);
      EXPECT_EQ(p->maxActive, c.part.maxActive);
      EXPECT_EQ(p->resultSlots, c.part.resultSlots);
      EXPECT_EQ(p->beam, c.part.beam);
      EXPECT_EQ(p->endRatio, c.part.endRatio);
      EXPECT_EQ(p->endTarget, c.part.endTarget);
      EXPECT_EQ(p->fallback, c.part.fallback);
      EXPECT_EQ(p->maxFrames, c.maxFrames);
      EXPECT_EQ(p->grammarOption, c.grammarOption);
      EXPECT_EQ(p->endCheck, c.endCheck);
      EXPECT_EQ(p->features, s->pFrameStore);
      EXPECT_EQ(p->models, s->pModels);
    }
    EXPECT_NE(s->pFrameStore, nullptr);
    EXPECT_GE(s->nFrameStoreFrames, c.maxFrames);
  }
}

// Word 13 switches the decoder's end-of-utterance test: with 0 it runs
// every frame, and once the best path holds the grammar's last phone with
// a phone of its word longer than 5 frames (endRatio 0: one is enough) the
// step reports the end once: 262/1, its line, status 22. A phone enters the
// best path's trace when its model is left (path records are made at the
// exit), so with the plan's 10-frame phones the test fires at the first
// frame after the last phone, every phone of the last word counting.
// Endpoint detection is off, so nothing else reports an end. Non-zero: no
// end test, no 22.
TEST(YatStepsFeatures, DecoderEndTestFollowsWordThirteen) {
  const std::string enhanced = "INFO:\tYatProcessFtr Stop Speaking Checked By Enhanced VAD\n";
  for (const uint32_t word13 : {0u, 1u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(word13);
    PlannedTable table;
    Steps t(table.slots);
    t.Compile();
    const std::vector<uint16_t> phones = TextPhones(t.handle);
    ASSERT_GT(phones.size(), 4u);
    Plan plan = TextPlan(phones);
    t.handle->params.decoderOption = word13;
    t.handle->params.vadSwitch = 1;                    // no endpoint detection
    t.handle->params.responseTimeoutMs = 0xFFFFFFFFu;  // no time-out
    gPlan = &plan;
    ASSERT_EQ(OrvuStart(t.handle, nullptr, 0), qvORVU_OK);
    gPlan = nullptr;
    t.seen.clear();
    std::vector<uint16_t> atStop;  // frame counts when 22 came
    const std::vector<int16_t> audio = Utterance();
    for (size_t at = 0; at < audio.size(); at += kBlockSamples) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlockSamples, audio.size() - at));
      ASSERT_EQ(OrvuAppendAudio(t.handle, audio.data() + at, n), qvORVU_OK);
      for (int32_t guard = 0; guard < 1000; ++guard) {
        const OrvuCode st = OrvuRunStep(t.handle);
        if (st == qvORVU_STOPSPEAKING) atStop.push_back(t.Session()->nFrameCount);
        if (st == qvORVU_BUFFEREMPTY) break;
        ASSERT_TRUE(Continues(st)) << st;
      }
    }
    t.EndFeatures();
    YatSession* s = t.Session();
    const uint32_t lastPhoneStart = kLeadFrames + kPhoneFrames * static_cast<uint32_t>(phones.size() - 1u);
    ASSERT_GT(s->nFrameCount, lastPhoneStart + kPhoneFrames);
    // Phones of the last word: the grammar's last phone record's word.
    uint16_t lastWord = 0;
    uint16_t pos = 0;
    uint32_t lastWordPhones = 0;
    const uint8_t* grammar = s->pGrammar;
    const uint32_t records = Get32(grammar + Get32(grammar + 8) + 352) / 28u;
    PhoneOf(grammar, static_cast<uint16_t>(records - 1u), &lastWord, &pos);
    for (uint32_t r = 0; r < records; ++r) {
      uint16_t w = 0;
      PhoneOf(grammar, static_cast<uint16_t>(r), &w, &pos);
      if (w == lastWord) ++lastWordPhones;
    }
    ASSERT_GE(lastWordPhones, 2u);
    const int64_t stop = t.Find(kYatNoticeSpeech, kYatSpeechEnd);
    if (word13 == 0) {
      EXPECT_EQ(s->decStart.endCheck, 1u);
      ASSERT_EQ(atStop.size(), 1u);
      EXPECT_EQ(atStop[0], lastPhoneStart + kPhoneFrames + 1u);
      ASSERT_GE(stop, 3);
      EXPECT_EQ(t.Find(kYatNoticeSpeech, kYatSpeechEnd, static_cast<size_t>(stop) + 1), -1);
      EXPECT_EQ(t.FindLine(enhanced), stop + 1);
      // The test's own three lines come just before: valid and total.
      EXPECT_EQ(t.seen[stop - 3].text, "YatCheckAudioEnd nValidPhoneCnt: " + std::to_string(lastWordPhones));
      EXPECT_EQ(t.seen[stop - 2].text, " nTotalPhoneCount: " + std::to_string(lastWordPhones));
      EXPECT_EQ(t.seen[stop - 1].text, "\n");
      EXPECT_EQ(s->bStopReported, -1);
      EXPECT_EQ(s->pDecoder->utteranceEnd, -1);
    } else {
      EXPECT_EQ(s->decStart.endCheck, 0u);
      EXPECT_TRUE(atStop.empty());
      EXPECT_EQ(stop, -1);
      EXPECT_EQ(t.FindLine(enhanced), -1);
      for (const std::string& line : t.Lines()) EXPECT_EQ(line.find("YatCheckAudioEnd"), std::string::npos);
      EXPECT_EQ(s->bStopReported, 0);
      EXPECT_EQ(s->pDecoder->utteranceEnd, 0);
    }
  }
}

// ---- Word occurrences of hand-made entries over the hand grammar (word 0
// = phone records 0, 1; word 1 = records 2, 3).

TEST(YatStepsResults, WordOccurrencesAndTheirAlignment) {
  struct Phone {
    uint16_t code;
    uint16_t ref;
    int32_t score;
  };
  struct Case {
    const char* name;
    std::vector<Phone> phones;
    std::vector<uint16_t> words;       // occurrences
    std::vector<int32_t> confidences;  // mean of the phones, toward zero
    std::vector<uint16_t> kinds;       // the alignment, reading order
  };
  const Case cases[] = {
      {"correct",
       {{0, 0xFFFF, 0}, {17, 0, -8192}, {33, 1, -16384}, {29, 2, -1}, {6, 3, -2}, {0, 0xFFFF, 0}},
       {0, 1},
       {-12288, -1},
       {0, 0}},
      {"word left out", {{29, 2, -100}, {6, 3, -300}}, {1}, {-200}, {2, 0}},
      {"word repeated",
       {{17, 0, 0}, {33, 1, 0}, {17, 0, 0}, {33, 1, 0}, {29, 2, 0}, {6, 3, 0}},
       {0, 0, 1},
       {0, 0, 0},
       {0, 4, 0}},
      {"position breaks", {{17, 0, -5}, {17, 0, -6}, {33, 1, -7}}, {0, 0}, {-5, -6}, {0, 1}},
      {"pause inside a word", {{17, 0, -10}, {50, 0xFFFF, -99999}, {33, 1, -20}}, {0}, {-15}, {0, 2}},
      {"nothing", {{0, 0xFFFF, 0}}, {}, {}, {2, 2}},
  };
  Steps t;
  std::vector<uint8_t> grammar = YatGrmHand::Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YatSession session{};
    session.pInstance = t.handle;
    session.pGrammar = grammar.data();
    session.nGrammarBytes = static_cast<uint32_t>(grammar.size());
    std::vector<Scoring::YatAlignEntry> entries;
    uint16_t frame = 0;
    for (const Phone& p : c.phones) {
      entries.push_back({p.code, p.ref, frame, static_cast<uint16_t>(frame + 4), p.score});
      frame = static_cast<uint16_t>(frame + 4);
    }
    YatRecResult rec{};
    rec.entries = entries.data();
    rec.entryCount = static_cast<uint16_t>(entries.size());
    Scoring::YatWordDpResult words{};
    t.seen.clear();
    ASSERT_EQ(YatDPWord(&session, &rec, &words), qvORVU_OK);
    ASSERT_EQ(rec.wordCount, c.words.size());
    std::vector<size_t> notices;
    for (size_t k = 0; k < t.seen.size(); ++k) {
      ASSERT_EQ(t.seen[k].code, kYatNoticeWord);
      ASSERT_EQ(t.seen[k].arg, 1u);
      notices.push_back(k);
    }
    ASSERT_EQ(notices.size(), c.words.size());
    for (size_t w = 0; w < c.words.size(); ++w) {
      EXPECT_EQ(rec.words[w].word, c.words[w]);
      EXPECT_EQ(rec.words[w].confidence, c.confidences[w]);
      const std::vector<uint8_t>& b = t.seen[notices[w]].bytes;
      EXPECT_EQ(Get16(&b[0]), c.words[w]);
      EXPECT_EQ(static_cast<int32_t>(Get32(&b[10])), c.confidences[w]);
    }
    std::vector<uint16_t> kinds;
    for (uint16_t k = 0; k < words.count; ++k) kinds.push_back(words.entries[k].kind);
    EXPECT_EQ(kinds, c.kinds);
    // Give back what the call took; the entries are the test's.
    rec.entries = nullptr;
    YatRecResultRelease(YatCoreOf(t.handle), &rec);
    YatHeapFree(YatCoreOf(t.handle), words.entries);
  }
}

// ---- The candidate sets of the scoring section.

TEST(YatStepsResources, CandidateSetsAreValidatedAtLoad) {
  auto sets = [](uint16_t n) {
    std::vector<uint16_t> codes;
    for (uint16_t c = 0; c < n; ++c) codes.push_back(static_cast<uint16_t>(2 + c));
    Tools::ScoringCandidates s = Tools::AllAgainstAll(codes);
    s.kinds[1].assign(3, {});
    s.kinds[1][2] = {52, 0};
    s.kinds[2].assign(1, {});
    return s;
  };
  struct Case {
    const char* name;
    Tools::ScoringCandidates candidates;
    uint16_t kind;
    int32_t cut;  // bytes cut from the end of the section
    OrvuCode code;
  };
  Tools::ScoringCandidates high = sets(3);
  high.kinds[0][3] = {2, 53};
  Tools::ScoringCandidates top = sets(3);
  top.kinds[0][3] = {52, 51, 50, 0, 1};
  const Case cases[] = {
      {"30 per set", sets(30), 1, 0, qvORVU_OK},
      {"31 per set", sets(31), 1, 0, qvORVU_ERR_RESOURCE},
      {"code 52", top, 1, 0, qvORVU_OK},
      {"code 53", high, 1, 0, qvORVU_ERR_RESOURCE},
      {"kind 2", sets(5), 2, 0, qvORVU_OK},
      {"kind 3", sets(5), 3, 0, qvORVU_OK},
      {"kind 0", sets(5), 0, 0, qvORVU_ERR_ARGUMENT},
      {"kind 4", sets(5), 4, 0, qvORVU_ERR_ARGUMENT},
      {"last list cut short", sets(5), 2, 2, qvORVU_ERR_RESOURCE},
      {"other kind's list cut short", sets(5), 1, 2, qvORVU_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tools::AcousticModelDescription d;
    d.candidates = c.candidates;
    std::vector<uint8_t> section = Tools::WriteScoringSection(d);
    // Kind 2's list {52, 0} is the last one written: a cut takes its
    // second code.
    if (c.cut != 0) section.resize(section.size() - static_cast<size_t>(c.cut));
    YatHmmResRecord record{};
    record.section = section.data();
    record.sectionBytes = static_cast<uint32_t>(section.size());
    ASSERT_EQ(YatGetSubRes(&record, c.kind), c.code);
    if (c.code != qvORVU_OK) continue;
    // The selected records against the lists written, read back by hand.
    const auto& lists = c.candidates.kinds[c.kind - 1u];
    ASSERT_EQ(record.listCount, lists.size());
    for (size_t r = 0; r < lists.size(); ++r) {
      const uint8_t* p = record.list + 8 * r;
      ASSERT_EQ(Get16(p + 2), lists[r].size());
      const uint8_t* codes = record.commonTable + Get16(p + 4);
      for (size_t k = 0; k < lists[r].size(); ++k) EXPECT_EQ(Get16(codes + 2 * k), lists[r][k]);
    }
  }
}

TEST(YatStepsResources, SectionsWithoutCandidateTableAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> section;
  };
  std::vector<uint8_t> outside(24 + 28, 0);
  outside[20] = 24;
  outside[24 + 12] = 1;  // one record at 0xFF00, far outside
  outside[24 + 15] = 0xFF;
  std::vector<uint8_t> list(24 + 28 + 8, 0);
  list[20] = 24;
  list[24 + 12] = 1;
  list[24 + 14] = 28;
  list[24 + 28 + 2] = 1;   // one code
  list[24 + 28 + 4] = 40;  // 40 bytes behind the common table (at the end)
  list[24 + 26] = 36;
  const Case cases[] = {
      {"placeholder", std::vector<uint8_t>(24, 0)}, {"records outside", outside}, {"list outside", list}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YatHmmResRecord record{};
    record.section = const_cast<uint8_t*>(c.section.data());
    record.sectionBytes = static_cast<uint32_t>(c.section.size());
    EXPECT_EQ(YatGetSubRes(&record, 1), qvORVU_ERR_RESOURCE);
    EXPECT_EQ(record.list, nullptr);
  }
  YatHmmResRecord none{};
  EXPECT_EQ(YatGetSubRes(&none, 1), qvORVU_ERR_STATE);
}

// ---- The work layout, hand-worked for the hand grammar (2 words of 24
// bytes, 4 phones of 28).

TEST(YatStepsLayout, ScoreWorkLayoutHandWorked) {
  std::vector<uint8_t> grammar = YatGrmHand::Build();
  struct Case {
    uint32_t seconds;
    uint32_t base;
    uint32_t offsets[4];
    uint32_t bytes;
  };
  // s x 100 / 3 x 16 frames, (4 + 2) x 16 units, 2 x 160 words;
  // s x 7800 + those + 8096.
  const Case cases[] = {
      {30, 1000, {1000, 17000, 17096, 17416}, 234000 + 16000 + 96 + 320 + 8096},
      {1, 0, {0, 528, 624, 944}, 7800 + 528 + 96 + 320 + 8096},
      {0, 0, {0, 16000, 16096, 16416}, 234000 + 16000 + 96 + 320 + 8096},  // 0 counts as 30
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    OrvuParamBlock params{};
    params.maxSpeechSeconds = c.seconds;
    YatSession session{};
    session.pParams = &params;
    session.pGrammar = grammar.data();
    session.nGrammarBytes = static_cast<uint32_t>(grammar.size());
    uint32_t offsets[4] = {};
    EXPECT_EQ(YatScoreWorkLayout(&session, offsets, c.base), c.bytes);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(offsets[k], c.offsets[k]);
  }
}

TEST(YatStepsResults, UnitDetail) {
  const YatUnitRecord units[] = {
      {1, {0, 0, 2, 1}, 111},
      {3, {0, 0, 2, 0xFFFF}, 222},
      {2, {0, 1, kOrvuWholeUnit, kOrvuWholeUnit}, 333},
  };
  struct Case {
    uint16_t unit;
    OrvuCode code;
    int32_t score;
  };
  for (const Case c :
       {Case{0, qvORVU_OK, 0}, Case{1, qvORVU_OK, 222}, Case{2, qvORVU_OK, 333}, Case{3, qvORVU_ERR_ARGUMENT, 0}}) {
    SCOPED_TRACE(c.unit);
    YatUnitDetail out{};
    ASSERT_EQ(YatGetUnitDetail(units, 3, c.unit, &out), c.code);
    if (c.code != qvORVU_OK) continue;
    EXPECT_EQ(out.kind, units[c.unit].kind);
    EXPECT_EQ(out.position.phone, units[c.unit].place.phone);
    EXPECT_EQ(out.score, c.score);
  }
  YatUnitDetail out{};
  EXPECT_EQ(YatGetUnitDetail(nullptr, 3, 0, &out), qvORVU_ERR_STATE);
}

}  // namespace
}  // namespace Corvane::Evaluation::Testing
