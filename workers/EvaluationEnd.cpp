#include "workers/EvaluationEnd.h"

#include "base/LogFacade.h"
#include "base/NumberText.h"
#include "base/TextConvert.h"
#include "workers/EvluationImpl.h"

namespace Corvane::SoundUtility {

std::u16string ScoreText(const Evaluation::OrvuScore& score) {
  const struct {
    const char* label;
    uint16_t value;
  } parts[] = {
      {"nOralScore:", score.nOralScore},           {",nCorrectScore:", score.nCorrectScore},
      {",nFluencyScore:", score.nFluencyScore},    {",nRateScore:", score.nRateScore},
      {",nRhythmDtwScore:", score.nRhythmDtwScore}, {",nPitchDtwScore:", score.nPitchDtwScore},
      {",nRateDtwScore:", score.nRateDtwScore},
  };
  std::string text;
  for (const auto& part : parts) text += std::string(part.label) + std::to_string(part.value);
  return Base::StringToWString(text);
}

void AddEvaluationEnd(EvluationImpl* evaluation, int32_t* readCode, Base::JsonParam* text) {
  Evaluation::OrvuScore score{};
  if (*readCode == 0) *readCode = static_cast<int32_t>(evaluation->End(&score));
  const std::string code = "0x" + Base::IntToHexString(*readCode);
  Base::LogStream(Base::LOG_LVL_ERR) << "read_code:" << code;
  if (*readCode == 0 || static_cast<uint32_t>(*readCode) == EvluationImpl::kRejected) {
    text->SetString(u"score", ScoreText(score));
  }
  text->SetString(u"read_code", Base::StringToWString(code));
}

}  // namespace Corvane::SoundUtility
