#include "evaluation/frontend/YatMfcc.h"

#include <cstring>

#include "engines/features/FeatureChain.h"
#include "engines/features/FeatureTables.h"
#include "engines/features/FixedMul.h"
#include "engines/runtime/ByteReader.h"
#include "evaluation/core/YatCmnDefaults.h"

namespace Corvane::Evaluation {

namespace {

using Engines::ChainC0;
using Engines::ChainLogOutput;
using Engines::ChainOrSpan;
using Engines::FeatureChainSettings;
using Engines::FeatureChainWork;
using Engines::FeatureTables;

static_assert(kYatCmnCoefficients == kYatCepstra, "one default mean per cepstral value");

constexpr uint32_t kFftSize = 512;
constexpr uint32_t kHalf = kFftSize / 2;
constexpr uint8_t kBand60To8000 = 3;   // filterbank band 60~8000 Hz
constexpr uint8_t kUnwarpedRow = 12;   // warp row of alpha 1.0
constexpr uint32_t kRowBytes = kYatCepstra * sizeof(int32_t);
constexpr uint32_t kClosed = 0xFFFFFFFFu;
// The mean accumulates (frame - startMean) >> 9 and is rebuilt << 9.
constexpr uint32_t kMeanShift = 9;
// The utterance-end blend, weights of 512: 102 for the utterance (0.2),
// 410 for the stored mean (0.8).
constexpr int64_t kBlendNew = 102;
constexpr int64_t kBlendOld = 410;

FeatureChainSettings ChainSettings() {
  const FeatureTables& t = Engines::FeatureTablesGet();
  FeatureChainSettings s{};
  s.fftSize = kFftSize;
  s.log2Half = 8;
  s.twiddle = t.twiddle16k;
  s.bitrev = t.bitrev16k;
  s.orSpan = ChainOrSpan::kWindowedSamples;
  s.orCount = 0;
  s.melIndex = t.melIndex[kBand60To8000][kUnwarpedRow];
  s.melWeight = t.melWeight[kBand60To8000][kUnwarpedRow];
  s.usePower = true;
  s.logOutput = ChainLogOutput::kQ15;
  s.dct = &t.dctTruncated[0][0];
  s.dctRounded = true;
  s.dctPostFactor = 1;
  s.c0 = ChainC0::kRoundedThenShift;
  return s;
}

template <typename T>
bool Allocate(YatCore* heap, T** out, uint32_t bytes) {
  *out = static_cast<T*>(YatHeapAlloc(heap, bytes));
  return *out != nullptr;
}

template <typename T>
void Release(YatCore* heap, T** p) {
  YatHeapFree(heap, *p);
  *p = nullptr;
}

int32_t* Slot(YatMfcc* mfcc, uint32_t slot) { return mfcc->history + (slot % kYatHistorySlots) * kYatCepstra; }

// x << 9 of a possibly negative value, as the product it stands for.
int64_t Rebuilt(int64_t quotient) { return quotient * (int64_t{1} << kMeanShift); }

void SubtractMean(YatMfcc* mfcc, uint32_t slot, const int32_t* mean) {
  int32_t* row = Slot(mfcc, slot);
  for (uint32_t c = 0; c < kYatCepstra; ++c) row[c] = Engines::SaturateToInt32(int64_t{row[c]} - mean[c]);
}

// Normalises frame `frame` (slot frame + 4) and, for frame 0, its start-up
// copies in slots 0..3: every slot a feature can read is normalised once.
void NormaliseFrame(YatMfcc* mfcc, uint32_t frame, const int32_t* mean) {
  SubtractMean(mfcc, frame + kYatStartSlots, mean);
  if (frame == 0) {
    for (uint32_t slot = 0; slot < kYatStartSlots; ++slot) SubtractMean(mfcc, slot, mean);
  }
}

// Output value of dimension d: the rounded Q15 product (formed in 64 bits),
// shifted right arithmetically by (shift - 17) mod 32, an explicit count of
// 0..31 for every u16 shift, then held within int16.
int16_t Scaled(const YatMfcc* mfcc, uint32_t d, int64_t v) {
  const uint32_t count = (uint32_t{mfcc->shift[d]} - 17u) & 31u;
  return Engines::SaturateToInt16(Engines::MulQ15Rounded(v, mfcc->scale[d]) >> count);
}

}  // namespace

OrvuCode YatMfccCreate(YatMfcc* mfcc, YatCore* heap, const uint8_t* config) {
  if (mfcc == nullptr) return qvORVU_ERR_STATE;
  std::memset(mfcc, 0, sizeof(*mfcc));
  if (config == nullptr) return qvORVU_ERR_ARGUMENT;
  mfcc->heap = heap;
  mfcc->config = config;
  mfcc->historySize = kYatHistorySlots;
  mfcc->minFrames = kYatMinMeanFrames;
  if (!Allocate(heap, &mfcc->history, kYatHistorySlots * kRowBytes) ||
      !Allocate(heap, &mfcc->fftBuf, kFftSize * sizeof(int32_t)) ||
      !Allocate(heap, &mfcc->re, (kHalf + 1) * sizeof(int16_t)) ||
      !Allocate(heap, &mfcc->im, (kHalf + 1) * sizeof(int16_t)) ||
      !Allocate(heap, &mfcc->fbank, Engines::kFtrChannelSlots * sizeof(uint32_t)) ||
      !Allocate(heap, &mfcc->runMean, kRowBytes) || !Allocate(heap, &mfcc->startMean, kRowBytes) ||
      !Allocate(heap, &mfcc->acc, kRowBytes) || !Allocate(heap, &mfcc->storedMean, kRowBytes)) {
    return qvORVU_ERR_MEMORY;
  }
  // The heap does not clear; nothing uninitialised is ever read.
  std::memset(mfcc->history, 0, kYatHistorySlots * kRowBytes);
  std::memcpy(mfcc->runMean, kYatDefaultCmnMeans, kRowBytes);
  std::memcpy(mfcc->startMean, kYatDefaultCmnMeans, kRowBytes);
  std::memcpy(mfcc->storedMean, kYatDefaultCmnMeans, kRowBytes);
  std::memcpy(mfcc->meanRecord.mean, kYatDefaultCmnMeans, kRowBytes);
  std::memset(mfcc->acc, 0, kRowBytes);
  // Little-endian: the low half of the word at 52 + 4d, the u16 at 208 + 2d;
  // every offset lies inside the 300 bytes.
  Engines::ByteReader reader(config, kYatMfccConfigBytes);
  for (uint32_t d = 0; d < 40; ++d) {
    reader.Seek(kYatScaleOffset + 4 * d);
    mfcc->scale[d] = reader.I16();
    reader.Seek(kYatShiftOffset + 2 * d);
    mfcc->shift[d] = reader.U16();
  }
  YatMfccReset(mfcc);
  return qvORVU_OK;
}

void YatMfccDestroy(YatMfcc* mfcc) {
  if (mfcc == nullptr) return;
  YatCore* heap = mfcc->heap;
  Release(heap, &mfcc->history);
  Release(heap, &mfcc->fftBuf);
  Release(heap, &mfcc->re);
  Release(heap, &mfcc->im);
  Release(heap, &mfcc->fbank);
  Release(heap, &mfcc->runMean);
  Release(heap, &mfcc->startMean);
  Release(heap, &mfcc->acc);
  Release(heap, &mfcc->storedMean);
}

void YatMfccReset(YatMfcc* mfcc) {
  if (mfcc == nullptr) return;
  mfcc->slotCount = kYatStartSlots;
  if (mfcc->acc != nullptr) std::memset(mfcc->acc, 0, kRowBytes);
  mfcc->meanFrames = 0;
  mfcc->normalised = 0;
  mfcc->closed = 0;
}

OrvuCode YatFrontSetCMN(const YatMfccMeanRecord* record, YatMfcc* mfcc) {
  if (record == nullptr || mfcc == nullptr || mfcc->startMean == nullptr) return qvORVU_ERR_ARGUMENT;
  mfcc->meanRecord = *record;
  std::memcpy(mfcc->startMean, record->mean, kRowBytes);
  std::memcpy(mfcc->storedMean, record->mean, kRowBytes);
  return qvORVU_OK;
}

OrvuCode YatFrontGetCMN(YatMfcc* mfcc, YatMfccMeanRecord* record) {
  if (record == nullptr || mfcc == nullptr || mfcc->storedMean == nullptr) return qvORVU_ERR_ARGUMENT;
  std::memcpy(mfcc->meanRecord.mean, mfcc->storedMean, kRowBytes);
  *record = mfcc->meanRecord;
  return qvORVU_OK;
}

OrvuCode YatMfccAnalyse(YatMfcc* mfcc, const int16_t* samples, int32_t out[kYatCepstra], int32_t* outLog) {
  if (mfcc == nullptr || mfcc->fftBuf == nullptr) return qvORVU_ERR_STATE;
  if (samples == nullptr || out == nullptr) return qvORVU_ERR_ARGUMENT;
  const FeatureTables& t = Engines::FeatureTablesGet();
  const FeatureChainSettings s = ChainSettings();
  const FeatureChainWork work{mfcc->fftBuf, mfcc->re, mfcc->im, mfcc->fbank};
  const int32_t mean = Engines::ChainLoadFrame(samples, kYatMfccFrameSamples, kFftSize, mfcc->fftBuf);
  const uint32_t windowedOr =
      Engines::ChainPreEmphasisWindow(mfcc->fftBuf, kYatMfccFrameSamples, mean, t.hammingTruncated400);
  const int32_t exponent = Engines::ChainTransform(s, Engines::ChainNormalisationOr(s, mfcc->fftBuf, windowedOr), work);
  Engines::ChainFilterbank(s, work);
  int32_t log[Engines::kFtrChannels];
  Engines::ChainLogChannels(s, mfcc->fbank, exponent, log);
  Engines::ChainDct(s, log, out);
  out[12] = Engines::ChainC0Of(s, log);
  if (outLog != nullptr) std::memcpy(outLog, log, sizeof(log));
  return qvORVU_OK;
}

OrvuCode YatMfccPushCepstra(YatMfcc* mfcc, const int32_t frame[kYatCepstra]) {
  if (mfcc == nullptr || mfcc->history == nullptr) return qvORVU_ERR_STATE;
  if (frame == nullptr) return qvORVU_ERR_ARGUMENT;
  std::memcpy(Slot(mfcc, mfcc->slotCount), frame, kRowBytes);
  if (mfcc->slotCount == kYatStartSlots) {
    for (uint32_t slot = 0; slot < kYatStartSlots; ++slot) std::memcpy(Slot(mfcc, slot), frame, kRowBytes);
  }
  ++mfcc->slotCount;

  // Running mean. The differences and the rebuilt means are formed in 64
  // bits and held within int32; for cepstra of real frames every value is
  // the 32-bit one.
  const uint32_t n = mfcc->meanFrames;
  for (uint32_t c = 0; c < kYatCepstra; ++c) {
    const int64_t diff = (int64_t{frame[c]} - mfcc->startMean[c]) >> kMeanShift;
    mfcc->acc[c] = Engines::SaturateToInt32(int64_t{mfcc->acc[c]} + diff);
    const int64_t quotient = int64_t{mfcc->acc[c]} / (int64_t{n} + 1);
    mfcc->runMean[c] = Engines::SaturateToInt32(Rebuilt(quotient) + mfcc->startMean[c]);
  }
  mfcc->meanFrames = n + 1;

  // The running subtraction: none during the first minFrames - 1 frames;
  // then the mean in which startMean weighs as 50 frames.
  if (mfcc->meanFrames >= mfcc->minFrames) {
    int32_t mean[kYatCepstra];
    for (uint32_t c = 0; c < kYatCepstra; ++c) {
      const int64_t quotient = int64_t{mfcc->acc[c]} / (int64_t{mfcc->meanFrames} + kYatMinMeanFrames);
      mean[c] = Engines::SaturateToInt32(Rebuilt(quotient) + mfcc->startMean[c]);
    }
    for (uint32_t k = mfcc->normalised; k < mfcc->meanFrames; ++k) {
      NormaliseFrame(mfcc, k, mean);
      mfcc->normalised = k + 1;
    }
    std::memcpy(mfcc->runMean, mean, kRowBytes);
  }
  return qvORVU_OK;
}

OrvuCode YatMfccFrame(YatMfcc* mfcc, const int16_t* samples) {
  if (mfcc == nullptr || mfcc->history == nullptr) return qvORVU_ERR_STATE;
  if (samples == nullptr) return qvORVU_ERR_ARGUMENT;
  int32_t frame[kYatCepstra];
  YatMfccAnalyse(mfcc, samples, frame);
  return YatMfccPushCepstra(mfcc, frame);
}

OrvuCode YatMfccEndUtterance(YatMfcc* mfcc) {
  if (mfcc == nullptr || mfcc->history == nullptr) return qvORVU_OK;
  // The frames not normalised yet, counted as frames (slot = frame + 4) so
  // that no slot is passed over twice and the start-up copies are included.
  for (uint32_t k = mfcc->normalised; k < mfcc->meanFrames; ++k) NormaliseFrame(mfcc, k, mfcc->runMean);
  mfcc->normalised = mfcc->meanFrames;
  mfcc->totalFrames += mfcc->normalised;
  for (uint32_t c = 0; c < kYatCepstra; ++c) {
    // (x >> 9) is within 2^22 in magnitude and 102 + 410 = 512: fits 32 bits.
    const int64_t blended =
        (int64_t{mfcc->runMean[c]} >> kMeanShift) * kBlendNew + (int64_t{mfcc->storedMean[c]} >> kMeanShift) * kBlendOld;
    mfcc->storedMean[c] = static_cast<int32_t>(blended);
  }
  mfcc->closed = kClosed;
  return qvORVU_OK;
}

OrvuCode YatMfccFeature(YatMfcc* mfcc, int32_t k, int16_t out[kYatFeatureDims]) {
  if (mfcc == nullptr || out == nullptr || mfcc->history == nullptr) return qvORVU_ERR_ARGUMENT;
  const int64_t slots = mfcc->slotCount;
  const int64_t frame = k;
  if (frame > slots + kYatHistorySlots || frame < slots - kYatHistorySlots || frame > slots - kYatStartSlots) {
    return kOrvuErrNoProgress;
  }
  if (frame + 4 > int64_t{mfcc->normalised} - 4 && mfcc->closed != kClosed) return qvORVU_BUFFEREMPTY;

  // k >= slotCount - 600 >= -596 here; slot k + 4 + j (j = -4..4) taken
  // modulo 600 as a non-negative index.
  const int64_t s = frame + kYatStartSlots;
  const int32_t* h[9];
  for (int64_t j = -4; j <= 4; ++j) {
    const int64_t slot = ((s + j) % kYatHistorySlots + kYatHistorySlots) % kYatHistorySlots;
    h[j + 4] = mfcc->history + slot * kYatCepstra;
  }
  for (uint32_t c = 0; c < kYatCepstra; ++c) {
    const int64_t hm4 = h[0][c], hm3 = h[1][c], hm2 = h[2][c], hm1 = h[3][c], h0 = h[4][c];
    const int64_t hp1 = h[5][c], hp2 = h[6][c], hp3 = h[7][c], hp4 = h[8][c];
    const int64_t delta = 2 * (hp2 - hm2) + (hp1 - hm1);
    const int64_t accel = 4 * (hp4 + hm4 + hp3 + hm3 - hp1 - hm1) + hp2 + hm2 - 10 * h0;
    out[c] = Scaled(mfcc, c, h0);
    out[13 + c] = Scaled(mfcc, 13 + c, delta);
    out[26 + c] = Scaled(mfcc, 26 + c, accel);
  }
  // The acceleration of c0 is halved after its saturation.
  const int16_t v = out[38];
  out[38] = v < -32767 ? int16_t{-16384} : (v >= 32767 ? int16_t{16383} : static_cast<int16_t>(v >> 1));
  return qvORVU_OK;
}

}  // namespace Corvane::Evaluation
