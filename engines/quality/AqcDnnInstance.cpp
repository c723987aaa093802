/*
 * Runs a loaded network over input vectors, four at a time. DnnCreate sizes the buffers from the
 * model and keeps a pointer into it, so the model must outlive the instance. DnnProcess normalises
 * a vector into the next batch slot and remembers where its outputs go; a full batch or a flush
 * sends all four slots through ForwardFixed or ForwardFloat and then copies out the results.
 * Between those calls the queued vectors, destinations and counters are the shared state, and the
 * slot count decides which of them are valid.
 */
#include "engines/quality/AqcDnnInstance.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engines/runtime/RtDiagnostics.h"

namespace Corvane::Engines {

namespace {

constexpr double kQ11Scale = 2048.0;
constexpr double kI16Min = -32768.0;
constexpr double kI16Max = 32767.0;
constexpr int32_t kPairMin = -32768;
constexpr int32_t kPairMax = 32767;
// T >> 19: Q30 to Q11; T >> 25: Q30 to Q5.
constexpr int32_t kQ30ToQ11 = 19;
constexpr int32_t kQ30ToQ5 = 25;
constexpr int32_t kOneQ11 = 2048;
constexpr int32_t kOneQ5 = 32;
// idx = (acc + 2^(e+4)) >> (e - 8): 4096 steps of 1/256 below zero.
constexpr int32_t kIndexRoundBits = 4;
constexpr int32_t kIndexStepBits = 8;
constexpr uint32_t kWordBits = 32;

// Q-domain of the sum: Q(11 + q[k]) for Q11 inputs.
int32_t Dot16(const int16_t* a, const int16_t* w, uint32_t columns) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < columns; ++i) sum += static_cast<uint32_t>(int32_t{a[i]} * int32_t{w[i]});
  return static_cast<int32_t>(sum);
}

// Q-domain: Q(5 + q[k]). Pairs of adjacent columns saturate to 16 bits as the
// byte multiply-add kernel computes them; the pair sums add in 32 bits.
int32_t Dot8(const uint8_t* a, const int8_t* w, uint32_t columns) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 1 < columns; i += 2) {
    int32_t pair = int32_t{a[i]} * int32_t{w[i]} + int32_t{a[i + 1]} * int32_t{w[i + 1]};
    pair = pair < kPairMin ? kPairMin : (pair > kPairMax ? kPairMax : pair);
    sum += static_cast<uint32_t>(pair);
  }
  return static_cast<int32_t>(sum);
}

