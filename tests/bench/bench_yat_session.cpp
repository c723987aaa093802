// An evaluation session end to end, and the replacement scores alone.
//   BM_YatTestModeReading: the test mode (the common session steps) through
//     the ORVU API on a tone-phone reading of 29.5 s, just under the 30 s
//     speech limit (parameter word 2 left at its default, so the limit at
//     frame 2999 is never reached): 3200-byte blocks as the sound worker
//     gives them, steps until the front-end waits for audio, the end of
//     audio, steps until the result, from the first block to the word
//     alignment. The instance, the grammar compile and OrvuStart lie
//     outside the measured time (the start is counted apart as
//     start_ms). The reading is the tone-phone fixture's (the packages
//     that avu_tonephone_gen estimates at build time): as many words as
//     one 256-byte text holds (56), cycling through the twelve fixture
//     words in sentences of twelve (the append refuses a single sentence
//     of more than 44 of them with 0x80000003), a pause of equal silence
//     between words (below the 50 frames of silence that end speech at
//     the default 1000 ms wait), 30 frames before and 40 after.
//   BM_YatReplacerScore/C/L: YatGetReplacerScore per phone with C = 10 or
//     30 candidates over the planted model, phones of L frames (0: every
//     length 3-20 in turn). Frames are drawn from the states of each
//     phone's own model; the candidate sets hold the phone's own code and
//     C - 1 other speech codes, all with a model (models of 1-3 states and
//     1-3 mixtures).
// Goal: the whole at least 20 x real time on one core.
// Counters: x_realtime (seconds of audio per second of CPU), the frames,
// phones and words of the reading, its phones aligned within 2 frames of
// the tones and its words matched (the run is checked to mean something),
// us_per_phone and us_per_frame of the replacement scores, and (30
// candidates, mixed lengths) extra_ms_per_reading: the time of scoring each
// phone of the reading once more with 30 candidates, to add to the
// reading's own for the whole.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "BenchCpuClock.h"
#include "evaluation/EvalTestHost.h"
#include "evaluation/OrvuApi.h"
#include "evaluation/TonePhonePackages.h"
#include "evaluation/YatSession.h"
#include "evaluation/YatTestMode.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/scoring/YatReplacer.h"
#include "tools/acoustic/AcousticPackageWriter.h"
#include "tools/acoustic/PlantedFrameSampler.h"
#include "tools/acoustic/PlantedModel.h"
#include "tools/tonephone/ToneModelEstimator.h"
#include "tools/tonephone/TonePhoneLexicon.h"
#include "tools/tonephone/ToneSynth.h"

