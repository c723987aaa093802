// Read-sentence evaluations (mode 1, the built-in mode table) through the
// public API, over the tone-phone fixture's packages (tools/tonephone: the
// model set estimated from the front-end's own features of tone readings,
// the scoring section of the acoustic-package generator, the kit
// dictionary of the fixture words). Every phone is a steady tone complex
// of its own partials, so a frame of a wrong phone costs far more than the
// decoder's 50-nat skip, and what a reading changed is known exactly.
//
// Every reading runs on a fresh instance (and once more in a second
// session of the same instance, which must give the same bits); each
// session sends one result notice (260, mode 1) pointing at the score the
// host then reads. Orders are strict: a tie counts as a failure.
//   - the correct reading scores nOralScore and nCorrectScore strictly
//     above every reading with one error (a word replaced, left out,
//     repeated), and those strictly above another sentence read instead;
//   - nRateDtwScore, the correct-word ratio in Q13, is 8192 for the
//     correct and a repeated reading and ((n - 1) << 13) / n with one of
//     the n reference words left out;
//   - nPitchDtwScore of the correct reading is 1467: its phones score about
//     0 and the average replacement score is clamped at -1467 (Q13);
//   - the detection entries name the change, in the one word entry of the
//     result: {word, w, type 1} for a word left out or replaced, a type-2
//     (insertion) entry at the repeated word or the one before it; the
//     correct reading has no entry at all;
//   - a silent reading (response time-out 200000 ms, so the time-out never
//     ends it) is rejected: 0x8000000F and seven zero scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "evaluation/EvalTestHost.h"
#include "evaluation/OrvuApi.h"
#include "evaluation/TonePhonePackages.h"
#include "evaluation/YatSession.h"
#include "tools/tonephone/ToneFrontRun.h"
#include "tools/tonephone/ToneModelEstimator.h"
#include "tools/tonephone/TonePhoneLexicon.h"
#include "tools/tonephone/ToneSynth.h"

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::EvalTestHost;
using Corvane::Evaluation::Testing::MemPackage;
namespace Tools = Corvane::Tools;

namespace {

// Steps after the end of audio before a session must have ended.
constexpr uint32_t kStepGuard = 20000;
// Error types of the word entries of a detection.
constexpr uint16_t kWordMissedOrMisread = 1;
constexpr uint16_t kWordsInsertedAfter = 2;

using TonePhonePackages::AcousticPackage;
using TonePhonePackages::DictionaryPackage;

struct WordEntry {
  uint16_t type;
  uint16_t word;
  bool operator==(const WordEntry& o) const { return type == o.type && word == o.word; }
};

// The result notices of the running session: code 260, its argument (the
// mode) and the 14 score bytes it points at.
constexpr uint32_t kResultNotice = 260;
struct ResultNotice {
  uint32_t mode;
  OrvuScore score;
};
std::vector<ResultNotice>* gResultNotices = nullptr;

int32_t RecordNotify(void*, void*, uint32_t code, uint32_t argument, void* data) {
  if (code == kResultNotice && gResultNotices != nullptr) {
    ResultNotice n{argument, {}};
    if (data != nullptr) std::memcpy(&n.score, data, sizeof n.score);
    gResultNotices->push_back(n);
  }
  return 0;
}

// What the host gets from one session.
struct Result {
  OrvuCode code = 0;
  OrvuScore score{};
  // Every detail of the result: kind, its four places, score word.
  std::vector<YatUnitDetail> details;

