#include "api/AvuKitComponents.h"

#include "api/AvuSpeexStream.h"
#include "api/ChunkAnalysis.h"
#include "audio/CVolumeCtrl.h"
#include "audio/HardwareMonitorImpl.h"
#include "audio/LevelToneDevice.h"
#include "audio/MvxHelper.h"
#include "workers/AudiocheckerImpl.h"
#include "workers/AutogainImpl.h"
#include "workers/GainfileImpl.h"
#include "workers/GetVAD.h"
#include "workers/PlayerImpl.h"
#include "workers/RecorderImpl.h"
#include "workers/ScanfileImpl.h"

namespace Corvane::SoundUtility {

AvuKitComponents::~AvuKitComponents() = default;

std::unique_ptr<PlayerImpl> AvuKitComponents::CreatePlayer() { return std::make_unique<PlayerImpl>(); }

std::unique_ptr<HardwareMonitorImpl> AvuKitComponents::CreateMonitor() {
  return std::make_unique<HardwareMonitorImpl>();
}

std::unique_ptr<RecorderImpl> AvuKitComponents::CreateRecorder() { return std::make_unique<RecorderImpl>(); }

std::unique_ptr<AudiocheckerImpl> AvuKitComponents::CreateChecker() {
  return std::make_unique<AudiocheckerImpl>();
}

std::unique_ptr<CVolumeCtrl> AvuKitComponents::CreateVolumeCtrl() { return std::make_unique<CVolumeCtrl>(); }

std::unique_ptr<AvuSpeexStream> AvuKitComponents::CreateSpeexStream() { return AvuSpeexStream::Create(); }

ScanfileImpl& AvuKitComponents::ScanWorker() { return ScanfileImpl::Instance(); }

// The two gain workers are process-wide like the scanner, made on first use
// and destroyed when the library unloads (a run still working then is
// stopped and its thread joined by the worker's destructor). No operation of
// the library starts them; the instance only ever stops them.
SoundWorker& AvuKitComponents::AutoGainWorker() {
  static AutogainImpl worker;
  return worker;
}

SoundWorker& AvuKitComponents::FileGainWorker() {
  static GainfileImpl worker;
  return worker;
}

ChunkAnalysis& AvuKitComponents::Analysis() {
  static ChunkAnalysis analysis;
  return analysis;
}

MvxHelper& AvuKitComponents::AppVolumes() { return MvxHelper::Instance(); }

bool AvuKitComponents::SetLevelTone(uint8_t firstLevel, uint8_t secondLevel) {
  return LevelToneDevice::SetLevelTone(firstLevel, secondLevel);
}

int AvuKitComponents::GetVAD(const std::u16string& path, std::u16string* outText) {
  return SoundUtility::GetVAD(path, outText);
}

}  // namespace Corvane::SoundUtility
