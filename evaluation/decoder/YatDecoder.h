// The decoder: aligns the stream of feature vectors with a compiled search
// network by frame-synchronous Viterbi token passing over HMMs of up to
// three emitting states.
//
// Per stream: YatDecFtrBegin, YatDecFtrAppend for every feature vector,
// YatDecFtrEnd; the final alignment is then in result / resultCount (12-byte
// segments, oldest first). During decoding the flags below report a fresh
// tracking result (kinds 1 and 2), the end of the utterance (when the
// settings ask for the end test) and a recognised command (kind 3).
//
// All memory comes from the engine heap: one work block per stream, node
// instances in blocks of 400, path records in blocks of 1500. A new stream
// frees everything of the previous one.
#pragma once

#include <cstdint>

#include "evaluation/core/OrvuCodes.h"
#include "evaluation/core/YatCore.h"
#include "evaluation/core/YatFeatureFormat.h"
#include "evaluation/decoder/YatAlignEntry.h"
#include "evaluation/decoder/YatDecodeParams.h"

namespace Corvane::Evaluation {

struct YatSearch;

struct YatDecoder {
  YatCore* heap;
  YatSearch* search;
  // Heap copy of the final alignment, and its entries.
  YatAlignEntry* result;
  uint16_t resultCount;
  // -1 after a frame that made a tracking result.
  int32_t trackReady;
  // -1 when the command end test of kind 3 has fired.
  int32_t commandReady;
  // -1 after a frame in which the end of the utterance was detected.
  int32_t utteranceEnd;
  // -1 switches the command end test of kind 3 on (set by the modes).
  int32_t commandCheck;
};

// Allocates and clears the search block and creates its tracker. Codes: 0;
// qvORVU_ERR_ARGUMENT for a null decoder or heap; qvORVU_ERR_MEMORY (nothing
// stays allocated).
OrvuCode YatDecCreate(YatDecoder* decoder, YatCore* heap);

// Starts a stream over the compiled grammar (`grammarBytes` bytes, checked
// whole against the settings' model set before anything reads it) with a
// copy of `settings`. Codes: 0; qvORVU_ERR_ARGUMENT for a null decoder or
// settings, a grammar that fails the check, or settings without a model set
// or with maxFrames 0; qvORVU_ERR_STATE without a search block;
// qvORVU_ERR_MEMORY; kOrvuErrNoProgress when no token gets past the entry
// node.
OrvuCode YatDecFtrBegin(YatDecoder* decoder, const void* grammar, uint32_t grammarBytes,
                        const YatDecodeParams* settings);

// Decodes one feature vector (kYatFeatureDims values). Codes: 0;
// qvORVU_ERR_ARGUMENT for a null argument or a stream not begun;
// qvORVU_ERR_MEMORY; kOrvuErrNoProgress when no node is left active or the
// frame lies beyond maxFrames.
OrvuCode YatDecFtrAppend(const int16_t* feature, YatDecoder* decoder);

// Takes the final alignment into result / resultCount. Codes: 0;
// qvORVU_ERR_ARGUMENT (no decoder, or no frame decoded); qvORVU_REJECT when
// no path was found; qvORVU_ERR_MEMORY.
OrvuCode YatDecFtrEnd(YatDecoder* decoder);

// Frees the result, the tracker, the search's blocks and the search block.
// Null does nothing.
void YatDecDestroy(YatDecoder* decoder);

}  // namespace Corvane::Evaluation