namespace {

using namespace Corvane::Evaluation;
using Corvane::Evaluation::Testing::EvalTestHost;
using Corvane::Evaluation::Testing::MemPackage;
namespace Tools = Corvane::Tools;

// 29.5 s: 2950 frames of 160 samples.
constexpr uint32_t kReadingFrames = 2950;
constexpr uint32_t kLeadFrames = 30;
constexpr uint32_t kTailFrames = 40;
// Pauses between words stay below the 50 frames of silence that end
// speech.
constexpr uint32_t kMaxPauseFrames = 40;
// The text is one append of at most 256 bytes; the word budget is 64.
constexpr size_t kMaxTextBytes = 256;
constexpr size_t kMaxWords = 64;
// Sentences of one round of the twelve fixture words.
constexpr size_t kSentenceWords = 12;
constexpr uint32_t kBlockSamples = 1600;  // 3200 bytes
constexpr uint32_t kStepGuard = 200000;
constexpr int32_t kBoundaryFrames = 2;

bool IsSpeech(uint16_t phone) { return phone != 0 && phone != 1 && phone != 50; }

// ---- The reading.

struct Reading {
  std::vector<uint32_t> words;
  std::string text;
  std::vector<int16_t> samples;
  // The tones, in order.
  std::vector<Tools::ToneSegment> phones;
  uint32_t pauseFrames = 0;
};

// The text of the words: sentences of kSentenceWords words.
std::string TextOf(const std::vector<uint32_t>& words) {
  std::string text;
  for (size_t at = 0; at < words.size(); at += kSentenceWords) {
    const size_t end = std::min(words.size(), at + kSentenceWords);
    if (!text.empty()) text += ' ';
    text += Tools::ToneText(std::vector<uint32_t>(words.begin() + at, words.begin() + end));
  }
  return text;
}

// The words cycle through the fixture's twelve while the text fits; each
// word is sounded on its own with the pause as its tail, the durations
// running on from word to word as in one reading.
Reading MakeReading() {
  Reading r;
  const uint32_t wordCount = static_cast<uint32_t>(Tools::ToneWords().size());
  for (uint32_t i = 0; r.words.size() < kMaxWords; ++i) {
    std::vector<uint32_t> longer = r.words;
    longer.push_back(i % wordCount);
    if (TextOf(longer).size() > kMaxTextBytes) break;
    r.words = longer;
  }
  r.text = TextOf(r.words);
  // Style 4 of the fixture: level 7000, noise of 30 as silence.
  const Tools::ToneStyle base = Tools::ToneReadingStyle(4);
  uint32_t toneFrames = 0, phoneCount = 0;
  for (uint32_t w : r.words)
    for (size_t p = 0; p < Tools::ToneWords()[w].phones.size(); ++p)
      toneFrames += Tools::kToneDurations[(base.durationSeed + 3 * phoneCount++) % 7];
  // The frames left for silence go into equal pauses; what the cap or the
  // division leaves lengthens the tail.
  const uint32_t gaps = static_cast<uint32_t>(r.words.size()) - 1;
  const uint32_t fixed = kLeadFrames + kTailFrames + toneFrames;
  const uint32_t rest = kReadingFrames > fixed ? kReadingFrames - fixed : 0;
  r.pauseFrames = std::min(kMaxPauseFrames, gaps == 0 ? 0 : rest / gaps);
  const uint32_t extraTail = rest - r.pauseFrames * gaps;

  uint32_t n = 0;
  for (size_t i = 0; i < r.words.size(); ++i) {
    Tools::ToneStyle s = base;
    s.leadFrames = i == 0 ? kLeadFrames : 0;
    s.tailFrames = i + 1 == r.words.size() ? kTailFrames + extraTail : r.pauseFrames;
    s.durationSeed = (base.durationSeed + 3 * n) % 7;
    s.noiseSeed = base.noiseSeed + i;
    const Tools::ToneReading part = Tools::SynthesizeReading({r.words[i]}, s);
    const uint32_t offset = static_cast<uint32_t>(r.samples.size());
    for (Tools::ToneSegment t : part.segments) {
      if (t.phone < 0) continue;
      t.startSample += offset;
      t.endSample += offset;
      t.word = static_cast<int32_t>(i);
      r.phones.push_back(t);
      ++n;
    }
    r.samples.insert(r.samples.end(), part.samples.begin(), part.samples.end());
  }
  return r;
}

struct SessionFixture {
  std::string error;
  Reading reading;
  EvalTestHost host;
  MemPackage acoustic;
  MemPackage dictionary;
  OrvuResource resources[2]{};
  OrvuInstance* h = nullptr;

