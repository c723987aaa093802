// The data path behind FtrAudioWrite: one processing step (a frame out of
// the audio ring, the running cepstral mean, the end of an utterance and
// the output of every ready frame), the 39-value delta window and the
// scaling to 16 bits.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct FtrInstance;
struct FtrChainBlock;
struct MfccState;

// Results of the readiness test of one output frame.
constexpr int32_t kFtrFrameNotYet = 5;        // not computed or not final
constexpr int32_t kFtrFrameNotNormalised = 11;

// One processing step; 0, or 4 when the feature ring is full.
int32_t FtrProcessStep(FtrInstance* instance);

// The running mean after frame frameCount - 1 was computed.
void FtrCmnUpdate(MfccState* mfcc, const FtrChainBlock& params);

// The end of an utterance: every remaining frame normalised, the done flag
// set, the initial mean adapted after 81 frames or more.
void FtrCmnFinish(MfccState* mfcc, const FtrChainBlock& params);

// The 13 or 39 values of frame t (before scaling), or 5 / 11 when the frame
// is not ready. `lastSeen`: the status-2 chunk has arrived.
int32_t FtrBuildFrame(const MfccState& mfcc, const FtrChainBlock& params, uint32_t t, bool lastSeen,
                      int32_t outValues[39]);

// Scales one value of output position j to 16 bits.
int16_t FtrScaleOutput(int32_t value, uint32_t position, const FtrChainBlock& params);

}  // namespace Corvane::Engines
