// Writes model-set images of hidden Markov models with Gaussian-mixture
// states, field by field and little-endian, for the tests of the
// audio-quality engine and the fuzz seeds. It shares no structure with the
// engine's loader: every field is written here from the layout alone.
//
// The writer writes the counts (models, states, components, head lengths)
// as the ModelSetSpec gives them, independent of the vectors that follow, so a
// malformed image is a ModelSetSpec with one field changed.
#pragma once

#include <cstdint>
#include <vector>

namespace Corvane::Tools {

struct ModelSetComponent {
  uint32_t headBytes = 48;  // H: the vectors begin H bytes after the component's start
  float logWeight = 0.0f;
  float constant = 0.0f;
  float value32 = 0.0f;     // head bytes 32-35
  uint8_t byte36 = 0;       // head byte 36
  uint8_t filler = 0xA5;    // every other head byte (ignored by the reader)
  float mean[40] = {};
  float inverseVariance[40] = {};
};

struct ModelSetState {
  uint32_t componentCount = 0;  // M as written
  uint32_t word16 = 0;          // head bytes 16-19
  float values20[3] = {};       // head bytes 20-31
  std::vector<ModelSetComponent> components;
};

struct ModelSetModel {
  uint32_t words4[16] = {};  // record bytes 4-67
  uint32_t word68 = 0;
  uint32_t stateCount = 2;   // N as written
  uint32_t word80 = 0;
  uint8_t byte84 = 0;
  std::vector<uint32_t> transitions;  // written as given (N x N for a good image)
  std::vector<ModelSetState> states;  // the emitting states, written as given
  uint32_t pointerWords = 0;          // u32 between the matrix and the states (N - 2 in a good image)
};

struct ModelSetSpec {
  uint16_t headerOffset = 24;        // image bytes 2-3
  uint32_t header[50] = {};          // word 0 and word 35 as given below
  uint32_t tableGap = 8;             // bytes between the header's end and the table
  uint32_t modelCountWritten = 0;    // header word 35
  uint32_t tableWords = 0;           // table entries written (the count in a good image)
  std::vector<ModelSetModel> models;
};

// The image of `spec`. Header word 0 is 200 + tableGap; the table begins
// there, the models follow it back to back.
std::vector<uint8_t> WriteModelSet(const ModelSetSpec& spec);

// The analytic set. Models 0 and 1 have one emitting state (N = 3) with a
// mean and an inverse variance on c0 only (all other inverse variances 0),
// log weight 0 and constant 0, so a frame's score against model j is
// -0.5 (x0 - mean_j)^2 and model 1 scores at least model 0 exactly when x0
// is at least the midpoint kAnalyticMidpoint. Model 1's second component
// has a 64-byte head (and a mean far away, log weight -100, so it does not
// change the comparison). Model 2 has N = 2 (no emitting state). Model 3 has
// N = 4: two emitting states, the first with no component.
// Header words other than 0, 35 hold 1000 + the word's number.
constexpr float kAnalyticMean0 = -2.0f;
constexpr float kAnalyticMean1 = 4.0f;
constexpr float kAnalyticMidpoint = 1.0f;
ModelSetSpec AnalyticModelSet();

// The matrix of an N-state model with recognisable values
// (0x10000 x row + column + 1).
std::vector<uint32_t> ModelSetTransitions(uint32_t stateCount);

// Malformed variants of the analytic set, one fault each; the loader
// refuses every one (3).
enum class ModelSetFault {
  kHeaderOutside,        // header offset so that the 50 words pass the end
  kTableOutside,         // header word 0 beyond the image
  kOneModel,             // model count 1 (one model written)
  kZeroModels,           // model count 0
  kCountBeyondModels,    // model count 5 with four models written
  kHugeModelCount,       // model count 0xFFFFFFFF
  kStatesOne,            // model 2 with N = 1 (N - 2 would wrap)
  kStatesZero,           // model 2 with N = 0
  kHugeStates,           // model 2 with N = 0xFFFFFFFF
  kModel0NoEmitting,     // model 0 with N = 2
  kModel1NoEmitting,     // model 1 with N = 2
  kHugeComponentCount,   // model 0's state with M = 0xFFFFFFFF
  kComponentCountBeyond, // model 0's state with M = 2, one component written
  kHeadTooShort,         // a component with H = 36
  kHeadZero,             // a component with H = 0
  kHeadBeyondImage,      // the last component with H beyond the image
  kVectorsCut,           // the image cut 1 byte before its last vector ends
};
constexpr ModelSetFault kAllModelSetFaults[] = {
    ModelSetFault::kHeaderOutside,      ModelSetFault::kTableOutside,         ModelSetFault::kOneModel,
    ModelSetFault::kZeroModels,         ModelSetFault::kCountBeyondModels,    ModelSetFault::kHugeModelCount,
    ModelSetFault::kStatesOne,          ModelSetFault::kStatesZero,           ModelSetFault::kHugeStates,
    ModelSetFault::kModel0NoEmitting,   ModelSetFault::kModel1NoEmitting,     ModelSetFault::kHugeComponentCount,
    ModelSetFault::kComponentCountBeyond, ModelSetFault::kHeadTooShort,       ModelSetFault::kHeadZero,
    ModelSetFault::kHeadBeyondImage,    ModelSetFault::kVectorsCut,
};
const char* ModelSetFaultName(ModelSetFault fault);
std::vector<uint8_t> WriteModelSetWithFault(ModelSetFault fault);

}  // namespace Corvane::Tools