  ~SessionFixture() {
    if (h != nullptr) OrvuDestroy(h);
  }
};

SessionFixture& SharedSession() {
  static SessionFixture x;
  static bool made = false;
  if (made) return x;
  made = true;
  x.acoustic.bytes = TonePhonePackages::AcousticPackage();
  x.dictionary.bytes = TonePhonePackages::DictionaryPackage();
  if (x.acoustic.bytes.empty() || x.dictionary.bytes.empty()) {
    x.error = "the tone-phone packages are missing (build avu_tonephone_fixture)";
    return x;
  }
  x.reading = MakeReading();
  x.resources[0] = x.acoustic.Resource();
  x.resources[1] = x.dictionary.Resource();
  OrvuInitBlock block = x.host.Block(true, false);
  block.pResources = x.resources;
  if (OrvuCreate(&block, &x.h) != qvORVU_OK || x.h == nullptr) {
    x.error = "OrvuCreate failed";
    x.h = nullptr;
    return x;
  }
  x.h->modeTable = Testing::YatTestModeTable();
  const void* grammar = nullptr;
  uint32_t grammarBytes = 0;
  const char* step = "begin";
  OrvuCode code = OrvuGrmBegin(x.h);
  if (code == qvORVU_OK) {
    step = "append";
    code = OrvuGrmAppend(x.h, x.reading.text.data(), static_cast<uint32_t>(x.reading.text.size()));
  }
  if (code == qvORVU_OK) {
    step = "end";
    code = OrvuGrmEnd(x.h, &grammar, &grammarBytes);
  }
  if (code != qvORVU_OK)
    x.error = std::string("the text did not compile (grammar ") + step + ": " + std::to_string(code) +
              "): " + x.reading.text;
  return x;
}

// The host loop of one session from the first block to the result; the
// final code of the session, or the first failing call's.
OrvuCode RunSession(OrvuInstance* h, const std::vector<int16_t>& audio) {
  // Steps until the front-end waits for more audio or the session ends.
  auto stepUntilHungry = [h]() -> OrvuCode {
    for (uint32_t guard = 0; guard < kStepGuard && h->nState != kOrvuStateResultReady; ++guard) {
      const OrvuCode code = OrvuRunStep(h);
      if (code == qvORVU_BUFFEREMPTY) return qvORVU_OK;
      if ((code & 0x80000000u) != 0 && code != qvORVU_REJECT) return code;
    }
    return qvORVU_OK;
  };
  for (size_t at = 0; at < audio.size() && h->nState != kOrvuStateResultReady; at += kBlockSamples) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(kBlockSamples, audio.size() - at));
    OrvuCode code = OrvuAppendAudio(h, audio.data() + at, count);
    if (code == qvORVU_BUFFERFULL) {
      if (const OrvuCode step = stepUntilHungry(); step != qvORVU_OK) return step;
      code = OrvuAppendAudio(h, audio.data() + at, count);
    }
    if (code != qvORVU_OK) return code;
    if (const OrvuCode step = stepUntilHungry(); step != qvORVU_OK) return step;
  }
  if (h->nState != kOrvuStateResultReady) {
    if (const OrvuCode code = OrvuEndAudio(h); code != qvORVU_OK) return code;
  }
  for (uint32_t guard = 0; guard < kStepGuard && h->nState != kOrvuStateResultReady; ++guard) {
    const OrvuCode code = OrvuRunStep(h);
    if ((code & 0x80000000u) != 0 && code != qvORVU_REJECT) return code;
  }
  return YatSessionResult(YatSessionOf(h));
}

void BM_YatTestModeReading(benchmark::State& state) {
  SessionFixture& x = SharedSession();
  if (!x.error.empty()) {
    state.SkipWithError(x.error.c_str());
    return;
  }
  const double seconds = static_cast<double>(x.reading.samples.size()) / Tools::kToneRateHz;
  double cpu = 0.0, startCpu = 0.0;
  OrvuCode result = qvORVU_OK;
  for (auto _ : state) {
    const double beforeStart = BenchCpuClock::CpuSeconds();
    if (OrvuStart(x.h, nullptr, 0) != qvORVU_OK) {
      state.SkipWithError("OrvuStart failed");
      return;
    }
    const double begin = BenchCpuClock::CpuSeconds();
    result = RunSession(x.h, x.reading.samples);
    cpu += BenchCpuClock::CpuSeconds() - begin;
    startCpu += begin - beforeStart;
    if (result != qvORVU_OK) {
      state.SkipWithError(("the session ended with " + std::to_string(result)).c_str());
      return;
    }
  }
  // What the last session found: the alignment against the tones, the
  // word alignment against the text.
  const YatSession* session = YatSessionOf(x.h);
  const Testing::YatTestModeData* data = Testing::YatTestModeDataOf(session);
  uint32_t aligned = 0, speech = 0, matched = 0;
  if (session->pAlign != nullptr) {
    size_t next = 0;
    for (uint16_t i = 0; i < session->nAlignCount; ++i) {
      const YatAlignEntry& e = session->pAlign[i];
      if (!IsSpeech(e.phone)) continue;
      if (next < x.reading.phones.size()) {
        const Tools::ToneSegment& t = x.reading.phones[next];
        const int32_t start = static_cast<int32_t>(Tools::ToneFrameOfSample(t.startSample));
        const int32_t end = static_cast<int32_t>(Tools::ToneFrameOfSample(t.endSample));
        if (e.phone == Tools::TonePhoneCode(static_cast<uint32_t>(t.phone)) &&
            std::abs(static_cast<int32_t>(e.start) - start) <= kBoundaryFrames &&
            std::abs(static_cast<int32_t>(e.end) - end) <= kBoundaryFrames)
          ++aligned;
      }
      ++next;
      ++speech;
    }
  }
  if (data != nullptr && data->words.entries != nullptr)
    for (uint32_t i = 0; i < data->words.count; ++i)
      if (data->words.entries[i].kind == Scoring::kYatDpMatch) ++matched;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = seconds * iterations / cpu;
  state.counters["audio_s"] = seconds;
  state.counters["cpu_ms"] = 1000.0 * cpu / iterations;
  state.counters["start_ms"] = 1000.0 * startCpu / iterations;
  state.counters["frames"] = session->nFrameCount;
  state.counters["phones"] = static_cast<double>(x.reading.phones.size());
  state.counters["phones_aligned"] = speech;
  state.counters["phones_within_2"] = aligned;
  state.counters["words"] = static_cast<double>(x.reading.words.size());
  state.counters["words_matched"] = matched;
  state.counters["pause_frames"] = x.reading.pauseFrames;
}
BENCHMARK(BM_YatTestModeReading)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- Replacement scores over the planted model.

