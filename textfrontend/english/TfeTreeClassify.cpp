#include "textfrontend/english/TfeTreeClassify.h"

#include "textfrontend/TfeReaderTables.h"

namespace Corvane::TextFrontEnd {

namespace {

constexpr uint8_t kTypeMask = 0xE0;
constexpr uint8_t kFeatureMask = 0x1F;
constexpr uint8_t kTypeLeaf = 0xE0;
constexpr uint8_t kTypeSet = 0x80;
constexpr uint8_t kTypeSets = 0xC0;
constexpr uint8_t kTypeIndexed = 0xA0;
// A target whose first byte is at least this is a leaf.
constexpr uint8_t kLeafTarget = 0xC0;
constexpr uint8_t kNoAnswer = 0xFF;

// One walk over a tree. Every read is checked against the section first: a
// node or target past it ends the walk with no class and leaves the status
// alone; only a failed stream read clears it.
class TreeWalk {
 public:
  TreeWalk(ResEnv* env, const TfeLtsModel* model) : env_(env), model_(model) {}

  // Reads `n` bytes at `offset`; false (failed = the walk ends) when they
  // pass the section or the read fails.
  bool Read(uint64_t offset, uint8_t* out, uint32_t n) {
    if (!TfeSectionHolds(model_->stream, offset, n)) {
      return false;
    }
    return TfeSectionRead(env_, model_->stream, static_cast<uint32_t>(offset), out, n);
  }

  // Bytes a target takes: a leaf without answers stores only its first.
  uint32_t TargetBytes(uint8_t hi) const { return hi >= kLeafTarget && model_->hasAnswers == 0 ? 1 : 2; }

  // Reads the target at `offset` into hi/lo (lo = 0xFF for a leaf without
  // answers); its byte count in *bytes.
  bool ReadTarget(uint64_t offset, uint8_t* hi, uint8_t* lo, uint32_t* bytes) {
    if (!Read(offset, hi, 1)) {
      return false;
    }
    *bytes = TargetBytes(*hi);
    *lo = kNoAnswer;
    return *bytes == 1 || Read(offset + 1, lo, 1);
  }

  uint32_t Arity(uint8_t f) const { return f < model_->featureCount ? model_->arities[f] : 0; }

  // Whether v is a value of categorical feature f. 0xFF (a syllable
  // without a vowel, a previous syllable without a class) is never one,
  // even under an arity of 256.
  bool Admits(uint8_t f, uint8_t v) const { return f < model_->featureCount && v < model_->arities[f] && v != 0xFF; }

  // Whether categorical value v of feature f is in the bitset at `offset`
  // (bit v & 7 of byte v >> 3). A feature >= F or a value >= its arity is
  // never in it.
  bool InSet(uint8_t f, uint8_t v, uint64_t offset, bool* ok) {
    *ok = true;
    if (!Admits(f, v)) {
      return false;
    }
    uint8_t byte = 0;
    if (!Read(offset + (v >> 3), &byte, 1)) {
      *ok = false;
      return false;
    }
    return ((byte >> (v & 7)) & 1) != 0;
  }

