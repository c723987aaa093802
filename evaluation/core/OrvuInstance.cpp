/*
 * Zeroes a whole parameter block and then writes its defaults, so a caller may pass uninitialized
 * memory and the two reserved words, which get no value of their own, end up 0.
 */
#include "evaluation/core/OrvuInstance.h"

namespace Corvane::Evaluation {

void YatParamDefaults(OrvuParamBlock* params) {
  *params = OrvuParamBlock{};
  params->modeWord0 = 3;
  params->responseTimeoutMs = 4000;
  params->maxSpeechSeconds = 0;
  params->vadSwitch = 0;
  params->silenceWaitMs = 0xFFFFFFFFu;
  params->sampleRateHz = 16000;
  params->templateSampleRateHz = 16000;
  params->grammarOption = 0xFFFFFFFFu;
  params->modeWord10 = 0xFFFFFFFFu;
  params->followSentence = FOLLOWSENTENCE_OFF;
  params->discardMs = 0;
  params->decoderOption = 0;
}

}  // namespace Corvane::Evaluation