constexpr uint16_t kFirstSpeechCode = 2;
constexpr uint16_t kSpeechCodes = 48;  // 2-49
constexpr uint32_t kPhonesPerLength = 30;
constexpr uint32_t kMinPhoneFrames = 3;
constexpr uint32_t kMaxPhoneFrames = 20;

struct ReplacerFixture {
  std::string error;
  EvalTestHost host;
  OrvuInstance* instance = nullptr;
  Tools::PlantedModel planted;
  YatModelSet* set = nullptr;
  YatTriphoneTable triphones{};
  // Per phone length (0: the mixed sequence), the phones and their frames.
  struct Phones {
    std::vector<int16_t> features;
    std::vector<YatAlignEntry> phones;
  };
  Phones byLength[kMaxPhoneFrames + 1];
  // Candidate sets of 10 and of 30 codes.
  std::vector<Scoring::YatCandidateSet> sets[2];
  std::vector<uint16_t> lists[2];

  ~ReplacerFixture() {
    if (set != nullptr) YatModelSetFree(&instance->core, set);
    if (instance != nullptr) YatCoreDestroy(instance);
  }
};

// The phone code of the i-th phone: a stride through the speech codes.
uint16_t PhoneCode(uint32_t i) { return static_cast<uint16_t>(kFirstSpeechCode + (7 * i) % kSpeechCodes); }

// Phones of the given lengths in turn, frames walking each phone's own
// model in order, each state an equal share (the first ones one more).
bool DrawPhones(const Tools::PlantedModel& planted, const std::vector<uint32_t>& lengths, uint64_t seed,
                ReplacerFixture::Phones* out) {
  std::vector<uint32_t> statePerFrame;
  uint32_t frame = 0;
  for (uint32_t i = 0; i < lengths.size(); ++i) {
    const uint16_t code = PhoneCode(i);
    const int16_t model = Tools::PlantedPhoneModel(code);
    const std::vector<uint32_t> states = Tools::ModelStates(planted.description, static_cast<uint32_t>(model));
    const uint32_t d = lengths[i];
    for (uint32_t t = 0; t < d; ++t)
      statePerFrame.push_back(states[std::min<size_t>(t * states.size() / d, states.size() - 1)]);
    YatAlignEntry fa{};
    fa.start = static_cast<uint16_t>(frame);
    fa.end = static_cast<uint16_t>(frame + d);
    fa.phone = code;
    fa.unit = static_cast<uint16_t>(i);
    out->phones.push_back(fa);
    frame += d;
  }
  Tools::PlantedFrameSampler sampler(planted, seed);
  const std::optional<std::vector<int16_t>> frames = sampler.SampleStates(statePerFrame);
  if (!frames.has_value()) return false;
  out->features = *frames;
  return true;
}

