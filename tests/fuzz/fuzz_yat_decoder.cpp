// The decoder over mutated grammars, feature streams and settings. The
// input is read as a header, then grammar edits, then frames:
//   byte 0     bit 0: a compiled paper sentence (else a seeded random
//              network of the reference's generator); bit 1: state scores
//              from the input through the test hook (else the model set's
//              mixtures score the features); bit 2: one frame more than
//              maxFrames is appended
//   bytes 1-2  the network's seed, or the sentence's number
//   byte 3     kind (modulo 5)
//   byte 4     maxActive (0 switches histogram pruning off)
//   bytes 5-6  the beam in units of 256 Q13 (0 gives the default)
//   byte 7     maxFrames - 1 (modulo 64)
//   byte 8     bit 0 fallback, bit 1 endCheck, bit 2 endTarget, bit 3
//              grammarOption
//   byte 9     endRatio >> 6; byte 10: resultSlots - 1 (modulo 8)
//   byte 11    edits: triples of u16 offset (modulo the grammar's size)
//              and a byte XORed in; bit 7 of the count cuts the grammar
//              by the next byte
//   then       the frames, 78 bytes each (39 little-endian i16), cycled;
//              without bytes, frames of extremes
// Every code must be one the calls document; an accepted stream must end
// with a segment list whose frames lie in order inside the decoded frames;
// kind 3 reads its results; after the decoder's destroy no block of the
// heap may be left. The grammar is an exact-size copy, so that a read past
// its bytes is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../evaluation/YatGrmCompileKit.h"
#include "../evaluation/YatRandomNetwork.h"
#include "FuzzEvalKit.h"
#include "evaluation/decoder/YatDecCommand.h"
#include "evaluation/decoder/YatDecoder.h"
#include "evaluation/decoder/YatModelSet.h"
#include "evaluation/decoder/YatSearch.h"
#include "tools/acoustic/AcousticPackageWriter.h"

using namespace Corvane::Evaluation;

