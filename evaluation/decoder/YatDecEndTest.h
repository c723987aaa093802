// The end-of-utterance test: has the best path reached the last phone of
// the text, with enough phones of its word spoken for long enough?
#pragma once

#include <cstdint>

#include "evaluation/decoder/YatSearch.h"

namespace Corvane::Evaluation {

// Entries longer than this many frames (end - start) count as valid phones.
constexpr uint32_t kYatEndMinPhoneFrames = 5;

// Does nothing once s->endFlag is -1. Otherwise:
//  1. an empty s->trace is filled by tracing the best path back to frame 0;
//     still empty: stop;
//  2. the target phone: with settings.endTarget 0 the last record of the
//     grammar's phone table; otherwise the last phone of the sentence that
//     holds the last trace entry's unit (its phone record -> word ->
//     sentence -> the sentence's last word -> first phone + phone count -
//     1); a unit that is negative as i16 or names no record stops the test;
//  3. the newest trace entry whose unit is the target (none: stop);
//  4. total := the phone count of the target's word; walking back from that
//     entry over (target - the word's first phone + 1) entries, not past the
//     oldest, valid := the entries with end - start > 5;
//  5. logs "YatCheckAudioEnd nValidPhoneCnt: <valid>", " nTotalPhoneCount:
//     <total>" and "\n" (decimal numbers) through YatLog on s->heap;
//  6. valid x 8192 / total > settings.endRatio (Q13; a total of 0 never
//     ends) sets s->endFlag := -1.
void YatCheckAudioEnd(YatSearch* s);

}  // namespace Corvane::Evaluation
