/*
 * Turns windows of 16-bit samples into rows of 13 cepstral values and keeps the latest rows in a
 * history that the mean normalisation and the delta window read. MfccInit checks the settings,
 * picks the precomputed tables and allocates the work buffers; it must succeed before MfccFrame is
 * called. MfccFrame runs one window through the shared transform and filterbank, then through the
 * MFCC or the PLP branch. MfccReset begins a new utterance on the same buffers, and MfccFree gives
 * them back. The state keeps pointers to the runtime and the settings, so both must outlive it.
 */
#include "engines/features/MfccState.h"

#include <cstring>

#include "engines/features/FeatureTables.h"
#include "engines/features/FixedMul.h"
#include "engines/features/PlpChain.h"
#include "engines/runtime/EngineRuntime.h"

namespace Corvane::Engines {

namespace {

constexpr int32_t kBad = 3;
constexpr int32_t kNoMemory = 7;
// Frame numbers start at 4 so that the delta window of the first real frame, t - 4 to t + 4,
// begins at row 0 and not below it.
constexpr uint32_t kFirstFrame = 4;
constexpr uint32_t kRowBytes = kFtrCoefficients * 4;  // 52

template <typename T>
bool Allocate(EngineRuntime* rt, T** out, uint32_t bytes) {
  *out = static_cast<T*>(RtAlloc(rt, bytes));
  return *out != nullptr;
}

// The casts let one template release pointers to const data as well. Clearing the pointer keeps a
// second MfccFree from handing the same block back again.
template <typename T>
void Release(EngineRuntime* rt, T** pointer) {
  RtFree(rt, const_cast<void*>(static_cast<const void*>(*pointer)));
  *pointer = nullptr;
}

// The two special windows exist for 400 and 200 samples only; other lengths use the common table
// even with quimbo set. n must be a length that WindowIndexOf knows, which MfccInit checks first,
// because a negative index would read outside the table.
const int16_t* WindowFor(const FeatureTables& t, uint32_t n, bool quimbo) {
  if (quimbo && n == 400) return t.hammingTruncated400;
  if (quimbo && n == 200) return t.hammingEven200;
  return t.hamming[WindowIndexOf(n)];
}

}  // namespace

// All checks come before the state is touched, so a 3 leaves it unchanged. After a 7, the buffers
// allocated so far stay in the state for MfccFree. A state that still holds buffers must be freed
// first, since clearing it here would lose their pointers.
int32_t MfccInit(MfccState* state, EngineRuntime* runtime, const FtrChainBlock* params) {
  if (state == nullptr || params == nullptr) return kBad;
  const uint32_t n = params->windowSamples;
  const uint32_t rate = params->sampleRateHz;
  if (params->bandIndex > 3) return kBad;
  if (WindowIndexOf(n) < 0) return kBad;
  if (rate != 8000 && rate != 16000) return kBad;
  const bool wide = rate == 16000;
  // The band tables are built for one rate each.
  if (wide != (params->bandIndex >= kBand0To8000)) return kBad;
  const uint32_t fftSize = wide ? 512 : 256;
  // The window has to fit the transform buffer: 400 samples fit the 512 points of 16 kHz but not
  // the 256 of 8 kHz.
  if (n > fftSize) return kBad;
  // With deltas, one output frame needs nine rows at once, t - 4 to t + 4. Without them, five
  // slots hold the four start rows and the first real frame.
  const uint32_t minHistory = params->dim39Flag != 0 ? 9 : 5;
  if (params->backFrames < minHistory) return kBad;
  // The allocation size below is computed in 32 bits. At 52 bytes a row, 82595524 frames is the
  // largest count that does not wrap.
  if (uint64_t{params->backFrames} * kRowBytes > 0xFFFFFFFFu) return kBad;
  if (params->warpIndex >= kFtrWarpRowsTable || params->lifterType > 1) return kBad;

  const FeatureTables& t = FeatureTablesGet();
  std::memset(state, 0, sizeof(*state));
  state->runtime = runtime;
  state->params = params;
  state->dim = params->dim39Flag != 0 ? 39 : 13;
  state->fftSize = fftSize;
  state->half = fftSize / 2;
  state->quarter = fftSize / 4;
  // The base-2 logarithm of half the transform size: 2^8 = 256 and 2^7 = 128.
  state->log2Half = wide ? 8 : 7;
  state->winLen = n;
  // A hop of 10 ms, 160 samples at 16 kHz or 80 at 8 kHz. FtrProcessStep doubles it to get bytes.
  state->shift = rate / 100;
  const uint8_t band = params->bandIndex;
  const uint8_t row = params->warpIndex;
  state->melIndex = t.melIndex[band][row];
  state->melWeight = (band == kBand0To4000 && params->quimbo != 0) ? t.melWeightQuimbo[row] : t.melWeight[band][row];
  state->dct = &t.dct[params->lifterType][0][0];
  state->loudness = t.loudness[wide ? 1 : 0][row];
  state->lifter = t.lifter[params->lifterType];
  state->idftTable = &t.idft[0][0];
  state->cosTable = wide ? t.twiddle16k : t.twiddle8k;
  state->bitrevTable = wide ? t.bitrev16k : t.bitrev8k;
  state->window = WindowFor(t, n, params->quimbo != 0);

  FeatureChainSettings& chain = state->chain;
  chain.fftSize = fftSize;
  chain.log2Half = state->log2Half;
  chain.twiddle = state->cosTable;
  chain.bitrev = state->bitrevTable;
  chain.orSpan = ChainOrSpan::kWindowedSamples;
  chain.orCount = 0;
  chain.melIndex = state->melIndex;
  chain.melWeight = state->melWeight;
  chain.usePower = params->usePower != 0;
  chain.logOutput = ChainLogOutput::kQ22;
  chain.dct = state->dct;
  chain.dctRounded = false;
  chain.dctPostFactor = params->lifterType == 1 ? 128 : 4;
  chain.c0 = ChainC0::kShiftedSum;

  if (!Allocate(runtime, &state->history, params->backFrames * kRowBytes)) return kNoMemory;
  if (!Allocate(runtime, &state->fftBuf, 4 * fftSize)) return kNoMemory;
  if (!Allocate(runtime, &state->re, 2 * state->half + 2)) return kNoMemory;
  if (!Allocate(runtime, &state->im, 2 * state->half + 2)) return kNoMemory;
  if (!Allocate(runtime, &state->fbank, 4 * kFtrChannelSlots)) return kNoMemory;
  // The heap does not clear; the history starts cleared so that nothing
  // uninitialised is ever read.
  std::memset(state->history, 0, params->backFrames * kRowBytes);
  // The first buffer is the mean being subtracted, the second the initial mean and the third the
  // running sum of deviations. The first two start equal, so an utterance too short for a running
  // mean is normalised with the initial one. The test is for exactly 1, as in FtrProcessStep, so
  // the buffers exist whenever they are used.
  if (params->useCmn == 1) {
    if (!Allocate(runtime, &state->cmnBuf0, kRowBytes)) return kNoMemory;
    if (!Allocate(runtime, &state->cmnBuf1, kRowBytes)) return kNoMemory;
    if (!Allocate(runtime, &state->cmnBuf2, kRowBytes)) return kNoMemory;
    std::memcpy(state->cmnBuf0, params->cmnMean, kRowBytes);
    std::memcpy(state->cmnBuf1, params->cmnMean, kRowBytes);
    std::memset(state->cmnBuf2, 0, kRowBytes);
  }
  if (params->plpFlag != 0) {
    if (!Allocate(runtime, &state->plpA, 4 * kFtrChannelSlots)) return kNoMemory;
    if (!Allocate(runtime, &state->plpB, 4 * kFtrChannelSlots)) return kNoMemory;
  }
  // Clearing the state left frameCount at 0; the reset moves it to the first frame number.
  return MfccReset(state);
}

// The two mean buffers are left alone, so what FtrCmnFinish adapted carries over to the next
// utterance. Old history rows stay as well, but frames count as held only below frameCount.
int32_t MfccReset(MfccState* state) {
  if (state == nullptr) return kMfccNullState;
  state->frameCount = kFirstFrame;
  if (state->params != nullptr && state->params->useCmn == 1 && state->cmnBuf2 != nullptr) {
    std::memset(state->cmnBuf2, 0, kRowBytes);
    state->cmn = FtrCmnCounters{};
    // Has to start level with frameCount, since normalisation moves on from here one frame at a
    // time.
    state->cmn.normalisedUpTo = kFirstFrame;
  }
  return 0;
}

int32_t MfccFree(MfccState* state) {
  if (state == nullptr) return 0;
  EngineRuntime* rt = state->runtime;
  Release(rt, &state->history);
  Release(rt, &state->fftBuf);
  Release(rt, &state->re);
  Release(rt, &state->im);
  Release(rt, &state->fbank);
  Release(rt, &state->cmnBuf0);
  Release(rt, &state->cmnBuf1);
  Release(rt, &state->cmnBuf2);
  Release(rt, &state->plpA);
  Release(rt, &state->plpB);
  return 0;
}

int32_t MfccFrame(MfccState* state, const int16_t* samples) {
  const FtrChainBlock& p = *state->params;
  const FeatureChainSettings& chain = state->chain;
  const FeatureChainWork work{state->fftBuf, state->re, state->im, state->fbank};
  const uint32_t n = state->winLen;

  const int32_t mean = ChainLoadFrame(samples, n, state->fftSize, state->fftBuf);
  // Taken before pre-emphasis and windowing, so the energy is that of the plain samples.
  if (p.hasEnergy != 0) state->logEnergy = ChainLogEnergyQ20(state->fftBuf, n, mean);
  const uint32_t windowedOr = ChainPreEmphasisWindow(state->fftBuf, n, mean, state->window);
  // The exponent describes the scaling of the transform's result. Both branches below need it to
  // bring the filterbank values back to a common level.
  const int32_t exponent = ChainTransform(chain, ChainNormalisationOr(chain, state->fftBuf, windowedOr), work);
  ChainFilterbank(chain, work);

  int32_t values[kFtrCoefficients];
  if (p.plpFlag == 0) {
    int32_t log[kFtrChannels];
    ChainLogChannels(chain, state->fbank, exponent, log);
    ChainDct(chain, log, values);
    // The 13th value is the log energy in Q20 or, without energy, c0 from the log channels.
    values[12] = p.hasEnergy != 0 ? state->logEnergy : ChainC0Of(chain, log);
  } else {
    // z of the normalisation is e + log2Half (the transform halves
    // log2Half - 2 times after the start at z - 2), so q = z + 14 - log2Half
    // is e + 14.
    const int32_t q = exponent + 14;
    PlpLoudness(state->fbank, state->loudness, q, state->plpA);
    int64_t r[13];
    PlpAutocorr(state->plpA, state->idftTable, r);
    for (uint32_t i = 1; i <= 12; ++i) state->plpB[i] = SaturateToInt32(r[i]);
    int32_t a[13];
    const int64_t err = PlpDurbin(r, a);
    int32_t c[13];
    PlpLpcToCep(a, c);
    // On this path the 13th value is always the lifted log prediction error.
    PlpLifter(c, PlpLogErrorQ12(err), state->lifter, p.lifterType == 1, values);
  }

  // Written before the count goes up, so frameCount - 1 is always a finished row, the one
  // FtrCmnUpdate reads next.
  int32_t* row = MfccHistoryRow(state, state->frameCount);
  std::memcpy(row, values, sizeof(values));
  // The first real frame is copied into rows 0 to 3, giving its delta window left neighbours.
  // Plain slot numbers work here because the history has at least five slots.
  if (state->frameCount == kFirstFrame) {
    for (uint32_t slot = 0; slot < kFirstFrame; ++slot) std::memcpy(state->history[slot], values, sizeof(values));
  }
  ++state->frameCount;
  return 0;
}

}  // namespace Corvane::Engines
