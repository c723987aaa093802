// An instance of the multilayer-perceptron network (AqcDnnModel.h): it
// normalises input vectors, queues them in batches of four and runs the
// forward pass over a batch, handing out each vector's outputs as floats.
//
// Input: F x D floats a vector; n = (x - mean[d]) x scale[d] (f32) for frame f
// and value d, stored at f x D + d. The fixed-point forms store n in Q11,
// trunc(n x 2048) saturated to -32768..32767 (NaN as 0); the float form keeps
// n.
//
// Forward pass of the fixed-point forms, per layer k with input activations a
// (Q11 int16, or Q5 unsigned bytes in the 8-bit form's layers 1..L-2):
//  1. acc[j] = sum_i a[i] W_k[j][i], 32-bit wrapping sums. s[k], the
//     exponent of acc, is q[k] + 11 for Q11 inputs and q[k] + 5 for Q5 ones.
//     The 8-bit layers sum adjacent column products in pairs saturated to
//     -32768..32767 and add the pair sums in 32 bits.
//  2. Bias: acc is brought to exponent e = q[10+k]: d = s[k] - e > 0 is an
//     arithmetic right shift by d rounding half up ((acc + 2^(d-1)) >> d, in
//     64 bits), d < 0 a left shift by -d in wrapping 32-bit arithmetic (0 for
//     -d >= 32); then acc += bias (wrapping).
//  3. Hidden layers: idx = (acc + 2^(e+4)) >> (e - 8) (64 bits, e in 8..27),
//     the sigmoid input in steps of 1/256 offset by 16; idx >= 8192 gives
//     1.0, idx <= 0 gives 0, else T[idx] >> 19 (Q11) or T[idx] >> 25 (Q5).
//     The 8-bit form's layer 0 and layers up to L-3 give Q5 bytes, its layer
//     L-2 Q11 values for the 16-bit output layer.
//  4. Output layer: y[j] = acc[j] / 2^q[10+L-1] as f32.
// Float form: acc = W_k a + bias (f32, columns in order, then the bias);
// hidden layers 1 / (1 + e^-acc); the output layer's acc is y.
//
// Memory: from the network's allocator (the process heap), 16-byte aligned.
#pragma once

#include <cstdint>

#include "engines/quality/AqcDnnModel.h"

namespace Corvane::Engines {

constexpr int32_t kDnnBatch = 4;
// Q-format of the input activations and of the 16-bit hidden activations.
constexpr int32_t kDnnInputQ = 11;
// Q-format of the 8-bit form's byte activations.
constexpr int32_t kDnnByteQ = 5;

struct DnnRun {
  const DnnNet* net;
  // Exponents of the raw dot products (see the header).
  int32_t shift[kDnnMaxLayers];
  float outputScale;  // 1 / 2^q[10+L-1]
  // Work buffers for kDnnBatch vectors: the activations of one layer (M per
  // vector; the two buffers alternate between layers) and the outputs. Only
  // the kinds of the net's form are allocated.
  int16_t* act16[2];    // M x 4 each (fixed forms)
  uint8_t* act8[2];     // M x 4 each (8-bit form)
  float* actF[2];       // M x 4 each (float form)
  float* out;           // O x 4
};

struct DnnInstance {
  int32_t outputs;   // O
  int32_t inputWidth;  // P
  int32_t frames;    // F
  int32_t inputDims; // D
  int32_t layers;    // L
  int32_t bufferWidth;  // M
  float* outputBlock;   // 4 x O
  // 4 x P values: int16 Q11 (fixed forms) or f32 (float form).
  int16_t* batch16;
  float* batchF;
  int32_t batchCount;  // 0..3 between calls
  float* destinations[kDnnBatch];
  int32_t* counters[kDnnBatch];
  float* normalised;  // P, zero beyond F x D
  DnnRun run;
  int32_t destroyed;
  uint32_t representation;
};

// A new instance of `model` in *out (null first). 0; -1 for a null argument
// or memory that cannot be had (nothing stays allocated).
int32_t DnnCreate(DnnInstance** out, const DnnModel* model);

// Queues the vector `input` (F x D floats) with `destination` (room for O
// floats) and `counter`; when four vectors are queued or `flush` is non-zero
// the batch is computed, each queued vector's outputs are copied to its
// destination and its counter is incremented once (null ones are skipped),
// and the batch is empty again. 0; 0 and nothing done for a destroyed
// instance; -1 for a null instance or input, and for a forward pass that
// cannot run (" compute the output error\n"); a failure empties the batch.
int32_t DnnProcess(DnnInstance* instance, const float* input, float* destination, int32_t flush,
                   int32_t* counter);

// Marks the instance destroyed and frees its buffers and the record. Null
// does nothing.
void DnnDestroy(DnnInstance* instance);

}  // namespace Corvane::Engines