// Brings a dot product of exponent `s` to exponent `e` and adds the bias
// (exponent e); see the header for the shift's rounding and range.
int32_t BiasStep(int32_t raw, int32_t s, int32_t e, int32_t bias) {
  uint32_t scaled = static_cast<uint32_t>(raw);
  if (s > e) {
    const int32_t d = s - e;
    // For d > 32, raw + 2^(d-1) lies in [0, 2^d): the rounded quotient is 0.
    if (d > static_cast<int32_t>(kWordBits)) {
      scaled = 0;
    } else {
      // The sum is formed in 64 bits because adding the rounding half to a raw value near the
      // 32-bit limit would overflow.
      const int64_t rounded = (int64_t{raw} + (int64_t{1} << (d - 1))) >> d;
      scaled = static_cast<uint32_t>(static_cast<int32_t>(rounded));
    }
  } else if (s < e) {
    const int32_t n = e - s;
    // Shifting a 32-bit value by 32 or more is undefined in C++, so that case is answered with 0
    // directly.
    scaled = n >= static_cast<int32_t>(kWordBits) ? 0U : scaled << static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(scaled + static_cast<uint32_t>(bias));
}

// The sigmoid of an accumulator of exponent e (8..27) in Q(30 - drop),
// saturated to `one` above the table and to 0 below it.
int32_t Sigmoid(const int32_t* table, int32_t acc, int32_t e, int32_t drop, int32_t one) {
  const int64_t idx = (int64_t{acc} + (int64_t{1} << (e + kIndexRoundBits))) >> (e - kIndexStepBits);
  if (idx >= kDnnSigmoidEntries) return one;
  if (idx <= 0) return 0;
  return table[idx] >> drop;
}

int16_t ToQ11(float n) {
  // NaN fails both range comparisons below and would reach the integer cast, which is undefined
  // for it.
  if (std::isnan(n)) return 0;
  // Truncation goes towards zero, so 1.5 gives 3072 and -0.0003 gives 0. Inputs of 16.0 and above
  // saturate, as 16 x 2048 = 32768 is one past the largest int16.
  const double v = std::trunc(static_cast<double>(n) * kQ11Scale);
  if (v <= kI16Min) return static_cast<int16_t>(kI16Min);
  if (v >= kI16Max) return static_cast<int16_t>(kI16Max);
  return static_cast<int16_t>(v);
}

// Computes one slot's outputs into run.out. Each layer reads what the previous one wrote, through
// in16 or in8 depending on the form that layer produced. With three layers in the 8-bit form,
// layer 0 writes bytes, layer 1 reads bytes and writes Q11, and layer 2 reads Q11.
void ForwardFixed(DnnInstance* inst, int32_t slot) {
  DnnRun& run = inst->run;
  const DnnNet& net = *run.net;
  const uint64_t m = static_cast<uint64_t>(inst->bufferWidth);
  const int16_t* in16 = inst->batch16 + uint64_t(slot) * uint64_t(inst->inputWidth);
  const uint8_t* in8 = nullptr;
  int32_t next = 0;
  for (int32_t k = 0; k < net.layers; ++k) {
    const bool output = k == net.layers - 1;
    const uint32_t columns = net.columns[k];
    const int32_t e = net.q[kDnnMaxLayers + k];
    const bool byteInput = DnnIsByteLayer(net, k);
    // 8-bit form: bytes out of layers 0..L-3, Q11 out of layer L-2.
    const bool byteOutput = net.form == DnnForm::kFixed8 && k <= net.layers - 3;
    int16_t* out16 = run.act16[next] + uint64_t(slot) * m;
    uint8_t* out8 = byteOutput ? run.act8[next] + uint64_t(slot) * m : nullptr;
    // Padding rows are computed too. Their weights and bias are zero, so they yield 0.5, which the
    // zero weights in the next layer's padding columns cancel.
    for (uint32_t j = 0; j < net.padded[k]; ++j) {
      const uint64_t row = uint64_t{j} * columns;
      const int32_t raw = byteInput ? Dot8(in8, net.weights8[k] + row, columns)
                                    : Dot16(in16, net.weights16[k] + row, columns);
      const int32_t acc = BiasStep(raw, run.shift[k], e, net.bias32[k][j]);
      if (output) {
        // The output layer is not padded, so j stays below the output count and the slots in
        // run.out do not overlap.
        run.out[uint64_t(slot) * uint64_t(inst->outputs) + j] = static_cast<float>(std::ldexp(double{1.0} * acc, -e));
      } else if (byteOutput) {
        out8[j] = static_cast<uint8_t>(Sigmoid(net.sigmoid, acc, e, kQ30ToQ5, kOneQ5));
      } else {
        out16[j] = static_cast<int16_t>(Sigmoid(net.sigmoid, acc, e, kQ30ToQ11, kOneQ11));
      }
    }
    if (byteOutput) {
      in8 = out8;
    } else {
      in16 = out16;
    }
    // Switching buffers keeps a layer from overwriting the activations it is still reading.
    next ^= 1;
  }
}

void ForwardFloat(DnnInstance* inst, int32_t slot) {
  DnnRun& run = inst->run;
  const DnnNet& net = *run.net;
  const uint64_t m = static_cast<uint64_t>(inst->bufferWidth);
  const float* in = inst->batchF + uint64_t(slot) * uint64_t(inst->inputWidth);
  int32_t next = 0;
  for (int32_t k = 0; k < net.layers; ++k) {
    const bool output = k == net.layers - 1;
    const uint32_t columns = net.columns[k];
    float* out = output ? run.out + uint64_t(slot) * uint64_t(inst->outputs) : run.actF[next] + uint64_t(slot) * m;
    for (uint32_t j = 0; j < net.padded[k]; ++j) {
      const float* w = net.weightsF[k] + uint64_t{j} * columns;
      float acc = 0.0F;
      // Float addition is not associative, so reordering this sum or starting from the bias can
      // change the low bits of the results.
      for (uint32_t i = 0; i < columns; ++i) acc += w[i] * in[i];
      acc += net.biasF[k][j];
      out[j] = output ? acc : 1.0F / (1.0F + std::exp(-acc));
    }
    in = out;
    next ^= 1;
  }
}

// Forgets the queued pointers but leaves the vectors in place; DnnProcess zeroes unused slots
// itself before computing.
void ClearBatch(DnnInstance* inst) {
  inst->batchCount = 0;
  for (int32_t b = 0; b < kDnnBatch; ++b) {
    inst->destinations[b] = nullptr;
    inst->counters[b] = nullptr;
  }
}

// Also serves a half-built instance: buffers not yet allocated are null in the cleared record, and
// std::free ignores null.
void FreeInstance(DnnInstance* inst) {
  std::free(inst->outputBlock);
  std::free(inst->batch16);
  std::free(inst->batchF);
  std::free(inst->normalised);
  for (int32_t h = 0; h < 2; ++h) {
    std::free(inst->run.act16[h]);
    std::free(inst->run.act8[h]);
    std::free(inst->run.actF[h]);
  }
  std::free(inst->run.out);
  std::free(inst);
}

// Allocates just the buffers that the net's form uses. On false, whatever was obtained stays in
// the instance for the caller to release with FreeInstance.
bool AllocateBuffers(DnnInstance* inst, const DnnNet& net) {
  const uint64_t p = static_cast<uint64_t>(inst->inputWidth);
  const uint64_t o = static_cast<uint64_t>(inst->outputs);
  const uint64_t m = static_cast<uint64_t>(inst->bufferWidth);
  inst->outputBlock = DnnCleared<float>(net, kDnnBatch * o);
  inst->normalised = DnnCleared<float>(net, p);
  inst->run.out = DnnCleared<float>(net, kDnnBatch * o);
  bool ok = inst->outputBlock != nullptr && inst->normalised != nullptr && inst->run.out != nullptr;
  for (int32_t h = 0; h < 2 && ok; ++h) {
    if (net.form == DnnForm::kFloat) {
      inst->run.actF[h] = DnnCleared<float>(net, kDnnBatch * m);
      ok = inst->run.actF[h] != nullptr;
    } else {
      inst->run.act16[h] = DnnCleared<int16_t>(net, kDnnBatch * m);
      ok = inst->run.act16[h] != nullptr;
      if (ok && net.form == DnnForm::kFixed8) {
        inst->run.act8[h] = DnnCleared<uint8_t>(net, kDnnBatch * m);
        ok = inst->run.act8[h] != nullptr;
      }
    }
  }
  if (!ok) return false;
  if (net.form == DnnForm::kFloat) {
    inst->batchF = DnnCleared<float>(net, kDnnBatch * p);
    return inst->batchF != nullptr;
  }
  inst->batch16 = DnnCleared<int16_t>(net, kDnnBatch * p);
  return inst->batch16 != nullptr;
}

}  // namespace