  std::vector<WordEntry> WordEntries() const {
    std::vector<WordEntry> v;
    for (const YatUnitDetail& d : details)
      if (d.kind == kWordMissedOrMisread || d.kind == kWordsInsertedAfter) v.push_back({d.kind, d.position.sentence});
    return v;
  }
  bool SameBits(const Result& o) const {
    if (code != o.code || std::memcmp(&score, &o.score, sizeof score) != 0 || details.size() != o.details.size())
      return false;
    for (size_t i = 0; i < details.size(); ++i) {
      const YatUnitDetail& a = details[i];
      const YatUnitDetail& b = o.details[i];
      if (a.kind != b.kind || std::memcmp(&a.position, &b.position, sizeof a.position) != 0 || a.score != b.score)
        return false;
    }
    return true;
  }
};

std::string Show(const Result& r) {
  const OrvuScore& s = r.score;
  std::string t = "code " + std::to_string(r.code) + " scores " + std::to_string(s.nOralScore) + "/" +
                  std::to_string(s.nCorrectScore) + "/" + std::to_string(s.nFluencyScore) + "/" +
                  std::to_string(s.nRateScore) + "/" + std::to_string(s.nRhythmDtwScore) + "/" +
                  std::to_string(s.nPitchDtwScore) + "/" + std::to_string(s.nRateDtwScore) + " entries";
  for (const YatUnitDetail& d : r.details)
    t += " {" + std::to_string(d.kind) + " " + std::to_string(d.position.sentence) + " " +
         std::to_string(d.position.phone) + "}";
  return t;
}

// One session on a started instance: audio in the fixture's blocks with
// steps until the front-end waits for more, the end of audio, steps until
// the result, then the total score and every result detail.
void RunSession(OrvuInstance* h, const std::vector<int16_t>& s, Result* out) {
  std::vector<ResultNotice> notices;
  gResultNotices = &notices;
  struct Unhook {
    ~Unhook() { gResultNotices = nullptr; }
  } unhook;
  auto stepUntilHungry = [h]() {
    for (uint32_t guard = 0; guard < kStepGuard && h->nState != kOrvuStateResultReady; ++guard) {
      const OrvuCode code = OrvuRunStep(h);
      if (code == qvORVU_BUFFEREMPTY) return;
      ASSERT_EQ(code & 0x80000000u, 0u) << "step error " << std::hex << code;
    }
  };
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
  if (h->nState != kOrvuStateResultReady) {
    ASSERT_EQ(OrvuEndAudio(h), qvORVU_OK);
  }
  for (uint32_t guard = 0; guard < kStepGuard && h->nState != kOrvuStateResultReady; ++guard) {
    const OrvuCode code = OrvuRunStep(h);
    ASSERT_EQ(code & 0x80000000u, code == qvORVU_REJECT ? 0x80000000u : 0u) << "step error " << std::hex << code;
  }
  ASSERT_EQ(h->nState, kOrvuStateResultReady);
  const OrvuUnitIndex whole = {kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
  std::memset(&out->score, 0xA5, sizeof out->score);
  out->code = OrvuGetAllScore(h, &whole, &out->score);
  // One result notice, from mode 1, pointing at the score the host reads.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].mode, kYatModeReadSentence);
  EXPECT_EQ(std::memcmp(&notices[0].score, &out->score, sizeof out->score), 0);
  YatSession* session = YatSessionOf(h);
  ASSERT_NE(session->slots.pfnResultCount, nullptr);
  ASSERT_NE(session->slots.pfnResultDetail, nullptr);
  uint16_t count = 0;
  ASSERT_EQ(session->slots.pfnResultCount(session, &whole, &count), qvORVU_OK);
  for (uint16_t i = 0; i < count; ++i) {
    YatUnitDetail d{};
    ASSERT_EQ(session->slots.pfnResultDetail(session, &whole, i, &d), qvORVU_OK) << i;
    out->details.push_back(d);
  }
  YatUnitDetail past{};
  EXPECT_EQ(session->slots.pfnResultDetail(session, &whole, count, &past), qvORVU_ERR_ARGUMENT);
}

// A fresh instance: create, compile the reference text, start, one
// session of `samples`; then a second session on the kept grammar, which
// must give the same bits. Destroy leaves nothing outstanding.
void RunReading(const std::vector<int16_t>& samples, uint32_t responseTimeoutMs, Result* out) {
  ASSERT_FALSE(AcousticPackage().empty());
  ASSERT_FALSE(DictionaryPackage().empty());
  EvalTestHost host;
  MemPackage acousticPackage{AcousticPackage()};
  MemPackage dictionaryPackage{DictionaryPackage()};
  OrvuResource resources[2] = {acousticPackage.Resource(), dictionaryPackage.Resource()};
  OrvuInitBlock block = host.Block(true, false);
  block.pResources = resources;
  block.pfnNotify = &RecordNotify;
  OrvuInstance* h = nullptr;
  ASSERT_EQ(OrvuCreate(&block, &h), qvORVU_OK);
  struct Guard {
    OrvuInstance*& h;
    ~Guard() {
      if (h != nullptr) OrvuDestroy(h);
    }
  } guard{h};
  if (responseTimeoutMs != 0) {
    ASSERT_EQ(OrvuSetParam(h, ORVU_PARAM_RESPONSETIMEOUT, responseTimeoutMs), qvORVU_OK);
  }
  const std::string text = Tools::ToneText(Tools::kToneReferenceWords);
  ASSERT_EQ(OrvuGrmBegin(h), qvORVU_OK);
  ASSERT_EQ(OrvuGrmAppend(h, text.data(), static_cast<uint32_t>(text.size())), qvORVU_OK);
  const void* grammar = nullptr;
  uint32_t grammarBytes = 0;
  ASSERT_EQ(OrvuGrmEnd(h, &grammar, &grammarBytes), qvORVU_OK);
  ASSERT_EQ(h->nMode, kYatModeReadSentence);

  ASSERT_EQ(OrvuStart(h, nullptr, 0), qvORVU_OK);
  RunSession(h, samples, out);
  ASSERT_EQ(OrvuStart(h, nullptr, 0), qvORVU_OK);
  Result again;
  RunSession(h, samples, &again);
  EXPECT_TRUE(out->SameBits(again)) << Show(*out) << "\nsecond session: " << Show(again);

  OrvuInstance* done = h;
  h = nullptr;
  ASSERT_EQ(OrvuDestroy(done), qvORVU_OK);
  EXPECT_EQ(host.memory().OutstandingBlocks(), 0);
}

enum class Change { kNone, kLeftOut, kRepeated, kReplaced, kOtherSentence };

struct Reading {
  const char* what;
  Change change;
  uint16_t index;        // the reference word changed
  uint32_t replacement;  // the word read instead (kReplaced)
};

std::vector<uint32_t> WordsRead(const Reading& r) {
  std::vector<uint32_t> read = Tools::kToneReferenceWords;
  switch (r.change) {
    case Change::kNone:
      break;
    case Change::kLeftOut:
      read.erase(read.begin() + r.index);
      break;
    case Change::kRepeated:
      read.insert(read.begin() + r.index, read[r.index]);
      break;
    case Change::kReplaced:
      read[r.index] = r.replacement;
      break;
    case Change::kOtherSentence:
      // Words of the fixture that the text does not hold, the last two of
      // phones it never uses.
      read = {7, 10, 5, 11, 9};
      break;
  }
  return read;
}

Result Evaluate(const Reading& r, uint32_t style) {
  Result result;
  const Tools::ToneReading sound = Tools::SynthesizeReading(WordsRead(r), Tools::ToneReadingStyle(style));
  RunReading(sound.samples, 0, &result);
  // A fresh instance gives the same bits.
  Result fresh;
  RunReading(sound.samples, 0, &fresh);
  EXPECT_TRUE(result.SameBits(fresh)) << Show(result) << "\nfresh instance: " << Show(fresh);
  return result;
}

TEST(ReadSentence, ScoresOrderReadingsByTheirErrors) {
  const uint16_t n = static_cast<uint16_t>(Tools::kToneReferenceWords.size());
  const uint16_t leftOutRatio = static_cast<uint16_t>(((n - 1) << 13) / n);
  for (uint32_t style = 0; style < 3; ++style) {
    SCOPED_TRACE("style " + std::to_string(style));
    const Result correct = Evaluate({"correct", Change::kNone, 0, 0}, 300 + style);
    SCOPED_TRACE("correct: " + Show(correct));
    ASSERT_EQ(correct.code, qvORVU_OK);
    EXPECT_EQ(correct.score.nPitchDtwScore, 1467);
    EXPECT_EQ(correct.score.nRateDtwScore, 8192);
    EXPECT_EQ(correct.score.nRhythmDtwScore, 0);
    EXPECT_TRUE(correct.details.empty());

    const Result other = Evaluate({"another sentence", Change::kOtherSentence, 0, 0}, 310 + style);
    SCOPED_TRACE("another sentence: " + Show(other));

    const Reading errors[] = {
        {"first word left out", Change::kLeftOut, 0, 0},
        {"third word left out", Change::kLeftOut, 2, 0},
        {"last word left out", Change::kLeftOut, 4, 0},
        {"first word repeated", Change::kRepeated, 0, 0},
        {"third word repeated", Change::kRepeated, 2, 0},
        {"last word repeated", Change::kRepeated, 4, 0},
        // Words of the three phones that the text does not use.
        {"second word replaced by ngoy", Change::kReplaced, 1, 10},
        {"fourth word replaced by yang", Change::kReplaced, 3, 11},
    };
    uint32_t at = 320 + 10 * style;
    for (const Reading& r : errors) {
      SCOPED_TRACE(r.what);
      const Result e = Evaluate(r, at++);
      SCOPED_TRACE(Show(e));
      ASSERT_NE(e.code, qvORVU_ERR_STATE);
      EXPECT_GT(correct.score.nOralScore, e.score.nOralScore);
      EXPECT_GT(correct.score.nCorrectScore, e.score.nCorrectScore);
      EXPECT_GT(e.score.nOralScore, other.score.nOralScore);
      EXPECT_GT(e.score.nCorrectScore, other.score.nCorrectScore);
      // The one word entry names the change (a failed phone of another
      // word would add a type-1 entry of that word).
      const std::vector<WordEntry> words = e.WordEntries();
      switch (r.change) {
        case Change::kLeftOut:
          EXPECT_EQ(e.score.nRateDtwScore, leftOutRatio);
          EXPECT_EQ(words, (std::vector<WordEntry>{{kWordMissedOrMisread, r.index}}));
          break;
        case Change::kReplaced:
          EXPECT_EQ(words, (std::vector<WordEntry>{{kWordMissedOrMisread, r.index}}));
          break;
        case Change::kRepeated: {
          EXPECT_EQ(e.score.nRateDtwScore, 8192);
          // Inserted after the repeated word, or after the one before it
          // (0xFFFF: before the first word) when the second reading is
          // the one matched.
          const uint16_t before = r.index == 0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(r.index - 1);
          const bool named = words == std::vector<WordEntry>{{kWordsInsertedAfter, r.index}} ||
                             words == std::vector<WordEntry>{{kWordsInsertedAfter, before}};
          EXPECT_TRUE(named);
          break;
        }
        default:
          break;
      }
    }
  }
}

// Silence only (noise or dither of zeros), with a response time-out that
// never ends the session before the audio does: the forced alignment has
// no speech to align and the utterance is rejected with the zero score.
TEST(ReadSentence, SilentReadingIsRejectedWithZeroScores) {
  for (const double noise : {0.0, Tools::kToneSilenceNoise}) {
    SCOPED_TRACE("silence noise " + std::to_string(noise));
    Tools::ToneStyle quiet = Tools::ToneReadingStyle(400);
    quiet.silenceNoise = noise;
    quiet.leadFrames = 150;
    quiet.tailFrames = 150;
    const Tools::ToneReading sound = Tools::SynthesizeReading({}, quiet);
    Result r;
    RunReading(sound.samples, 200000, &r);
    SCOPED_TRACE(Show(r));
    EXPECT_EQ(r.code, qvORVU_REJECT);
    const OrvuScore zero{};
    EXPECT_EQ(std::memcmp(&r.score, &zero, sizeof zero), 0);
  }
}

}  // namespace
