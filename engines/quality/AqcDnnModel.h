// The multilayer-perceptron network of the audio-quality engine as loaded
// from its image: DnnLoad builds it, DnnFree releases it. The instances that
// run it are in AqcDnnInstance.h.
//
// Image layout (little-endian; offsets in bytes; other header bytes are not
// read):
//    0  i16 L, weight layers (hidden layers + the linear output layer):
//       2..10, 3..10 in the 8-bit form (layer 0 is then the first 8-bit and
//       layer L-2 the last 16-bit producer, which must be different layers)
//    2  i16 D, values per input frame (> 0)
//    4  i16 M, width of the hidden work buffers: at least every padded
//       hidden layer width
//    6  i16 O, outputs (> 0, equal to size[L-1])
//    8  i16 F, frames per input vector (> 0); input width F x D
//   52  u32 size[0..9], units of each layer (each > 0 for k < L)
//   92  i16 means, 94 i16 scales: table lengths, each at least D
//   98  u8 q[0..19]: q[k] the exponent of layer k's weights (w = W / 2^q[k]),
//       q[10+k] that of its accumulator and bias. A hidden layer's q[10+k]
//       lies in 8..27, so that the sigmoid index shift (e - 8) and its
//       rounding term 2^(e + 4) stay inside 32 bits.
//  120  u32 representation: 0 or 4 (16-bit weights), 1 or 5 (8-bit hidden
//       weights), 6 (float)
// 1148  the data stream. Fixed-point forms: W0 (size[0] rows of F x D i16),
//       W1 .. W(L-2) (size[k] rows of size[k-1] i16; the 8-bit form saturates
//       each to -128..127), W(L-1) (O rows of size[L-2] i16), the biases of
//       layers 0..L-1 (size[k] i32 each), the means and the scales (f32).
//       Float form: the same shapes as f32.
//
// Padding: the input width P is F x D rounded up to a multiple of 8; hidden
// widths are rounded up to 8 (16-bit form), 16 (8-bit form) or 4 (float).
// Each row is padded with zero columns to the padded width of its input and
// the rows beyond a layer's units are zero (their weights and biases), so
// padded units never reach the next layer. The output layer has O rows.
//
// Memory: the model record and every array come from the process heap (an
// allocator that free() can release, 16-byte aligned), not from an engine
// runtime, since the network outlives no engine heap of its own.
//
// Answers of DnnLoad: 0; 10007 for L > 10 ("the layers is exceed\n"); -1 for
// every other refusal: an unknown representation ("dbn_restype do not
// support\n"), O different from size[L-1] ("output != lastlayer\n"), and,
// without a message, L too small, D, F or O <= 0, a layer of no units, M
// below a padded hidden width, fewer means or scales than D, a hidden
// accumulator exponent outside 8..27, a stream shorter than its tables, a
// null argument or memory that cannot be had. The messages go through
// RtPrintDiagnostic. Nothing stays allocated after a failure.
#pragma once

#include <cstdint>
#include <cstring>

namespace Corvane::Engines {

constexpr int32_t kDnnMaxLayers = 10;
constexpr int32_t kDnnLayersExceeded = 10007;
constexpr int32_t kDnnFailed = -1;
constexpr uint64_t kDnnStreamOffset = 1148;

// Representations.
constexpr uint32_t kDnnFixed16 = 0;
constexpr uint32_t kDnnFixed16Alt = 4;
constexpr uint32_t kDnnFixed8 = 1;
constexpr uint32_t kDnnFixed8Alt = 5;
constexpr uint32_t kDnnFloat = 6;

// Sigmoid table: T[i] = trunc(2^30 / (1 + e^-(i / 256 - 16))) in single
// precision, i = 0..8191 (inputs -16 .. +16 in steps of 1/256).
constexpr int32_t kDnnSigmoidEntries = 8192;

// Accumulator exponents a hidden layer may carry.
constexpr uint8_t kDnnMinHiddenExponent = 8;
constexpr uint8_t kDnnMaxHiddenExponent = 27;

enum class DnnForm : int32_t { kFixed16 = 0, kFixed8 = 1, kFloat = 2 };

// `bytes` bytes, 16-byte aligned, that free() releases; null when none.
using DnnAllocFn = void* (*)(void* user, uint64_t bytes);

struct DnnNet {
  int16_t layers;      // L
  int16_t inputDims;   // D
  int16_t bufferWidth; // M
  int16_t outputs;     // O
  int16_t frames;      // F
  int32_t inputWidth;  // P
  DnnForm form;
  uint32_t size[kDnnMaxLayers];    // units of each layer
  uint32_t padded[kDnnMaxLayers];  // padded widths (O for the output layer)
  // Columns of each layer's rows: P for layer 0, padded[k-1] after.
  uint32_t columns[kDnnMaxLayers];
  uint8_t q[2 * kDnnMaxLayers];
  // Layer k's rows, padded[k] x columns[k] values of one of the three kinds:
  // 16-bit (fixed forms: layer 0, the output layer, and every layer of the
  // 16-bit form), signed bytes (hidden layers 1..L-2 of the 8-bit form), or
  // f32 (float form). Unused pointers are null.
  int16_t* weights16[kDnnMaxLayers];
  int8_t* weights8[kDnnMaxLayers];
  float* weightsF[kDnnMaxLayers];
  // padded[k] biases: i32 with exponent q[10+k] (fixed forms) or f32.
  int32_t* bias32[kDnnMaxLayers];
  float* biasF[kDnnMaxLayers];
  int16_t meanCount;
  int16_t scaleCount;
  float* means;
  float* scales;
  int32_t* sigmoid;  // kDnnSigmoidEntries, Q30
  int32_t outputType;     // 0: linear outputs (the only one)
  int32_t vectorKernels;  // always 1
  DnnAllocFn alloc;
  void* allocUser;
};

struct DnnModel {
  uint32_t reserved;
  int16_t layers;
  int16_t inputDims;
  int16_t bufferWidth;
  int16_t outputs;
  int32_t inputWidth;
  int16_t frames;
  DnnNet net;
  uint32_t reserved2;
  uint32_t representation;
};

// Builds the network from `bytes` bytes at `image` and stores it in *out
// (null first). `alloc` null: the C library's aligned allocation.
int32_t DnnLoad(DnnModel** out, const void* image, uint64_t bytes, DnnAllocFn alloc = nullptr,
                void* user = nullptr);

// Releases the weight, bias and table arrays of `net` (pointers null after).
void DnnFree(DnnNet* net);

// DnnFree of the model's network, then the record. Null does nothing.
void DnnModelFree(DnnModel* model);

// 16-byte aligned memory from the network's allocator; null when none or
// when `bytes` is 0 or cannot be rounded.
void* DnnAllocate(const DnnNet& net, uint64_t bytes);

// DnnAllocate of `count` items of T, cleared; null when none.
template <typename T>
T* DnnCleared(const DnnNet& net, uint64_t count) {
  void* memory = DnnAllocate(net, count * sizeof(T));
  if (memory != nullptr) std::memset(memory, 0, count * sizeof(T));
  return static_cast<T*>(memory);
}

// Whether layer k of the net keeps signed-byte weights (the hidden layers
// 1 .. L-2 of the 8-bit form).
inline bool DnnIsByteLayer(const DnnNet& net, int32_t k) {
  return net.form == DnnForm::kFixed8 && k >= 1 && k <= net.layers - 2;
}

}  // namespace Corvane::Engines
