// Tone-phone readings through the whole public API: the packages that the
// tone-phone generator estimated from the front-end's own features
// (tools/tonephone), a read text compiled over the kit dictionary, the
// session run by the test mode (the common steps) in 3200-byte blocks.
// Every phone of a reading is a steady tone complex of known duration, so
// its frames are known: a correct reading must align every phone within 2
// frames of them; a word left out, repeated or replaced must show in the
// word alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/EvalCoreInstance.h"
#include "evaluation/EvalTestHost.h"
#include "evaluation/OrvuApi.h"
#include "evaluation/TonePhonePackages.h"
#include "evaluation/YatSession.h"
#include "evaluation/YatTestMode.h"
#include "evaluation/core/ResourceReader.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/grammar/YatGrmValidate.h"
#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/tonephone/ToneFrontRun.h"
#include "tools/tonephone/ToneModelEstimator.h"
#include "tools/tonephone/TonePhoneLexicon.h"
#include "tools/tonephone/ToneSynth.h"

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::EvalTestHost;
using Corvane::Evaluation::Testing::MemPackage;
namespace Tools = Corvane::Tools;

namespace {

// Phone boundaries may lie this many frames from the tones' own.
constexpr int32_t kBoundaryFrames = 2;
// Steps after the end of audio before a session must have ended.
constexpr uint32_t kStepGuard = 20000;

using TonePhonePackages::AcousticPackage;
using TonePhonePackages::DictionaryPackage;

uint32_t Get16(const uint8_t* b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Get32(const uint8_t* b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct Outcome {
  OrvuCode result = 0;
  uint16_t state = 0;
  // Per reference phone record of the grammar: its phone code and word.
  std::vector<uint16_t> unitPhone;
  std::vector<uint16_t> unitWord;
  // The decoder's alignment and the scored entries (one per alignment
  // entry).
  std::vector<YatAlignEntry> align;
  std::vector<Scoring::YatAlignEntry> scored;
  std::vector<Scoring::YatWordDpEntry> words;
  // The session's frame store: the features it decoded.
  std::vector<int16_t> features;
};

// One instance, one reading: create, test mode, compile `text`, start,
// audio in 1600-sample blocks with steps until the front-end waits for
// more, end of audio, steps until the result.
void RunReading(const std::string& text, const Tools::ToneReading& reading, Outcome* out) {
  const std::vector<uint8_t>& acoustic = AcousticPackage();
  const std::vector<uint8_t>& dictionary = DictionaryPackage();
  ASSERT_FALSE(acoustic.empty());
  ASSERT_FALSE(dictionary.empty());
  EvalTestHost host;
  MemPackage acousticPackage{acoustic};
  MemPackage dictionaryPackage{dictionary};
  OrvuResource resources[2] = {acousticPackage.Resource(), dictionaryPackage.Resource()};
  OrvuInitBlock block = host.Block(true, false);
  block.pResources = resources;
  OrvuInstance* h = nullptr;
  ASSERT_EQ(OrvuCreate(&block, &h), qvORVU_OK);
  // Destroys the instance when an assertion leaves early.
  struct Guard {
    OrvuInstance*& h;
    ~Guard() {
      if (h != nullptr) OrvuDestroy(h);
    }
  } guard{h};
  h->modeTable = Testing::YatTestModeTable();

  ASSERT_EQ(OrvuGrmBegin(h), qvORVU_OK);
  ASSERT_EQ(OrvuGrmAppend(h, text.data(), static_cast<uint32_t>(text.size())), qvORVU_OK);
  const void* grammar = nullptr;
  uint32_t grammarBytes = 0;
  ASSERT_EQ(OrvuGrmEnd(h, &grammar, &grammarBytes), qvORVU_OK);
  const auto* g = static_cast<const uint8_t*>(grammar);
  YatGrmView view;
  ASSERT_EQ(YatGrmValidate(g, grammarBytes, YatGrmLimits{Tools::kToneModelCount}, &view), qvORVU_OK);
  // Phone records (28 bytes): u16 word index at +4, u32 modelled phone
  // code at +8; their area's offset is the u32 at 348 of the table part.
  const size_t phones = view.tableOffset + Get32(g, view.tableOffset + 348);
  for (uint32_t p = 0; p < view.phoneCount; ++p) {
    out->unitWord.push_back(static_cast<uint16_t>(Get16(g, phones + 28 * p + 4)));
    out->unitPhone.push_back(static_cast<uint16_t>(Get32(g, phones + 28 * p + 8)));
  }

  ASSERT_EQ(OrvuStart(h, nullptr, 0), qvORVU_OK);
  auto stepUntilHungry = [h]() {
    for (uint32_t guard = 0; guard < kStepGuard && h->nState != kOrvuStateResultReady; ++guard) {
      const OrvuCode code = OrvuRunStep(h);
      if (code == qvORVU_BUFFEREMPTY) return;
      ASSERT_EQ(code & 0x80000000u, 0u) << "step error " << std::hex << code;
    }
  };
  const std::vector<int16_t>& s = reading.samples;
  for (size_t at = 0; at < s.size() && h->nState != kOrvuStateResultReady; at += Tools::kToneBlockSamples) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(Tools::kToneBlockSamples, s.size() - at));
    OrvuCode code = OrvuAppendAudio(h, s.data() + at, count);
    if (code == qvORVU_BUFFERFULL) {
      stepUntilHungry();
      code = OrvuAppendAudio(h, s.data() + at, count);
    }
    ASSERT_EQ(code, qvORVU_OK);
    stepUntilHungry();
  }
  ASSERT_EQ(OrvuEndAudio(h), qvORVU_OK);
  for (uint32_t guard = 0; guard < kStepGuard && h->nState != kOrvuStateResultReady; ++guard) {
    const OrvuCode code = OrvuRunStep(h);
    ASSERT_EQ(code & 0x80000000u, code == qvORVU_REJECT ? 0x80000000u : 0u) << "step error " << std::hex << code;
  }
  out->state = h->nState;
  const YatSession* session = YatSessionOf(h);
  out->result = YatSessionResult(session);
  const Testing::YatTestModeData* data = Testing::YatTestModeDataOf(session);
  ASSERT_NE(data, nullptr);
  if (session->pFrameStore != nullptr)
    out->features.assign(session->pFrameStore,
                         session->pFrameStore + static_cast<size_t>(session->nFrameCount) * kYatFeatureDims);
  if (session->pAlign != nullptr) out->align.assign(session->pAlign, session->pAlign + session->nAlignCount);
  if (data->rec.entries != nullptr) out->scored.assign(data->rec.entries, data->rec.entries + data->rec.entryCount);
  if (data->words.entries != nullptr) out->words.assign(data->words.entries, data->words.entries + data->words.count);
  OrvuInstance* done = h;
  h = nullptr;
  ASSERT_EQ(OrvuDestroy(done), qvORVU_OK);
  EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
}

bool IsSpeech(uint16_t phone) { return phone != 0 && phone != 1 && phone != 50; }

// The speech entries of an alignment, in order.
std::vector<YatAlignEntry> SpeechEntries(const std::vector<YatAlignEntry>& align) {
  std::vector<YatAlignEntry> v;
  for (const YatAlignEntry& e : align)
    if (IsSpeech(e.phone)) v.push_back(e);
  return v;
}

std::string Show(const std::vector<Scoring::YatWordDpEntry>& words) {
  static const char* kinds[] = {"match", "sub", "del", "ins", "ins+"};
  std::string s;
  for (const Scoring::YatWordDpEntry& w : words)
    s += std::string(" ") + (w.kind <= 4 ? kinds[w.kind] : "?") + "(" + std::to_string(w.word) + ")";
  return s;
}

// The lowest replacement score of the phones of reference word `word`
// among the scored entries, and whether it has any.
bool LowestOfWord(const Outcome& o, uint16_t word, int32_t* lowest) {
  bool any = false;
  for (const Scoring::YatAlignEntry& e : o.scored) {
    if (!IsSpeech(e.phone) || e.refIndex >= o.unitWord.size() || o.unitWord[e.refIndex] != word) continue;
    *lowest = any ? std::min(*lowest, e.score) : e.score;
    any = true;
  }
  return any;
}

std::string ReferenceText() { return Tools::ToneText(Tools::kToneReferenceWords); }

// The generated model set as the engine loads it, against the fixture's
// rules computed here from the scorer's definition: one Gaussian per
// state, every sigma (128 x 2^(s + 8) / invStd) at least 1 unit, every
// constant at most 0 (a state then never scores above 0: its score is
// (constant - sum of squares) / 4), every state mean inside one sigma of
// the background (model 2) in every dimension, and no state more than 80
// nats a frame above the background at its own mean, where it scores
// constant / 4 and the background (constant_b - sum v_d^2) / 4 with
// v_d = (mean_d - mean_b,d) invStd_b,d / 2^(s + 8).
TEST(ToneFixture, ModelSetKeepsTheFixtureRules) {
  Testing::EvalCoreInstance inst;
  MemPackage package{AcousticPackage()};
  const OrvuResource resource = package.Resource();
  uint32_t size = 0;
  ASSERT_EQ(qvReadResource(inst.core(), &resource, &Tools::kModelSetGuid, nullptr, &size), qvORVU_OK);
  std::vector<uint8_t> section(size);
  void* data = section.data();
  ASSERT_EQ(qvReadResource(inst.core(), &resource, &Tools::kModelSetGuid, &data, &size), qvORVU_OK);
  YatModelSet* set = nullptr;
  ASSERT_EQ(YatModelSetLoad(inst.core(), section.data(), size, &set), qvORVU_OK);
  ASSERT_EQ(set->modelCount, Tools::kToneModelCount);
  const double unit = std::ldexp(128.0, set->scoreShift + 8);
  const YatHmmModel& backgroundModel = set->models[Tools::kToneBackgroundModel];
  ASSERT_EQ(backgroundModel.stateCount, 1);
  const YatMixture& b = set->mixtures[set->states[backgroundModel.state[0]].firstMixture];
  double worstGain = -INFINITY;
  for (uint32_t s = 0; s < set->stateCount; ++s) {
    SCOPED_TRACE("state " + std::to_string(s));
    ASSERT_EQ(set->states[s].mixtureCount, 1);
    const YatMixture& m = set->mixtures[set->states[s].firstMixture];
    EXPECT_LE(m.constant, 0);
    double squares = 0.0;
    for (uint32_t d = 0; d < kYatFeatureDims; ++d) {
      ASSERT_GT(m.invStd[d], 0);
      EXPECT_GE(unit / m.invStd[d], 1.0) << d;
      const double offset = static_cast<double>(m.mean[d]) - b.mean[d];
      EXPECT_LE(std::fabs(offset), unit / b.invStd[d]) << d;
      const double v = offset * b.invStd[d] / unit;
      squares += v * v;
    }
    if (s == backgroundModel.state[0]) continue;
    worstGain = std::max(worstGain, (m.constant / 4.0 - (b.constant - squares) / 4.0) / 8192.0);
  }
  EXPECT_LE(worstGain, 80.0);
  YatModelSetFree(inst.core(), set);
}

// The session decodes exactly the features that the generator made its
// model of (its front-end run is the session's), and the grammar holds
// the dictionary's phones.
TEST(ToneReading, SessionSeesTheGeneratorsFeaturesAndPhones) {
  const Tools::ToneReading reading = Tools::SynthesizeReading(Tools::kToneReferenceWords, Tools::ToneReadingStyle(0));
  Outcome o;
  RunReading(ReferenceText(), reading, &o);
  ASSERT_EQ(o.result, qvORVU_OK);

  Testing::EvalCoreInstance inst;
  MemPackage package{AcousticPackage()};
  const OrvuResource resource = package.Resource();
  uint32_t size = kYatFrontConfigBytes;
  std::vector<uint8_t> config(size);
  void* data = config.data();
  ASSERT_EQ(qvReadResource(inst.core(), &resource, &Tools::kModelSetGuid, &data, &size), qvORVU_OK);
  Tools::ToneFrontResult front;
  std::string error;
  ASSERT_TRUE(Tools::RunToneFront(config, reading.samples, &front, &error)) << error;
  ASSERT_GT(front.frameCount, 100u);
  EXPECT_TRUE(o.features == front.features)
      << "session frames " << o.features.size() / kYatFeatureDims << ", generator frames " << front.frameCount;

  std::vector<uint16_t> want, wantWord;
  for (size_t w = 0; w < Tools::kToneReferenceWords.size(); ++w)
    for (uint32_t p : Tools::ToneWords()[Tools::kToneReferenceWords[w]].phones) {
      want.push_back(Tools::TonePhoneCode(p));
      wantWord.push_back(static_cast<uint16_t>(w));
    }
  EXPECT_EQ(o.unitPhone, want);
  EXPECT_EQ(o.unitWord, wantWord);
}

// Correct readings at every level and both silences: each phone of the
// text aligned, in order, with its code and its record, both boundaries
// within 2 frames; every word matched.
TEST(ToneReading, CorrectReadingAlignsEveryPhone) {
  for (uint32_t style = 0; style < 6; ++style) {
    SCOPED_TRACE("style " + std::to_string(style));
    const Tools::ToneReading reading =
        Tools::SynthesizeReading(Tools::kToneReferenceWords, Tools::ToneReadingStyle(100 + style));
    Outcome o;
    RunReading(ReferenceText(), reading, &o);
    ASSERT_EQ(o.state, kOrvuStateResultReady);
    ASSERT_EQ(o.result, qvORVU_OK);
    const std::vector<YatAlignEntry> speech = SpeechEntries(o.align);
    std::vector<Tools::ToneSegment> truth;
    for (const Tools::ToneSegment& t : reading.segments)
      if (t.phone >= 0) truth.push_back(t);
    ASSERT_EQ(speech.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
      SCOPED_TRACE("phone " + std::to_string(i));
      EXPECT_EQ(speech[i].phone, Tools::TonePhoneCode(static_cast<uint32_t>(truth[i].phone)));
      EXPECT_EQ(speech[i].unit, i);
      const int32_t start = static_cast<int32_t>(Tools::ToneFrameOfSample(truth[i].startSample));
      const int32_t end = static_cast<int32_t>(Tools::ToneFrameOfSample(truth[i].endSample));
      EXPECT_LE(std::abs(static_cast<int32_t>(speech[i].start) - start), kBoundaryFrames);
      EXPECT_LE(std::abs(static_cast<int32_t>(speech[i].end) - end), kBoundaryFrames);
    }
    std::vector<Scoring::YatWordDpEntry> matches;
    for (uint16_t w = 0; w < Tools::kToneReferenceWords.size(); ++w)
      matches.push_back(Scoring::YatWordDpEntry{Scoring::kYatDpMatch, w, 0});
    ASSERT_EQ(o.words.size(), matches.size()) << Show(o.words);
    for (size_t i = 0; i < matches.size(); ++i) {
      EXPECT_EQ(o.words[i].kind, matches[i].kind) << Show(o.words);
      EXPECT_EQ(o.words[i].word, matches[i].word) << Show(o.words);
    }
  }
}

// Readings that differ from the text by one word.
TEST(ToneReading, MisreadWordsShowInTheWordAlignment) {
  // The lowest phone score of the correct reading, the bar a replaced word
  // that is still matched must fall below.
  Outcome correct;
  RunReading(ReferenceText(), Tools::SynthesizeReading(Tools::kToneReferenceWords, Tools::ToneReadingStyle(200)),
             &correct);
  ASSERT_EQ(correct.result, qvORVU_OK);
  int32_t correctLowest = 0;
  bool anyScored = false;
  for (const Scoring::YatAlignEntry& e : correct.scored) {
    if (!IsSpeech(e.phone)) continue;
    correctLowest = anyScored ? std::min(correctLowest, e.score) : e.score;
    anyScored = true;
  }
  ASSERT_TRUE(anyScored);

  enum class Change { kLeftOut, kRepeated, kReplaced };
  struct Case {
    const char* what;
    Change change;
    uint16_t index;        // the reference word changed
    uint32_t replacement;  // the word read instead (kReplaced)
  };
  const Case cases[] = {
      {"first word left out", Change::kLeftOut, 0, 0},
      {"second word left out", Change::kLeftOut, 1, 0},
      {"last word left out", Change::kLeftOut, 4, 0},
      {"first word repeated", Change::kRepeated, 0, 0},
      {"third word repeated", Change::kRepeated, 2, 0},
      {"last word repeated", Change::kRepeated, 4, 0},
      // Words of the three phones that the text does not use.
      {"third word replaced by ngoy", Change::kReplaced, 2, 10},
      {"fourth word replaced by yang", Change::kReplaced, 3, 11},
  };
  uint32_t style = 201;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> read = Tools::kToneReferenceWords;
    switch (c.change) {
      case Change::kLeftOut:
        read.erase(read.begin() + c.index);
        break;
      case Change::kRepeated:
        read.insert(read.begin() + c.index, read[c.index]);
        break;
      case Change::kReplaced:
        read[c.index] = c.replacement;
        break;
    }
    Outcome o;
    RunReading(ReferenceText(), Tools::SynthesizeReading(read, Tools::ToneReadingStyle(style++)), &o);
    ASSERT_EQ(o.state, kOrvuStateResultReady);
    ASSERT_NE(o.result, qvORVU_ERR_STATE);
    if (o.result == qvORVU_REJECT) {
      ADD_FAILURE() << "the reading was rejected";
      continue;
    }
    // What was read, word by word: the other words matched, the changed
    // one deleted, inserted after itself, or (replaced) deleted or matched
    // with a phone scoring below every phone of the correct reading.
    // Insertions of either kind count as one.
    auto kindOf = [](uint16_t kind) {
      return kind == Scoring::kYatDpConfidentInsertion ? uint16_t{Scoring::kYatDpInsertion} : kind;
    };
    std::vector<std::pair<uint16_t, uint16_t>> want;
    for (uint16_t w = 0; w < Tools::kToneReferenceWords.size(); ++w) {
      if (w != c.index || c.change == Change::kRepeated) want.push_back({Scoring::kYatDpMatch, w});
      if (w != c.index) continue;
      if (c.change == Change::kRepeated) want.push_back({Scoring::kYatDpInsertion, w});
      if (c.change != Change::kRepeated) want.push_back({Scoring::kYatDpDeletion, w});
    }
    std::vector<std::pair<uint16_t, uint16_t>> got;
    for (const Scoring::YatWordDpEntry& e : o.words) got.push_back({kindOf(e.kind), e.word});
    if (c.change == Change::kReplaced && got.size() == want.size() &&
        got[c.index] == std::make_pair(uint16_t{Scoring::kYatDpMatch}, c.index)) {
      int32_t lowest = 0;
      ASSERT_TRUE(LowestOfWord(o, c.index, &lowest));
      EXPECT_LT(lowest, correctLowest);
      want[c.index] = got[c.index];
    }
    EXPECT_EQ(got, want) << Show(o.words);
  }
}

}  // namespace
