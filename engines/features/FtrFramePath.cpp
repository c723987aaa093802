#include "engines/features/FtrFramePath.h"

#include <cstring>

#include "engines/features/FeatureFrontEnd.h"
#include "engines/features/FixedMul.h"
#include "engines/runtime/FixedPoint.h"

namespace Corvane::Engines {

namespace {

constexpr uint32_t kFirstFrame = 4;
// n of at least this many frames lets an utterance move the initial mean.
constexpr uint32_t kCmnAdaptFrames = 81;
// Partial weighting of the running mean starts at this n.
constexpr uint32_t kCmnPartialFrames = 105;
// 102/512 ~ 0.2 of an utterance's deviation moves the next initial mean.
constexpr int64_t kCmnAdaptWeight = 102;
constexpr int64_t kCmnFullWeight = 512;

// The 32-bit two's-complement reading of a wrapped sum.
int32_t WrapToInt32(uint32_t v) {
  return v <= 0x7FFFFFFFu ? static_cast<int32_t>(v) : -static_cast<int32_t>(~v) - 1;
}

uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// The first frame whose slot still holds it.
uint32_t OldestHeld(const MfccState& mfcc, const FtrChainBlock& params) {
  return mfcc.frameCount > params.backFrames ? mfcc.frameCount - params.backFrames : 0;
}

bool Held(const MfccState& mfcc, const FtrChainBlock& params, uint32_t frame) {
  return frame >= OldestHeld(mfcc, params) && frame < mfcc.frameCount;
}

void Subtract(MfccState* mfcc, const FtrChainBlock& params, uint32_t frame, const int32_t* mean) {
  // A frame that has already left the history is not touched: its slot
  // holds a newer frame now.
  if (!Held(*mfcc, params, frame)) return;
  int32_t* row = MfccHistoryRow(mfcc, frame);
  for (uint32_t d = 0; d < kFtrCoefficients; ++d) row[d] = SaturateToInt32(int64_t{row[d]} - mean[d]);
}

}  // namespace

void FtrCmnUpdate(MfccState* mfcc, const FtrChainBlock& params) {
  const uint32_t frames = mfcc->frameCount;  // F = t + 1
  const int32_t* x = MfccHistoryRow(mfcc, frames - 1);
  int32_t* mean = mfcc->cmnBuf0;
  const int32_t* initial = mfcc->cmnBuf1;
  int32_t* sum = mfcc->cmnBuf2;
  FtrCmnCounters& cmn = mfcc->cmn;
  for (uint32_t d = 0; d < kFtrCoefficients; ++d) {
    // Q-domain: Q22 (Q20) >> 9 = Q13 (Q11). The sum is held at the ends of
    // 32 bits; it would reach them only in a stream of hours without a
    // first chunk.
    sum[d] = SaturateToInt32(int64_t{sum[d]} + ((int64_t{x[d]} - initial[d]) >> 9));
  }
  ++cmn.framesSummed;
  const uint32_t n = cmn.framesSummed;
  int64_t weight = 0;
  if (frames - kFirstFrame >= params.cmnMinFrames) {
    weight = kCmnFullWeight;
  } else if (n >= kCmnPartialFrames) {
    // w = (F 2097 + 620758) >> 11 rises from 414 at n = 105 to 510 at n = 199
    // for a minimum of 200 frames. With a larger minimum it would pass 512,
    // weighting the mean above its full value; it is held there.
    weight = (int64_t{frames} * 2097 + 620758) >> 11;
    if (weight > kCmnFullWeight) weight = kCmnFullWeight;
  } else {
    return;
  }
  for (uint32_t d = 0; d < kFtrCoefficients; ++d) {
    // Q-domain: Q13 * (weight / 2^9) << 9 = Q22.
    mean[d] = SaturateToInt32((sum[d] / static_cast<int32_t>(n)) * weight + initial[d]);
  }
  Subtract(mfcc, params, cmn.normalisedUpTo, mean);
  ++cmn.normalisedUpTo;
}

void FtrCmnFinish(MfccState* mfcc, const FtrChainBlock& params) {
  FtrCmnCounters& cmn = mfcc->cmn;
  for (uint32_t k = cmn.normalisedUpTo; k < mfcc->frameCount; ++k) Subtract(mfcc, params, k, mfcc->cmnBuf0);
  cmn.normalisedUpTo = mfcc->frameCount;
  cmn.doneFlag = -1;
  const uint32_t n = cmn.framesSummed;
  if (n >= kCmnAdaptFrames) {
    for (uint32_t d = 0; d < kFtrCoefficients; ++d) {
      mfcc->cmnBuf1[d] =
          SaturateToInt32(int64_t{mfcc->cmnBuf1[d]} + (mfcc->cmnBuf2[d] / static_cast<int32_t>(n)) * kCmnAdaptWeight);
      mfcc->cmnBuf0[d] = mfcc->cmnBuf1[d];
    }
  }
  std::memset(mfcc->cmnBuf2, 0, kFtrCoefficients * sizeof(int32_t));
  cmn.framesSummed = 0;
  cmn.further[0] = 0;
  cmn.further[1] = 0;
}

int32_t FtrBuildFrame(const MfccState& mfcc, const FtrChainBlock& params, uint32_t t, bool lastSeen,
                      int32_t outValues[39]) {
  const uint32_t frames = mfcc.frameCount;
  if (!Held(mfcc, params, t)) return kFtrFrameNotYet;
  const bool pending = params.useCmn == 1 && mfcc.cmn.doneFlag == 0;
  const int32_t* x0 = MfccHistoryRow(&mfcc, t);
  if (params.dim39Flag == 0) {
    if (pending && t >= mfcc.cmn.normalisedUpTo) return kFtrFrameNotNormalised;
    std::memcpy(outValues, x0, kFtrCoefficients * sizeof(int32_t));
    return 0;
  }
  if (t + 4 >= frames && !lastSeen) return kFtrFrameNotYet;
  if (pending && t + 8 > mfcc.cmn.normalisedUpTo) return kFtrFrameNotNormalised;
  const uint32_t last = frames - 1;
  const int32_t* x[9];
  for (int32_t o = -4; o <= 4; ++o) {
    uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(t) + o);
    if (u > last) u = last;
    x[o + 4] = MfccHistoryRow(&mfcc, u);
  }
  for (uint32_t d = 0; d < kFtrCoefficients; ++d) {
    const uint32_t m4 = U(x[0][d]), m3 = U(x[1][d]), m2 = U(x[2][d]), m1 = U(x[3][d]);
    const uint32_t c = U(x[4][d]);
    const uint32_t p1 = U(x[5][d]), p2 = U(x[6][d]), p3 = U(x[7][d]), p4 = U(x[8][d]);
    // Both windows in 32-bit wrapping arithmetic, as the deltas are defined.
    const uint32_t delta = 2u * (p2 - m2) + (p1 - m1);
    const uint32_t accel = 4u * (p4 + m4) + 4u * (p3 + m3) + (p2 + m2) - 4u * (p1 + m1) - 10u * c;
    outValues[d] = x[4][d];
    outValues[13 + d] = WrapToInt32(delta);
    outValues[26 + d] = WrapToInt32(accel);
  }
  return 0;
}

