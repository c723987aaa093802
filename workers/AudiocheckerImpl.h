// The audio-check worker ("_AUDIOCHECKERIMPL_"): a file scanner that judges
// at the end of the scan whether the sound holds usable speech. The host
// chooses the check model ("Audio_Check_Model") and the threshold set
// ("Audio_Threshold_Model") through the instance, which calls the key/value
// SetParam below directly (not the worker's JSON-like one).
//
// This build has no audio-quality engine: the selections are refused (ERR
// line, 1) and cannot be read, and every check's start is refused.
#pragma once

#include "workers/ScanfileImpl.h"

namespace Corvane::SoundUtility {

class AudiocheckerImpl : public ScanfileImpl {
 public:
  AudiocheckerImpl();
  ~AudiocheckerImpl() override;

  using ScanfileImpl::SetParam;
  // 0 accepted; 1 for another key or an invalid value.
  virtual int SetParam(const std::u16string& key, const std::u16string& value);
  // 0 for "Audio_Check_Model" and "Audio_Threshold_Model", 1 otherwise.
  int GetParam(const std::u16string& key, std::u16string* out) override;

 protected:
  // Without the engine no check can be judged: every start is refused.
  bool doStart(WorkDataInfo* record) override;
};

}  // namespace Corvane::SoundUtility