 private:
  ResEnv* env_;
  const TfeLtsModel* model_;
};

uint32_t BitsetBytes(uint32_t arity) { return (arity + 7) / 8; }

}  // namespace

uint8_t TfeTreeClassify(ResEnv* env, const TfeLtsModel* model, const uint8_t* features, uint8_t* outAnswer) {
  if (outAnswer != nullptr) {
    *outAnswer = kNoAnswer;
  }
  if (env->status == 0 || model == nullptr || model->stream == nullptr || features == nullptr) {
    return kTfeTreeNoClass;
  }
  TreeWalk walk(env, model);
  uint64_t offset = model->treeStart;
  for (uint32_t visit = 0; visit < kTfeTreeMaxVisits; ++visit) {
    uint8_t b = 0;
    if (!walk.Read(offset, &b, 1)) {
      return kTfeTreeNoClass;
    }
    const uint8_t f = b & kFeatureMask;
    const uint8_t type = b & kTypeMask;
    const uint8_t v = f < model->featureCount ? features[f] : 0;
    uint64_t next = offset + 1;
    // The target taken at this node, when one is.
    bool take = false;
    uint8_t hi = 0;
    uint8_t lo = kNoAnswer;
    uint32_t targetBytes = 0;

    if (type == kTypeLeaf) {
      uint8_t answer = kNoAnswer;
      if (model->hasAnswers != 0 && !walk.Read(next, &answer, 1)) {
        return kTfeTreeNoClass;
      }
      if (outAnswer != nullptr) {
        *outAnswer = answer;
      }
      return f;
    }
    if (type == kTypeSet) {
      const uint32_t setBytes = BitsetBytes(walk.Arity(f));
      bool ok = true;
      const bool in = walk.InSet(f, v, next, &ok);
      if (!ok || !TfeSectionHolds(model->stream, next, setBytes) ||
          !walk.ReadTarget(next + setBytes, &hi, &lo, &targetBytes)) {
        return kTfeTreeNoClass;
      }
      take = in;
      next += setBytes + targetBytes;
    } else if (type == kTypeSets) {
      uint8_t k = 0;
      if (!walk.Read(next, &k, 1)) {
        return kTfeTreeNoClass;
      }
      next += 1;
      const uint32_t setBytes = BitsetBytes(walk.Arity(f));
      // The first entry whose set holds v; none: past the last entry.
      for (uint32_t entry = 0; entry < k && !take; ++entry) {
        bool ok = true;
        take = walk.InSet(f, v, next, &ok);
        if (!ok || !TfeSectionHolds(model->stream, next, setBytes) ||
            !walk.ReadTarget(next + setBytes, &hi, &lo, &targetBytes)) {
          return kTfeTreeNoClass;
        }
        next += setBytes + targetBytes;
      }
    } else if (type == kTypeIndexed) {
      const uint32_t arity = walk.Arity(f);
      const uint32_t targets = arity > 0 ? arity - 1 : 0;
      const bool valid = walk.Admits(f, v);
      // With arity 2 a target of type 0xE0 is an inline leaf for v = 0
      // (v = 1 then goes on to the next node); otherwise target t is that
      // of v = t. The targets differ in size, so they are read in turn:
      // up to v's, or to the node's end for the next node.
      for (uint32_t t = 1; t <= targets && !take; ++t) {
        if (!walk.ReadTarget(next, &hi, &lo, &targetBytes)) {
          return kTfeTreeNoClass;
        }
        next += targetBytes;
        const bool inlineLeaf = arity == 2 && (hi & kTypeMask) == kTypeLeaf;
        take = valid && (inlineLeaf ? v == 0 : t == v);
      }
    } else {
      // Numeric (arity 0): value[0] < v; categorical: v among the values.
      const uint32_t count = b >> 5;
      uint8_t values[3] = {};
      if (count > 0 && !walk.Read(next, values, count)) {
        return kTfeTreeNoClass;
      }
      next += count;
      if (!walk.ReadTarget(next, &hi, &lo, &targetBytes)) {
        return kTfeTreeNoClass;
      }
      next += targetBytes;
      bool holds = false;
      if (f < model->featureCount && count > 0) {
        if (model->arities[f] == 0) {
          holds = values[0] < v;
        } else if (walk.Admits(f, v)) {
          for (uint32_t k = 0; k < count; ++k) {
            holds = holds || values[k] == v;
          }
        }
      }
      // A leaf of type 0xE0 is taken when the test fails, one of type 0xC0
      // and a jump when it holds.
      if (hi >= kLeafTarget && (hi & kTypeMask) == kTypeLeaf) {
        take = !holds;
      } else {
        take = holds;
      }
    }

    if (!take) {
      offset = next;
      continue;
    }
    if (hi >= kLeafTarget) {
      if (outAnswer != nullptr) {
        *outAnswer = lo;
      }
      return hi & kFeatureMask;
    }
    offset = static_cast<uint64_t>(hi) * 256 + lo;
  }
  return kTfeTreeNoClass;
}

}  // namespace Corvane::TextFrontEnd