int16_t FtrScaleOutput(int32_t value, uint32_t position, const FtrChainBlock& params) {
  const bool thirteenth = position % 13 == 12;
  const int32_t bias = thirteenth ? 5 : 7;
  const auto shift = static_cast<uint32_t>(int32_t{params.qmeanCoef[position]} - params.qmean + bias) & 31u;
  // Q-domain: (Q22 * Q15) >> 15 = Q22, then >> shift to the model's scale.
  return SaturateToInt16(MulQ15(value, params.meanCoef[position]) >> shift);
}

int32_t FtrProcessStep(FtrInstance* instance) {
  MfccState& mfcc = instance->mfcc;
  const FtrChainBlock& params = instance->param.chain;
  FtrBufs& bufs = instance->bufs;
  const uint32_t windowBytes = params.windowBytes;

  if (bufs.audioRing.fill >= windowBytes) {
    int32_t count = static_cast<int32_t>(windowBytes);
    RingPeek(&bufs.audioRing, &count, static_cast<int32_t>(mfcc.shift * 2), bufs.frame);
    MfccFrame(&mfcc, bufs.frame);
    if (params.useCmn == 1) FtrCmnUpdate(&mfcc, params);
  }
  const bool lastSeen = instance->chunkStatus == kFtrChunkLast;
  if (lastSeen && params.useCmn == 1) FtrCmnFinish(&mfcc, params);

  const uint32_t dim = params.dim39Flag != 0 ? 39 : 13;
  const uint32_t frameBytes = dim * 2;
  while (instance->nextOutputFrame < mfcc.frameCount) {
    // A frame (or, with deltas, its oldest neighbour) that the history no
    // longer holds is lost; output goes on with the oldest one it has.
    const uint32_t oldest = OldestHeld(mfcc, params) + (params.dim39Flag != 0 ? 4 : 0);
    if (instance->nextOutputFrame < oldest) {
      instance->lostFrames += oldest - instance->nextOutputFrame;
      instance->nextOutputFrame = oldest;
      continue;
    }
    int32_t values[39];
    if (FtrBuildFrame(mfcc, params, instance->nextOutputFrame, lastSeen, values) != 0) return 0;
    for (uint32_t j = 0; j < dim; ++j) instance->outputFrame[j] = FtrScaleOutput(values[j], j, params);
    if (FtrRingWrite(&bufs.featureRing, instance->outputFrame, frameBytes) != 0) return kFtrFeatureRingFull;
    ++instance->nextOutputFrame;
  }
  return 0;
}

}  // namespace Corvane::Engines