int32_t DnnCreate(DnnInstance** out, const DnnModel* model) {
  if (out == nullptr) return kDnnFailed;
  *out = nullptr;
  // The sigmoid table is the last one the loader fills, so a null table marks a model that was not
  // loaded completely.
  if (model == nullptr || model->net.sigmoid == nullptr) return kDnnFailed;
  const DnnNet& net = model->net;
  auto* inst = DnnCleared<DnnInstance>(net, 1);
  if (inst == nullptr) return kDnnFailed;
  inst->outputs = net.outputs;
  inst->inputWidth = net.inputWidth;
  inst->frames = net.frames;
  inst->inputDims = net.inputDims;
  inst->layers = net.layers;
  inst->bufferWidth = net.bufferWidth;
  inst->representation = model->representation;
  inst->run.net = &net;
  for (int32_t k = 0; k < net.layers; ++k) {
    const bool byteInput = DnnIsByteLayer(net, k);
    // A product's exponent is the sum of its factors' exponents: weights with q[k] = 12 on Q11
    // inputs give sums in Q23, and on Q5 bytes sums in Q17.
    inst->run.shift[k] = int32_t{net.q[k]} + (byteInput ? kDnnByteQ : kDnnInputQ);
  }
  inst->run.outputScale = std::ldexp(1.0F, -int32_t{net.q[kDnnMaxLayers + net.layers - 1]});
  if (!AllocateBuffers(inst, net)) {
    FreeInstance(inst);
    return kDnnFailed;
  }
  *out = inst;
  return 0;
}

