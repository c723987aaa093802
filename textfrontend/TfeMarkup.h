// Recognition of markup tags among the runs that the text analysis holds.
// A tag is written in ASCII or full-width brackets; the readers make every
// ASCII bracket full-width, so a tag always arrives as the symbol run
// '［' (A3DB), its content as runs, and the symbol run '］' (A3DD). A
// recognised tag becomes one run of class 1 whose text is the internal
// bytes from '［' to '］' and whose source span covers both brackets.
//
// The functions work on the run list of the text analysis through a view
// of its arrays (TfeRunList), so that the window stays the driver's own.
#pragma once
#include <cstdint>

#include "textfrontend/TfeEvents.h"
#include "textfrontend/TfeReaderSwitch.h"

namespace Corvane::TextFrontEnd {

// The window of the text analysis: at most this many bytes of internal
// text and this many run entries.
constexpr uint32_t kTfeWindowBytes = 384;
constexpr uint32_t kTfeWindowRuns = 60;

// A view of the driver's run list. Runs are held at the indices
// [*head, *head + *count) of the arrays; run i's text is the bytes
// [start[i], start[i] + length[i]) of `text`, and consecutive runs are
// contiguous there. *used bytes before the head's text have been handed on,
// *held bytes from there on are not; [sourceStart[i], sourceEnd[i]) is
// where run i came from in the input, in input bytes.
struct TfeRunList {
  uint8_t* text;  // kTfeWindowBytes
  uint16_t* used;
  uint16_t* held;
  uint8_t* head;
  uint8_t* count;
  uint8_t* runClass;      // kTfeWindowRuns each
  uint16_t* start;
  uint16_t* length;
  uint32_t* sourceStart;
  uint32_t* sourceEnd;
  uint8_t* runLanguage;
};

// The type of a lowercase tag letter: 1 makes a tag alone ([d], [w]), 2
// makes one with a second letter ([lx]), 3 makes one with a number ([b1]),
// 0 makes none (a, q, u, and every byte that is no lowercase letter).
uint8_t TfeTagLetterType(uint8_t letter);

// The tone letter A8A1-A8BB (GBK, two bytes) as a letter and an ASCII tone
// digit: ā á ǎ à -> a1-a4, and so on for e, i, o, u and ü (v1-v4); ü alone
// is v5 and ɑ is a5. False for ê (A8BA), which has no rewrite, and for
// every other pair.
bool TfeToneLetterRewrite(uint8_t b1, uint8_t b2, uint8_t* letter, uint8_t* digit);

// Called after a run was added while markup is on and at least two runs
// are held. When the newest run is '］' and the runs back to its '［' form a
// tag, they become one class-1 run (a pinyin reading [=hao3] may get a
// class-6 run DF C0 in front of it) and the answer is nonzero; otherwise
// nothing changes and the answer is 0. A '［' more than 12 runs back never
// opens a tag.
uint32_t TfeFindMarkupTag(TfeRunList* list);

// Called after a run was added while at least four runs are held, markup on
// or off: a pinyin reading written with a tone letter right after Chinese
// text, ［＝hǎo］, becomes the class-1 run ［＝hao3］ (nonzero answer).
uint32_t TfeFindToneAnnotation(TfeRunList* list);

// The weight that the runs of the markup run `text` added to the sentence
// weight: its length less 2, less 3 for the forms with '＝'; 0 for a text
// too short to be a tag.
uint32_t TfeMarkupTagWeight(const uint8_t* text, uint32_t length);

// The text analysis's own actions on the newest run, a tag just
// recognised: [cN] (6 bytes) sets the input code page 936, 950, 936 or 1200
// for N = 0-3 and removes the run; [iN] (6 bytes) sends the pinyin-input
// setting and leaves an empty class-0 run with the tag's source span; [d]
// (5 bytes), [jN] (6 bytes) and [mN]/[meN]/[mcN] send their settings and
// keep the run. `languageMask` is the language-section mask (bit 31 - i for
// section i). A listener that clears env->status stops the events.
void TfeApplyMarkupTagAction(ResEnv* env, TfeRunList* list, TfeListener* const* chain,
                             TfeReaderSwitch* readerSwitch, uint32_t languageMask);

}  // namespace Corvane::TextFrontEnd