namespace {

// Sentences of the sample papers (their words are in the CMU subset).
const char* const kSentences[] = {
    "Every morning my grandmother takes a long walk near the river.",
    "She wears a warm coat and carries a small bag of bread for the birds.",
    "It rained all day on Saturday, so the children stayed inside.",
    "Their father cooked soup in the kitchen while their mother played the piano.",
    "Everyone went outside to look at the clouds and listen to the birds.",
};
constexpr uint32_t kSentenceCount = sizeof(kSentences) / sizeof(kSentences[0]);

// Mixtures that score features for real: means and inverse deviations
// drawn from `seed`, constants at or below 0.
void DrawMixtures(Corvane::Tools::AcousticModelDescription* d, uint64_t seed) {
  std::mt19937_64 random(seed);
  d->scoreShift = 4;
  for (Corvane::Tools::AcousticMixture& m : d->mixtures) {
    m.constant = -static_cast<int32_t>(random() % 40000);
    for (uint32_t k = 0; k < Corvane::Tools::kAcousticDims; ++k) {
      m.mean[k] = static_cast<int16_t>(static_cast<int32_t>(random() % 8001) - 4000);
      m.invStd[k] = static_cast<uint16_t>(1 + random() % 4000);
    }
  }
}

// A model set of the compile kit's 102 models, 1-3 states each, two
// mixtures a state.
Corvane::Tools::AcousticModelDescription KitModels() {
  Corvane::Tools::AcousticModelDescription d;
  std::mt19937_64 random(7);
  for (uint32_t m = 0; m < YatGrmKit::kKitModels; ++m) {
    Corvane::Tools::AcousticModel model;
    model.stateCount = static_cast<uint16_t>(1 + random() % 3);
    for (uint16_t j = 0; j < model.stateCount; ++j) {
      Corvane::Tools::AcousticState st;
      st.mixtureCount = 2;
      st.selfLoopCost = static_cast<uint16_t>(64 + random() % 8000);
      st.exitCost = static_cast<uint16_t>(64 + random() % 8000);
      st.firstMixture = static_cast<uint16_t>(d.mixtures.size());
      model.state[j] = static_cast<uint16_t>(d.states.size());
      d.states.push_back(st);
      d.mixtures.resize(d.mixtures.size() + 2);
    }
    d.models.push_back(model);
  }
  DrawMixtures(&d, 11);
  return d;
}

struct World {
  YatGrmKit::Compiler* compiler = nullptr;
  std::vector<std::vector<uint8_t>> sentences;
  YatModelSet* kitSet = nullptr;
};

YatModelSet* LoadSet(YatCore* core, const Corvane::Tools::AcousticModelDescription& d) {
  const std::vector<uint8_t> bytes = Corvane::Tools::WriteModelSetSection(d);
  YatModelSet* set = nullptr;
  Require(YatModelSetLoad(core, bytes.data(), static_cast<uint32_t>(bytes.size()), &set) == qvORVU_OK);
  return set;
}

World& TheWorld() {
  static World world = [] {
    World w;
    w.compiler = new YatGrmKit::Compiler(fuzzeval::CmuPackage());
    Require(w.compiler->ok);
    for (const char* text : kSentences) {
      const YatGrmKit::Compiler::Result r =
          w.compiler->Compile(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
      Require(r.end == qvORVU_OK);
      const uint8_t* g = w.compiler->layer.heldGrammar;
      w.sentences.emplace_back(g, g + w.compiler->layer.heldGrammarBytes);
    }
    w.kitSet = LoadSet(&w.compiler->instance->core, KitModels());
    return w;
  }();
  return world;
}

// Hook scores from the input: any i32, extremes included.
struct HookScores {
  const uint8_t* bytes;
  size_t size;
};
int32_t Hook(void* user, uint32_t state, uint32_t frame) {
  const HookScores* h = static_cast<const HookScores*>(user);
  if (h->size < 4) return -static_cast<int32_t>(state * 977u + frame * 131u);
  const size_t at = (static_cast<size_t>(state) * 7u + static_cast<size_t>(frame) * 13u) * 4u % (h->size - 3);
  int32_t v;
  std::memcpy(&v, h->bytes + at, 4);
  return v;
}

bool Documented(OrvuCode c, std::initializer_list<OrvuCode> allowed) {
  for (OrvuCode a : allowed)
    if (c == a) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12 || size > (1u << 16)) return 0;
  World& w = TheWorld();
  YatCore* core = &w.compiler->instance->core;

  // The grammar and its model set.
  std::vector<uint8_t> grammar;
  YatModelSet* caseSet = nullptr;
  const uint32_t pick = data[1] | (data[2] << 8);
  if ((data[0] & 1u) != 0) {
    grammar = w.sentences[pick % kSentenceCount];
  } else {
    Corvane::Evaluation::Testing::RandomCase c = Corvane::Evaluation::Testing::MakeRandomCase(pick);
    grammar = c.grammar;
    DrawMixtures(&c.models, pick);
    caseSet = LoadSet(core, c.models);
  }
  const YatModelSet* set = caseSet != nullptr ? caseSet : w.kitSet;

  size_t at = 12;
  const uint32_t edits = data[11] & 0x7Fu;
  for (uint32_t e = 0; e < edits && at + 3 <= size; ++e, at += 3)
    grammar[(data[at] | (data[at + 1] << 8)) % grammar.size()] ^= data[at + 2];
  if ((data[11] & 0x80u) != 0 && at < size) grammar.resize(grammar.size() - data[at++] % (grammar.size() + 1));
  const uint8_t* frames = data + at;
  const size_t frameBytes = size - at;

  YatDecodeParams p{};
  p.kind = static_cast<uint16_t>(data[3] % 5);
  p.maxActive = data[4];
  const int32_t beam = (data[5] | (data[6] << 8)) * 256;
  p.beam = beam == 0 ? kYatBeamDefault : beam;
  p.maxFrames = 1u + data[7] % 64u;
  p.fallback = data[8] & 1u;
  p.endCheck = (data[8] >> 1) & 1u;
  p.endTarget = (data[8] >> 2) & 1u;
  p.grammarOption = (data[8] >> 3) & 1u;
  p.endRatio = static_cast<uint16_t>(data[9] << 6);
  p.resultSlots = static_cast<uint16_t>(1 + data[10] % 8);
  p.models = set;

  // The frames of the stream, also the session's store that the modes read.
  const uint32_t count = p.maxFrames + ((data[0] & 4u) != 0 ? 1u : 0u);
  std::vector<int16_t> store(static_cast<size_t>(count) * kYatFeatureDims);
  for (size_t i = 0; i < store.size(); ++i) {
    if (frameBytes >= 2) {
      const size_t b = (2 * i) % (frameBytes - 1);
      store[i] = static_cast<int16_t>(frames[b] | (frames[b + 1] << 8));
    } else {
      store[i] = (i / kYatFeatureDims) % 2 == 0 ? INT16_MAX : INT16_MIN;
    }
  }
  p.features = store.data();

  const int64_t before = w.compiler->heap.liveBlocks;
  YatDecoder d{};
  Require(YatDecCreate(&d, core) == qvORVU_OK);
  HookScores hook{frames, frameBytes};
  if ((data[0] & 2u) != 0) {
    d.search->stateHook = Hook;
    d.search->stateHookUser = &hook;
  }
  const std::vector<uint8_t> exact(grammar);
  const OrvuCode begin = YatDecFtrBegin(&d, exact.empty() ? nullptr : exact.data(),
                                        static_cast<uint32_t>(exact.size()), &p);
  Require(Documented(begin, {qvORVU_OK, qvORVU_ERR_ARGUMENT, qvORVU_ERR_MEMORY, kOrvuErrNoProgress}));
  if (begin == qvORVU_OK) {
    uint32_t decoded = 0;
    for (uint32_t f = 0; f < count; ++f) {
      const OrvuCode c = YatDecFtrAppend(store.data() + static_cast<size_t>(f) * kYatFeatureDims, &d);
      Require(Documented(c, {qvORVU_OK, qvORVU_ERR_MEMORY, kOrvuErrNoProgress}));
      if (f >= p.maxFrames) Require(c == kOrvuErrNoProgress);
      if (c != qvORVU_OK) break;
      ++decoded;
      if (p.kind == kYatDecodeCommand) {
        std::vector<const YatAlignEntry*> alignments(p.resultSlots);
        std::vector<uint32_t> counts(p.resultSlots);
        uint32_t results = 0;
        Require(YatDecGetCmndResult(&d, alignments.data(), counts.data(), &results) == qvORVU_OK);
        Require(results <= p.resultSlots);
        for (uint32_t r = 0; r < results; ++r) {
          Require(counts[r] <= kYatCmndAlignEntries);
          for (uint32_t k = 0; k < counts[r]; ++k) {
            Require(alignments[r] != nullptr);
            Require(alignments[r][k].start <= alignments[r][k].end && alignments[r][k].end <= decoded);
          }
        }
      }
    }
    const OrvuCode end = YatDecFtrEnd(&d);
    Require(Documented(end, {qvORVU_OK, qvORVU_ERR_ARGUMENT, qvORVU_REJECT, qvORVU_ERR_MEMORY}));
    if (end == qvORVU_ERR_ARGUMENT) Require(decoded == 0);
    if (end == qvORVU_OK) {
      Require(d.resultCount == 0 || d.result != nullptr);
      uint32_t last = 0;
      for (uint16_t k = 0; k < d.resultCount; ++k) {
        const YatAlignEntry& e = d.result[k];
        Require(e.start >= last && e.start <= e.end && e.end <= decoded);
        last = e.end;
      }
    }
  }
  YatDecDestroy(&d);
  Require(w.compiler->heap.liveBlocks == before);
  if (caseSet != nullptr) YatModelSetFree(core, caseSet);
  return 0;
}
