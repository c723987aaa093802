#include "api/ChunkAnalysis.h"

#include "api/AvuKitImpl.h"
#include "base/LogFacade.h"

namespace Corvane::SoundUtility {

void ChunkAnalysis::AnalyseMono(AvuKitImpl& instance, const char*, int len, void*, std::vector<char>*) {
  const bool toneCheck = instance.RecordBound() && instance.LevelToneCheck();
  if (!instance.NotifyEnergy() && !instance.NotifyWaveform() && !toneCheck) return;
  Base::LogStream(Base::LOG_LVL_ERR) << "AvuKitImpl::AnalyseChunk - no chunk measures in this build, chunk of "
                                     << len << " bytes not analysed";
}

void ChunkAnalysis::AnalyseStereo(AvuKitImpl& instance, const char*, int len, void*) {
  if (!instance.NotifyEnergy() && !instance.NotifyWaveform()) return;
  Base::LogStream(Base::LOG_LVL_ERR) << "AvuKitImpl::OnDataStereo - no chunk measures in this build, chunk of "
                                     << len << " bytes not analysed";
}

}  // namespace Corvane::SoundUtility
