/*
 * Scores one recording by driving an engine instance through its C-style API, and loads the WAV
 * samples such a call takes. ScoreReading creates the instance with the callbacks below, compiles
 * the text, starts a session and alternates appended audio with steps until a result stands. Data
 * comes back by two routes: Notify copies the sentence features into a Collector on the caller's
 * stack while the session runs, and the scores and alignment are read once it has ended. They are
 * copied into the caller's record because the instance, and the session data with it, is destroyed
 * on return.
 */
#include "tools/acoustic/ReadingScorer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "evaluation/OrvuApi.h"
#include "evaluation/YatSession.h"
#include "evaluation/modes/YatSentData.h"
#include "evaluation/scoring/YatScoreModels.h"
#include "evaluation/scoring/YatScoreResult.h"
#include "tools/acoustic/PackageBytes.h"

namespace Corvane::Tools {

namespace {

using namespace Corvane::Evaluation;

// The response time-out of every reading, in ms: the audio ends a reading.
constexpr uint32_t kResponseTimeoutMs = 200000;
// Steps without the engine asking for audio (or ending) before a reading
// counts as stuck; a step analyses at most a few frames.
constexpr uint32_t kStepGuard = 200000;

// What the callbacks of one instance write: its pUserData.
struct Collector {
  bool haveFeatures = false;
  Scoring::YatScoreFeatures features{};
};

// malloc may return null for a size of 0, so an empty request asks for one byte and null is left
// to mean that memory ran out.
void* Alloc(void*, uint32_t, uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void Free(void*, void* memory) { std::free(memory); }
// No session-state file: a fresh instance starts from the built-in state.
void* Open(void*, const char16_t*, uint32_t, uint32_t) { return nullptr; }
int32_t Close(void*, void*) { return 0; }
int32_t ReadFile(void*, void*, void*, int32_t, uint32_t) { return 0; }

int32_t Notify(void* user, void*, uint32_t code, uint32_t argument, void* data) {
  // Session notices come as (the creation block's user data, the
  // instance); the grammar begin's 267 comes with a null user data and is
  // no scoring notice.
  if (user == nullptr || code != Scoring::kYatScoreNotice || argument != Scoring::kYatScoreNoticeSentFeatures ||
      data == nullptr) {
    return 0;
  }
  // pUserData is the address of the Collector in ScoreReading, which makes this cast valid. A
  // later notice overwrites an earlier one, so the last record stands.
  Collector* c = static_cast<Collector*>(user);
  std::memcpy(&c->features, data, sizeof c->features);
  c->haveFeatures = true;
  return 0;
}

std::string Hex(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", code);
  return text;
}

// Steps until the engine asks for audio (19) or the session has ended.
bool StepUntilHungry(OrvuInstance* h, std::string* error) {
  // The state is tested before each step, so a finished session is not stepped again. The reject
  // code carries the error bit (0x8000000F) but is a verdict: the loop goes on until the result
  // state shows.
  for (uint32_t guard = 0; guard < kStepGuard; ++guard) {
    if (h->nState == kOrvuStateResultReady) return true;
    const OrvuCode code = OrvuRunStep(h);
    if (code == qvORVU_BUFFEREMPTY) return true;
    if ((code & 0x80000000u) != 0 && code != qvORVU_REJECT) {
      *error = "step error " + Hex(code);
      return false;
    }
  }
  *error = "the engine neither asked for audio nor ended";
  return false;
}

// Joining single bytes works at any address and on either host byte order: 0x80 0x3E gives 0x3E80,
// which is 16000.
uint32_t Le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

}  // namespace

bool ScoreReading(const std::vector<uint8_t>& acousticPackage, const std::vector<uint8_t>& dictionaryPackage,
                  const std::string& text, const std::vector<int16_t>& samples, ReadingScore* out, std::string* error) {
  *out = ReadingScore{};
  Collector collector;
  PackageBytes acoustic{&acousticPackage};
  PackageBytes dictionary{&dictionaryPackage};
  OrvuResource resources[2] = {acoustic.Resource(), dictionary.Resource()};
  OrvuInitBlock block{};
  block.nSize = sizeof(OrvuInitBlock);
  block.pfnAlloc = &Alloc;
  block.pfnFree = &Free;
  block.pfnOpen = &Open;
  block.pfnClose = &Close;
  block.pfnRead = &ReadFile;
  block.pfnWrite = &ReadFile;
  block.pfnNotify = &Notify;
  block.pResources = resources;
  block.pUserData = &collector;
  OrvuInstance* h = nullptr;
  OrvuCode code = OrvuCreate(&block, &h);
  if (code != qvORVU_OK) {
    *error = "create " + Hex(code);
    return false;
  }
  // Destroys the instance on each return below. Locals die in reverse order, so the collector,
  // packages and block declared above still exist while OrvuDestroy runs.
  struct Guard {
    OrvuInstance* h;
    ~Guard() {
      if (h != nullptr) OrvuDestroy(h);
    }
  } guard{h};
  const void* grammar = nullptr;
  uint32_t grammarBytes = 0;
  // The chain stops at the first failing call, and `code` keeps that call's result for the
  // message.
  if ((code = OrvuSetParam(h, ORVU_PARAM_RESPONSETIMEOUT, kResponseTimeoutMs)) != qvORVU_OK ||
      (code = OrvuGrmBegin(h)) != qvORVU_OK ||
      (code = OrvuGrmAppend(h, text.data(), static_cast<uint32_t>(text.size()))) != qvORVU_OK ||
      (code = OrvuGrmEnd(h, &grammar, &grammarBytes)) != qvORVU_OK) {
    *error = "grammar of \"" + text + "\": " + Hex(code);
    return false;
  }
  // The cast of modeData to YatSentData further down relies on this mode.
  if (h->nMode != kYatModeReadSentence) {
    *error = "the text does not compile to a read sentence: \"" + text + "\"";
    return false;
  }
  if ((code = OrvuStart(h, nullptr, 0)) != qvORVU_OK) {
    *error = "start " + Hex(code);
    return false;
  }
  // The engine may change the samples it is given.
  std::vector<int16_t> chunk;
  // 4000 samples go in as blocks of 1600, 1600 and 800; the loop also ends early once the engine
  // has its result.
  for (size_t at = 0; at < samples.size() && h->nState != kOrvuStateResultReady; at += kReadingBlockSamples) {
    const size_t count = std::min<size_t>(kReadingBlockSamples, samples.size() - at);
    chunk.assign(samples.begin() + at, samples.begin() + at + count);
    code = OrvuAppendAudio(h, chunk.data(), static_cast<uint32_t>(count));
    if (code == qvORVU_BUFFERFULL) {
      if (!StepUntilHungry(h, error)) return false;
      // The block is copied afresh because the refused call may have altered it. A second refusal
      // ends the reading as an error.
      chunk.assign(samples.begin() + at, samples.begin() + at + count);
      code = OrvuAppendAudio(h, chunk.data(), static_cast<uint32_t>(count));
    }
    if (code != qvORVU_OK) {
      *error = "append " + Hex(code);
      return false;
    }
    if (!StepUntilHungry(h, error)) return false;
  }
  if (h->nState != kOrvuStateResultReady && (code = OrvuEndAudio(h)) != qvORVU_OK) {
    *error = "end of audio " + Hex(code);
    return false;
  }
  // No more audio will come, so a request for it does not end this loop as it does in
  // StepUntilHungry.
  for (uint32_t guard = 0; guard < kStepGuard && h->nState != kOrvuStateResultReady; ++guard) {
    code = OrvuRunStep(h);
    if ((code & 0x80000000u) != 0 && code != qvORVU_REJECT) {
      *error = "step error " + Hex(code);
      return false;
    }
  }
  if (h->nState != kOrvuStateResultReady) {
    *error = "no result after the end of audio";
    return false;
  }
  const OrvuUnitIndex whole = {kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit, kOrvuWholeUnit};
  OrvuScore score{};
  out->code = OrvuGetAllScore(h, &whole, &score);
  if (out->code != qvORVU_OK && out->code != qvORVU_REJECT) {
    *error = "score query " + Hex(out->code);
    return false;
  }
  out->scores = {score.nOralScore,      score.nCorrectScore,  score.nFluencyScore, score.nRateScore,
                 score.nRhythmDtwScore, score.nPitchDtwScore, score.nRateDtwScore};
  out->haveFeatures = collector.haveFeatures;
  for (uint32_t i = 0; i < kReadingFeatureWords; ++i) out->features[i] = collector.features.word[i];
  const YatSession* session = YatSessionOf(h);
  const YatSentData* data = session != nullptr ? static_cast<const YatSentData*>(session->modeData) : nullptr;
  if (data != nullptr && data->align != nullptr) {
    // The smaller of the two numbers keeps the loop inside the array.
    const uint32_t n = std::min<uint32_t>(data->alignCount, data->alignCapacity);
    out->alignment.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      const Scoring::YatAlignEntry& e = data->align[i];
      out->alignment.push_back({e.phone, e.refIndex, e.start, e.end, e.score});
    }
  }
  return true;
}

bool ReadWav16k(const std::string& path, std::vector<int16_t>* samples, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that cannot be opened reads as empty and fails here too.
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    *error = path + ": not a RIFF WAVE file";
    return false;
  }
  bool formatSeen = false;
  // A chunk is a 4-byte tag, a 32-bit size and the body. The 64-bit offsets keep a size near 4 GiB
  // from wrapping the sum tested below.
  for (uint64_t at = 12; at + 8 <= b.size();) {
    const uint64_t size = Le32(b.data() + at + 4);
    const uint64_t body = at + 8;
    if (body + size > b.size()) break;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      const uint8_t* f = b.data() + body;
      if (Le16(f) != 1 || Le16(f + 2) != 1 || Le32(f + 4) != 16000 || Le16(f + 14) != 16) {
        *error = path + ": not 16 kHz mono 16-bit PCM";
        return false;
      }
      formatSeen = true;
    } else if (std::memcmp(b.data() + at, "data", 4) == 0 && formatSeen) {
      samples->resize(size / 2);
      for (uint64_t i = 0; i < size / 2; ++i) (*samples)[i] = static_cast<int16_t>(Le16(b.data() + body + 2 * i));
      return true;
    }
    // RIFF pads odd bodies to an even length: a size of 5 moves on by 6 bytes.
    at = body + size + (size & 1);
  }
  *error = path + ": no format and data chunks";
  return false;
}

}  // namespace Corvane::Tools
