/*
 * Turns a network description into a flat byte image, and builds a consistent all-zero description
 * to start from. Header fields are stored by offset into a pre-sized buffer; everything after it
 * is appended, so the order of the append loops is the layout. Counts are not compared with the
 * vectors, so one changed field of a shaped description yields an image that disagrees with
 * itself.
 */
#include "tools/aqcmodels/AqcDnnWriter.h"

#include <cstring>

namespace Corvane::Tools {

namespace {

constexpr uint32_t kFloatForm = 6;
constexpr uint32_t kWidthStep = 16;

// Overwrites bytes in place, lowest byte first, and does not grow `out`: at + bytes must stay
// within its size.
void Put(std::vector<uint8_t>& out, uint64_t at, uint64_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Append(std::vector<uint8_t>& out, uint64_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendFloat(std::vector<uint8_t>& out, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Append(out, bits, 4);
}

}  // namespace

std::vector<uint8_t> WriteDnnImage(const DnnSpec& spec) {
  std::vector<uint8_t> out(kDnnSpecStreamOffset, 0);
  Put(out, 0, static_cast<uint16_t>(spec.layers), 2);
  Put(out, 2, static_cast<uint16_t>(spec.inputDims), 2);
  Put(out, 4, static_cast<uint16_t>(spec.bufferWidth), 2);
  Put(out, 6, static_cast<uint16_t>(spec.outputs), 2);
  Put(out, 8, static_cast<uint16_t>(spec.frames), 2);
  for (int32_t k = 0; k < kDnnSpecLayers; ++k) Put(out, 52 + 4 * static_cast<uint64_t>(k), spec.size[k], 4);
  Put(out, 92, static_cast<uint16_t>(spec.meanCount), 2);
  Put(out, 94, static_cast<uint16_t>(spec.scaleCount), 2);
  for (int32_t i = 0; i < 2 * kDnnSpecLayers; ++i) out[98 + static_cast<uint64_t>(i)] = spec.q[i];
  Put(out, 120, spec.representation, 4);
  // The representation alone picks the vectors: 6 writes the float pair, any other value the
  // integer pair, even a value that names no form.
  if (spec.representation == kFloatForm) {
    for (const auto& layer : spec.weightsF) {
      for (float w : layer) AppendFloat(out, w);
    }
    for (const auto& layer : spec.biasesF) {
      for (float b : layer) AppendFloat(out, b);
    }
  } else {
    for (const auto& layer : spec.weights) {
      for (int32_t w : layer) Append(out, static_cast<uint16_t>(w), 2);
    }
    for (const auto& layer : spec.biases) {
      for (int32_t b : layer) Append(out, static_cast<uint32_t>(b), 4);
    }
  }
  for (float m : spec.means) AppendFloat(out, m);
  for (float s : spec.scales) AppendFloat(out, s);
  return out;
}

// `sizes` must hold 1 to 10 entries: back() needs one, and `size` and each half of `q` have ten
// slots.
DnnSpec DnnShapedSpec(uint32_t representation, int16_t frames, int16_t inputDims, const std::vector<uint32_t>& sizes,
                      uint8_t weightQ, uint8_t accQ) {
  DnnSpec spec;
  spec.representation = representation;
  spec.frames = frames;
  spec.inputDims = inputDims;
  spec.layers = static_cast<int16_t>(sizes.size());
  spec.outputs = static_cast<int16_t>(sizes.back());
  uint32_t widest = 0;
  // Columns of the current layer: all frame values for layer 0, then the previous layer's size.
  // With 3 frames of 4 values and sizes {20, 2}, the weight counts are 20 * 12 = 240 and 2 * 20 =
  // 40.
  uint32_t inputs = static_cast<uint32_t>(frames) * static_cast<uint32_t>(inputDims);
  for (size_t k = 0; k < sizes.size(); ++k) {
    spec.size[k] = sizes[k];
    widest = sizes[k] > widest ? sizes[k] : widest;
    spec.q[k] = weightQ;
    spec.q[kDnnSpecLayers + k] = accQ;
    const size_t count = static_cast<size_t>(sizes[k]) * inputs;
    if (representation == kFloatForm) {
      spec.weightsF.emplace_back(count, 0.0F);
      spec.biasesF.emplace_back(sizes[k], 0.0F);
    } else {
      spec.weights.emplace_back(count, 0);
      spec.biases.emplace_back(sizes[k], 0);
    }
    inputs = sizes[k];
  }
  // A widest layer of 20 gives (20 + 15) / 16 * 16 = 32, while 16 stays 16.
  spec.bufferWidth = static_cast<int16_t>((widest + kWidthStep - 1) / kWidthStep * kWidthStep);
  spec.meanCount = inputDims;
  spec.scaleCount = inputDims;
  spec.means.assign(static_cast<size_t>(inputDims), 0.0F);
  spec.scales.assign(static_cast<size_t>(inputDims), 1.0F);
  return spec;
}

}  // namespace Corvane::Tools
