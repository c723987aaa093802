// Writes network images (described by DnnSpec) of the audio-quality engine's multilayer perceptron,
// field by field as its fields say (little-endian, sharing no structure with
// the engine's loader), well formed or with a chosen fault.
//
// Header (offsets in bytes, every other byte of the first 1148 is 0):
// 0 i16 L, 2 i16 D, 4 i16 M, 6 i16 O, 8 i16 F, 52 u32 size[0..9], 92 i16
// means, 94 i16 scales, 98 u8 q[0..19], 120 u32 representation. From 1148:
// the weights of layers 0..L-1 row by row, the biases of layers 0..L-1, the
// means and the scales; i16 weights and i32 biases in the fixed-point forms
// (0, 1, 4, 5), f32 in the float form (6).
#pragma once

#include <cstdint>
#include <vector>

namespace Corvane::Tools {

constexpr int32_t kDnnSpecLayers = 10;
constexpr uint32_t kDnnSpecStreamOffset = 1148;

struct DnnSpec {
  int16_t layers = 2;       // L
  int16_t inputDims = 1;    // D
  int16_t bufferWidth = 16; // M
  int16_t outputs = 1;      // O
  int16_t frames = 1;       // F
  uint32_t size[kDnnSpecLayers] = {};
  int16_t meanCount = 1;
  int16_t scaleCount = 1;
  uint8_t q[2 * kDnnSpecLayers] = {};
  uint32_t representation = 0;
  // Per layer, its rows one after another with their real columns. The
  // fixed-point forms write `weights` (each value as i16, so callers keep
  // them in -32768..32767) and `biases` (i32); the float form writes
  // `weightsF` and `biasesF`. Whatever the vectors hold is written, so a
  // short vector makes a short stream.
  std::vector<std::vector<int32_t>> weights;
  std::vector<std::vector<int32_t>> biases;
  std::vector<std::vector<float>> weightsF;
  std::vector<std::vector<float>> biasesF;
  std::vector<float> means;
  std::vector<float> scales;
};

// The image that `spec` describes.
std::vector<uint8_t> WriteDnnImage(const DnnSpec& spec);

// A well-formed description of `representation` with F frames of D values, the
// layer sizes `sizes` (L = sizes.size(), O = the last), M the largest size
// rounded up to 16, zero weights and biases of the right shapes, means 0 and
// scales 1, and the exponents q[k] = weightQ, q[10+k] = accQ.
DnnSpec DnnShapedSpec(uint32_t representation, int16_t frames, int16_t inputDims, const std::vector<uint32_t>& sizes,
                      uint8_t weightQ, uint8_t accQ);

}  // namespace Corvane::Tools
