// Asks a decision tree of the letter-to-sound models for a class.
//
// A node starts with a byte b: feature f = b & 0x1F, value v = feature[f],
// type = b & 0xE0. A target is two bytes hi lo: hi >= 0xC0 is a leaf of
// class hi & 0x1F with answer lo (lo stored only when the model has
// answers; else the answer is 0xFF); otherwise a jump to section offset
// hi * 256 + lo.
//   0xE0        [answer]                   leaf of class f
//   0x80        bitset(ceil(arity/8)), target   v in set -> target, else next
//   0xC0        k, k x {bitset, target}    first set holding v -> its target
//   0xA0        (arity-1) targets          v = 0 -> next node, else target v;
//                                          arity 2 with a first byte of type
//                                          0xE0: inline leaf for v = 0
//   0x00-0x60   n = b >> 5 values, target  numeric (arity 0)
// The trees are outside bytes: a feature >= F or a value >= its arity is
// "not in the set", every read is bounded by the section, and the nodes
// visited are capped, so a loop ends.
#pragma once
#include <cstdint>

#include "textfrontend/english/TfeEnglishLexicon.h"

namespace Corvane::TextFrontEnd {

constexpr uint8_t kTfeTreeNoClass = 0xFF;
// A walk that visits more nodes than this gives no class.
constexpr uint32_t kTfeTreeMaxVisits = 4096;

// The class (0-31) that `model`'s tree gives the feature vector (one byte
// per feature, F of them), with its answer in *outAnswer when given.
// kTfeTreeNoClass when the model is missing, a read fails (env->status 0),
// a target leaves the section or the walk is too long.
uint8_t TfeTreeClassify(ResEnv* env, const TfeLtsModel* model, const uint8_t* features, uint8_t* outAnswer);

}  // namespace Corvane::TextFrontEnd