// The input is copied before returning, so the caller may reuse it at once. Destination and
// counter are kept as pointers and must stay valid until the batch runs, possibly three calls
// later. A flush needs an input as well: it queues that vector and then computes.
int32_t DnnProcess(DnnInstance* instance, const float* input, float* destination, int32_t flush,
                   int32_t* counter) {
  if (instance == nullptr || input == nullptr) return kDnnFailed;
  if (instance->destroyed != 0) return 0;
  DnnRun& run = instance->run;
  if (run.net == nullptr) {
    ClearBatch(instance);
    RtPrintDiagnostic(" compute the output error\n");
    return kDnnFailed;
  }
  const DnnNet& net = *run.net;
  const int32_t d = instance->inputDims;
  for (int32_t f = 0; f < instance->frames; ++f) {
    for (int32_t i = 0; i < d; ++i) {
      const uint64_t at = uint64_t(f) * uint64_t(d) + uint64_t(i);
      // Entries past F x D are not written and keep their initial zero: 3 frames of 5 values fill
      // indices 0 to 14 of a width of 16.
      instance->normalised[at] = (input[at] - net.means[i]) * net.scales[i];
    }
  }
  const int32_t slot = instance->batchCount;
  const uint64_t p = static_cast<uint64_t>(instance->inputWidth);
  if (net.form == DnnForm::kFloat) {
    std::memcpy(instance->batchF + uint64_t(slot) * p, instance->normalised, p * sizeof(float));
  } else {
    for (uint64_t i = 0; i < p; ++i) instance->batch16[uint64_t(slot) * p + i] = ToQ11(instance->normalised[i]);
  }
  instance->destinations[slot] = destination;
  instance->counters[slot] = counter;
  instance->batchCount = slot + 1;
  if (instance->batchCount < kDnnBatch && flush == 0) return 0;

  // Slots beyond the count are cleared, so that a partial batch computes the
  // same whatever the instance held before.
  const int32_t filled = instance->batchCount;
  for (int32_t b = filled; b < kDnnBatch; ++b) {
    if (net.form == DnnForm::kFloat) {
      std::memset(instance->batchF + uint64_t(b) * p, 0, p * sizeof(float));
    } else {
      std::memset(instance->batch16 + uint64_t(b) * p, 0, p * sizeof(int16_t));
    }
  }
  // All four slots are computed even for a partial batch, but results are handed out just for the
  // filled ones.
  for (int32_t b = 0; b < kDnnBatch; ++b) {
    if (net.form == DnnForm::kFloat) {
      ForwardFloat(instance, b);
    } else {
      ForwardFixed(instance, b);
    }
  }
  const uint64_t o = static_cast<uint64_t>(instance->outputs);
  std::memcpy(instance->outputBlock, run.out, kDnnBatch * o * sizeof(float));
  for (int32_t b = 0; b < filled; ++b) {
    if (instance->destinations[b] != nullptr) {
      std::memcpy(instance->destinations[b], instance->outputBlock + uint64_t(b) * o, o * sizeof(float));
    }
    // Vectors of one batch may share a counter, which then grows by one for each of them.
    if (instance->counters[b] != nullptr) *instance->counters[b] += 1;
  }
  ClearBatch(instance);
  return 0;
}

void DnnDestroy(DnnInstance* instance) {
  if (instance == nullptr) return;
  instance->destroyed = 1;
  FreeInstance(instance);
}

}  // namespace Corvane::Engines
