// Writes voice-activity model images field by field, little-endian, for the
// tests of the engine, the trainer of the shipped model and the fuzz seeds.
// It shares no structure with the engine's loader: the layout is written
// here from the format note (engines/vad/VadModelFormat.md) alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::Tools {

struct VadImageGaussian {
  int32_t constant = 0;     // Q13
  int16_t mean[16] = {};
  int16_t precision[16] = {};
};

struct VadImageState {
  std::vector<VadImageGaussian> gaussians;
};

struct VadImageClass {
  std::vector<VadImageState> states;
};

// A model: classes in order, the last one speech. The writer lays the
// states of all classes one after another in the state list and state
// table, and their Gaussians one after another in the Gaussian table.
struct VadImageSpec {
  std::string frontEndText;
  std::vector<VadImageClass> classes;
};

// The well-formed image of `spec`.
std::vector<uint8_t> WriteVadImage(const VadImageSpec& spec);

// The front-end text of the analytic model and of the shipped one's
// defaults: 16 kHz MFCC, 13 values, fixed-point output, no pitch.
std::string VadAnalyticFrontEndText();

// The analytic model: K = 2, one Gaussian per class, a mean and a precision
// on c0 only (all other precisions 0), so the speech class wins where c0
// crosses a level that follows from the two Gaussians in closed form.
//
// c0 is value kVadAnalyticValue of a frame: the front-end writes c1..c12
// and then c0.
constexpr uint32_t kVadAnalyticValue = 12;
struct VadAnalyticModel {
  // Class 0 (non-speech) and class 1 (speech): mean of c0, precision of c0
  // (Q15 factor), constant (Q13).
  int16_t mean0;
  int16_t precision0;
  int32_t constant0;
  int16_t mean1;
  int16_t precision1;
  int32_t constant1;
};
VadAnalyticModel VadAnalyticDefaults();
VadImageSpec VadAnalyticSpec(const VadAnalyticModel& model);

// Malformed variants of a well-formed image, one fault each.
enum class VadImageFault {
  kTruncated,             // cut inside the Gaussian table
  kTextOutside,           // front-end text offset beyond the image
  kModelOutside,          // model offset + size beyond the image
  kTableOutside,          // a table offset beyond the model
  kOverlappingTables,     // the state table laid over the class table
  kBadStateIndex,         // a state-list entry beyond the state table
  kBadGaussianIndex,      // a state's Gaussians beyond the table
  kBadCountIndex,         // a class's count-table index beyond the table
  kZeroClasses,           // K = 0 in both places
  kClassCountMismatch,    // the i16 class count differs from word 22
  kCountsUnlikeWords,     // word 26 (Gaussians) larger than the table holds
  kLongText,              // a front-end text beyond the parser's bounds
  kRefusedText,           // a front-end text the front-end refuses
  kText39,                // ftr_dimension 39
  kTextPitch,             // ftr_usepitch 1
  kWrongVersion,          // format version 2
};
std::vector<uint8_t> WriteFaultyVadImage(const VadImageSpec& spec, VadImageFault fault);

}  // namespace Corvane::Tools
