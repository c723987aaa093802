// Resynchronisation of passage reading (decoder kind 2): every 100 frames
// the best path is walked back to see whether the reader has left the
// reading order for long; if so the search restarts after the last
// well-read position, from the pause that follows it.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/decoder/YatPathStore.h"
#include "evaluation/decoder/YatSearch.h"

namespace Corvane::Evaluation {

// The Viterbi score (Q13 nats) of model `model` alone over frames
// firstFrame .. endFrame - 1, computed like the instance update: the entry
// token (score 0) at the first frame, each state's log-likelihood (a
// positive one counts as the floor) less the frame's backgroundLog entry,
// the frame's normLog entry taken off every slot after each frame. The
// features come again from settings.features (kYatFeatureBytes a frame).
// Gives the best emitting slot after the last frame; the floor for an
// empty or reversed range, a range past the frames decoded or maxFrames, a
// model outside the set, or no feature store.
int32_t YatDecScoreModel(YatSearch* s, uint32_t model, uint32_t firstFrame, uint32_t endFrame);

// The resynchronisation test, run by the frame step of kind 2 every 100
// frames. A record's place in the text comes from its node's group (a
// phone-record index; none = sentence 0, word 0). Nothing is done when the
// newest record of the best path is a silence or pause after its
// sentence's last word or outside the text. Otherwise the records are
// walked back, each a segment (start = previous frame + 1, 0 for the
// oldest; score = score + penalty sum - previous score, the acoustic part
// as in the trace, the previous score 0 for the oldest): in reading order (same sentence, no later word) they
// count speech phones and frames, pause frames, silence runs, trailing
// silence and a score sum (speech against the pause model 2, pauses
// against the silence model 0, both by YatDecScoreModel over the segment,
// kept in the token hashes by middle frame); the restart pause of an
// earlier restart (segment exactly -1 nat) is not counted. A record out of
// order is forgiven (the walk starts over from it) while fewer than 5
// speech phones, a longest silence run below 400 and trailing silence
// below 500 frames are counted and it lies outside sentence 0; else the
// first speech or outside record from it on is the restart record. With
// r = pause frames x 8192 / speech frames and a = score sum / speech frames:
// grammarOption 0 restarts unless r < 8192 and a > 16384 (more than 4
// phones) or when the longest silence run is 400 or more (4 or fewer);
// grammarOption 1 restarts with 5 or more phones when a <= 16384 or
// r >= 16384; other values never. A restart (YatDecRestart) is followed by
// a trace of the best path back to trackStart. Always 0: a failed restart
// is not reported.
OrvuCode YatDecResync(YatSearch* s);

// Restarts the search from `record`: the record must lie on the path at the
// best instance's best slot and its node must have a pause successor, and
// one path record must be had; only then is every instance released, the
// successor activated with every slot but the exit at the floor, a new
// record (successor, current frame, record's score - 8192, previous =
// record, penalty sum 0) put into its exit slot as its best, and every
// active instance propagated. Codes: 0; kOrvuErrNoProgress when the record
// is not on the best path, has no pause successor, or no record, instance
// or propagation can be had. A refusal found before the release leaves the
// search as it was.
OrvuCode YatDecRestart(YatSearch* s, YatPathRecord* record);

}  // namespace Corvane::Evaluation
