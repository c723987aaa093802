/*
 * Brackets an evaluation run for the worker that owns the wrapper. SetPaperFile replaces the paper
 * and the engine together, so a path is held afterwards only when doStart succeeded on it.
 * AddEvaluationEnd takes the code the run collected, ends the evaluation if that code is still 0,
 * and writes the outcome into the end text.
 */
#include "workers/EvaluationEnd.h"

#include "base/LogFacade.h"
#include "base/NumberText.h"
#include "base/PathUtil.h"
#include "base/TextConvert.h"
#include "workers/EvluationImpl.h"

namespace Corvane::SoundUtility {

int SetPaperFile(EvluationImpl* evaluation, const std::u16string& value, std::unique_ptr<std::string>* paperFile) {
  paperFile->reset();
  if (evaluation->HasEngine()) evaluation->Destroy();
  if (value == u"0") return 0;
  const std::string path = Base::MakeAbsolutePath(Base::WStringToString(value));
  if (!Base::FileExists(path)) {
    Base::LogStream(Base::LOG_LVL_ERR) << "RecorderImpl SetParam failed, the file \"" << path << "\" is not exists.";
    return 1;
  }
  *paperFile = std::make_unique<std::string>(path);
  const uint32_t started = evaluation->doStart(path);
  if (started != 0) {
    Base::LogStream(Base::LOG_LVL_ERR) << "Evaluation->doStart failed.";
    // Needed even when no engine was created: a failed doStart can leave the packages open, and
    // Destroy closes them.
    evaluation->Destroy();
    paperFile->reset();
    return static_cast<int>(static_cast<int32_t>(started));
  }
  return 0;
}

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
  // The commas sit in the labels, so scores of 80 and 75 begin the text as
  // nOralScore:80,nCorrectScore:75.
  for (const auto& part : parts) text += std::string(part.label) + std::to_string(part.value);
  return Base::StringToWString(text);
}

void AddEvaluationEnd(EvluationImpl* evaluation, int32_t* readCode, Base::JsonParam* text) {
  Evaluation::OrvuScore score{};
  if (*readCode == 0) *readCode = static_cast<int32_t>(evaluation->End(&score));
  const std::string code = "0x" + Base::IntToHexString(*readCode);
  Base::LogStream(Base::LOG_LVL_ERR) << "read_code:" << code;
  // As an int32_t 0x8000000F is -2147483633, so the code is compared in its unsigned form.
  if (*readCode == 0 || static_cast<uint32_t>(*readCode) == EvluationImpl::kRejected) {
    text->SetString(u"score", ScoreText(score));
  }
  text->SetString(u"read_code", Base::StringToWString(code));
}

}  // namespace Corvane::SoundUtility
