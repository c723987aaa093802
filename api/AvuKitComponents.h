// Where an instance gets its components: its own workers, volume control,
// device monitor and Speex states, and the process-wide services it shares
// with every other instance. The shipped library uses this class as it is;
// tests derive from it and hand out fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane::SoundUtility {

class AudiocheckerImpl;
class AvuSpeexStream;
class ChunkAnalysis;
class CVolumeCtrl;
class HardwareMonitorImpl;
class MvxHelper;
class PlayerImpl;
class RecorderImpl;
class ScanfileImpl;
class SoundWorker;

class AvuKitComponents {
 public:
  AvuKitComponents() = default;
  virtual ~AvuKitComponents();
  AvuKitComponents(const AvuKitComponents&) = delete;
  AvuKitComponents& operator=(const AvuKitComponents&) = delete;

  // Per instance, made in the order of the instance's construction.
  virtual std::unique_ptr<PlayerImpl> CreatePlayer();
  virtual std::unique_ptr<HardwareMonitorImpl> CreateMonitor();
  virtual std::unique_ptr<RecorderImpl> CreateRecorder();
  virtual std::unique_ptr<AudiocheckerImpl> CreateChecker();
  virtual std::unique_ptr<CVolumeCtrl> CreateVolumeCtrl();
  // Null when the codec states cannot be made.
  virtual std::unique_ptr<AvuSpeexStream> CreateSpeexStream();

  // Process-wide, shared by all instances, never destroyed before them.
  virtual ScanfileImpl& ScanWorker();
  virtual SoundWorker& AutoGainWorker();
  virtual SoundWorker& FileGainWorker();
  virtual ChunkAnalysis& Analysis();
  virtual MvxHelper& AppVolumes();
  virtual bool SetLevelTone(uint8_t firstLevel, uint8_t secondLevel);
  virtual int GetVAD(const std::u16string& path, std::u16string* outText);
};

// The components the exports build their instances from. Each build of the
// library defines it once: the shipped library hands out AvuKitComponents
// itself (api/DefaultComponents.cpp); test builds hand out fakes.
std::shared_ptr<AvuKitComponents> ExportComponents();

}  // namespace Corvane::SoundUtility