ReplacerFixture& SharedReplacer() {
  static ReplacerFixture x;
  static bool made = false;
  if (made) return x;
  made = true;
  OrvuInitBlock block = x.host.Block(true, false);
  if (YatCoreCreate(&x.instance, &block) != qvORVU_OK) {
    x.error = "no engine core";
    x.instance = nullptr;
    return x;
  }
  x.planted = Tools::MakePlantedModel();
  const std::vector<uint8_t> section = Tools::WriteModelSetSection(x.planted.description);
  if (YatModelSetLoad(&x.instance->core, section.data(), static_cast<uint32_t>(section.size()), &x.set) !=
      qvORVU_OK) {
    x.error = "the planted model set was refused";
    return x;
  }
  x.triphones = YatTriphoneTable{x.planted.description.triphones.data(), Tools::kPlantedModelCount};
  std::vector<uint32_t> mixed;
  for (uint32_t k = 0; k < kPhonesPerLength; ++k)
    for (uint32_t d = kMinPhoneFrames; d <= kMaxPhoneFrames; ++d) mixed.push_back(d);
  if (!DrawPhones(x.planted, mixed, 20261227, &x.byLength[0])) x.error = "frames could not be drawn";
  for (uint32_t d : {kMinPhoneFrames, 10u, kMaxPhoneFrames})
    if (!DrawPhones(x.planted, std::vector<uint32_t>(kPhonesPerLength * 6, d), 1000 + d, &x.byLength[d]))
      x.error = "frames could not be drawn";
  // Candidates of speech code p: p itself, then every 5th code after it
  // (5 and 48 are coprime, so the codes are distinct).
  const uint16_t counts[2] = {10, 30};
  for (uint32_t c = 0; c < 2; ++c) {
    x.sets[c].assign(kYatTriphoneCodes + 2, Scoring::YatCandidateSet{});
    for (uint16_t k = 0; k < kSpeechCodes; ++k) {
      const uint16_t p = kFirstSpeechCode + k;
      x.sets[c][p].count = counts[c];
      x.sets[c][p].listOffset = static_cast<uint16_t>(2 * x.lists[c].size());
      for (uint16_t j = 0; j < counts[c]; ++j) x.lists[c].push_back(kFirstSpeechCode + (k + 5 * j) % kSpeechCodes);
    }
  }
  return x;
}

void BM_YatReplacerScore(benchmark::State& state) {
  ReplacerFixture& x = SharedReplacer();
  if (!x.error.empty()) {
    state.SkipWithError(x.error.c_str());
    return;
  }
  const uint32_t which = state.range(0) == 30 ? 1 : 0;
  const ReplacerFixture::Phones& p = x.byLength[state.range(1)];
  Scoring::YatReplacerCtx ctx{&x.instance->core,
                              p.features.data(),
                              static_cast<uint32_t>(p.features.size() / kYatFeatureDims),
                              x.set,
                              &x.triphones,
                              x.sets[which].data(),
                              static_cast<uint16_t>(x.sets[which].size()),
                              x.lists[which].data(),
                              static_cast<uint32_t>(2 * x.lists[which].size()),
                              Scoring::kYatReplacerFloorRead};
  const size_t n = p.phones.size();
  double cpu = 0.0;
  int64_t sum = 0;
  for (auto _ : state) {
    const double begin = BenchCpuClock::CpuSeconds();
    for (size_t i = 0; i < n; ++i) {
      const uint16_t left = i == 0 ? 0 : p.phones[i - 1].phone;
      const uint16_t right = i + 1 == n ? 0 : p.phones[i + 1].phone;
      Scoring::YatAlignEntry out{};
      if (Scoring::YatGetReplacerScore(left, right, &ctx, p.phones[i], &out) != qvORVU_OK) {
        state.SkipWithError("YatGetReplacerScore failed");
        return;
      }
      sum += out.score;
    }
    cpu += BenchCpuClock::CpuSeconds() - begin;
  }
  benchmark::DoNotOptimize(sum);
  const double phones = static_cast<double>(n) * static_cast<double>(state.iterations());
  const double frames = static_cast<double>(p.features.size() / kYatFeatureDims) * state.iterations();
  state.counters["us_per_phone"] = 1e6 * cpu / phones;
  state.counters["us_per_frame"] = 1e6 * cpu / frames;
  // Own frames are scored by their own model, so the mean lies near 0.
  state.counters["mean_score_nats"] = static_cast<double>(sum) / phones / 8192.0;
  state.counters["candidates"] = static_cast<double>(state.range(0));
  if (state.range(0) == 30 && state.range(1) == 0) {
    // The whole with the reading: its session time plus one more scoring
    // of each of its phones with 30 candidates.
    SessionFixture& s = SharedSession();
    if (s.error.empty()) {
      const double extra = static_cast<double>(s.reading.phones.size()) * cpu / phones;
      state.counters["reading_phones"] = static_cast<double>(s.reading.phones.size());
      state.counters["extra_ms_per_reading"] = 1000.0 * extra;
    }
  }
}
BENCHMARK(BM_YatReplacerScore)
    ->Args({10, 0})
    ->Args({30, 0})
    ->Args({10, 3})
    ->Args({30, 3})
    ->Args({10, 10})
    ->Args({30, 10})
    ->Args({10, 20})
    ->Args({30, 20})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
