// The model set of hidden Markov models with Gaussian-mixture states: its
// image loader and the native records it builds.
//
// The image comes from a file the host reads whole, so every byte of it is
// outside input. The loader reads it only through the bounded reader,
// checks every offset and count against the image in 64 bits, and builds
// the set in native form inside one block from the runtime, sized from the
// image. Image layout (little-endian; offsets in bytes):
//   image    2: u16, offset of the set header from the image start
//   header   50 u32; word 0: offset of the model table from the header,
//            word 35: the model count; the other words are copied, but for
//            words 36, 44, 45, 47 and 48, which are 0 in the built set
//   table    one u32 per model (ignored); the models follow it back to back
//   model    0: ignored; 4: 16 u32; 68: u32; 72: N, the states (u32, >= 2,
//            the first and last without emissions); 76: ignored; 80: u32;
//            84: u8, a flag that every built model holds as 0 (not kept);
//            85-88: ignored; 89: N x N u32 transitions; then
//            N - 2 u32 (ignored) and the N - 2 emitting states
//   state    0: ignored; 4: M, the components (u32); 8, 12: ignored; 16:
//            u32; 20: three f32; 32-47: ignored; then M u32 (ignored) and the
//            M components
//   component 0: H, its head's length (u32, >= 37); 4: f32 log weight; 8:
//            f32 constant term; 32: f32; 36: u8; then at H: 40 f32 means and
//            at H + 160: 40 f32 inverse variances; the next component
//            begins at H + 320
// A set must have at least two models, and models 0 and 1 (which the
// voicing module compares) an emitting state each.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;

// Values per vector in the image; the scorer uses the first 39.
constexpr uint32_t kAqcGmmVectorValues = 40;
constexpr uint32_t kAqcGmmScoredValues = 39;
constexpr uint32_t kAqcSetHeaderWords = 50;
constexpr uint32_t kAqcSetModelCountWord = 35;
// Smallest component head: the copied bytes reach byte 36.
constexpr uint32_t kAqcGmmMinComponentHead = 37;

struct AqcGmmComponent {
  float logWeight;       // natural log of the mixture weight
  float constant;        // the Gaussian's constant term
  float copiedValue;     // head bytes 32-35, read by no scorer
  uint8_t copiedByte;    // head byte 36, read by no scorer
  float mean[kAqcGmmVectorValues];
  float inverseVariance[kAqcGmmVectorValues];
};

struct AqcGmmState {
  uint32_t componentCount;  // M, may be 0
  uint32_t setIndex;        // running number of the state over the whole set, from 0
  uint32_t copiedWord;      // head bytes 16-19
  float copiedValues[3];    // head bytes 20-31
  AqcGmmComponent* components;
};

struct AqcGmmModel {
  uint32_t copiedWords[16];   // record bytes 4-67
  uint32_t copiedWord68;      // record bytes 68-71
  uint32_t stateCount;        // N >= 2
  uint32_t copiedWord80;      // record bytes 80-83
  const uint32_t* transitions;  // N x N values, row by row, as in the image
  uint32_t emittingCount;       // N - 2
  AqcGmmState* states;          // the N - 2 emitting states; null when N is 2
};

struct AqcModelSet {
  // The set header's words; words 36, 44, 45, 47 and 48 are 0.
  uint32_t header[kAqcSetHeaderWords];
  uint32_t modelCount;  // header word 35, >= 2
  AqcGmmModel* models;
  uint64_t blockBytes;  // of the one block that holds the set
};

// Loads `bytes` bytes at `image` on `runtime` and stores the set in *out
// (null first). Results: 0; 3 for a null argument or an image that the
// checks refuse; 7 when the runtime has no room for the set's block.
// Nothing stays allocated after a failure.
int32_t AqcModelSetLoad(AqcModelSet** out, EngineRuntime* runtime, const void* image, uint64_t bytes);

// Frees the set's block on `runtime`. Null does nothing.
void AqcModelSetFree(AqcModelSet* set, EngineRuntime* runtime);

}  // namespace Corvane::Engines
