// The evaluation's parts shared by the recorder and the file scanner: the
// "paper_file" setting that starts the evaluation, and a run's end text
// (the end of the evaluation when the run had no evaluation failure, the
// "score" text and the "read_code" text).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/JsonParam.h"
#include "evaluation/core/OrvuInstance.h"

namespace Corvane::SoundUtility {

class EvluationImpl;

// "nOralScore:N,nCorrectScore:N,nFluencyScore:N,nRateScore:N,
// nRhythmDtwScore:N,nPitchDtwScore:N,nRateDtwScore:N", each N the unsigned
// 16-bit value in decimal.
// The steps of setting "paper_file" once the owner has allowed it: the
// current paper is dropped and a running evaluation destroyed; `value` "0"
// ends there (0). Otherwise the absolute path of `value` must exist (else
// an ERR log and 1), becomes `*paperFile`, and the evaluation is started
// on it; a non-zero start result is logged (ERR), the evaluation destroyed,
// the paper dropped, and the result returned.
int SetPaperFile(EvluationImpl* evaluation, const std::u16string& value, std::unique_ptr<std::string>* paperFile);

std::u16string ScoreText(const Evaluation::OrvuScore& score);

// With `*readCode` 0 the evaluation is ended into a zero-filled score
// record and a non-zero result becomes `*readCode`. Then "read_code:0x..."
// is logged (ERR), "score" is set when `*readCode` is 0 or 0x8000000F (a
// rejection still has its scores), and "read_code" is set to "0x" and the
// code in lower-case hexadecimal.
void AddEvaluationEnd(EvluationImpl* evaluation, int32_t* readCode, Base::JsonParam* text);

}  // namespace Corvane::SoundUtility
