// The recording gain worker ("_AUTOGAINIMPL_"): a recorder that runs the
// automatic gain control over the first ten seconds it captures. Every
// captured block goes to the gain control, which moves the recording volume
// through its gears; at the end of the run the gain control judges the last
// seven seconds, and the end text gets, after the recorder's own pairs,
// "agc_code" (1 when the level was found acceptable, else 0) and "err_code"
// (the outside check's code, 0 when it was not consulted or found nothing).
//
// It is a process-wide object (AvuKitComponents::AutoGainWorker); no
// operation of the library starts it, and the instance stops it when its
// activity is the recording gain check.
//
// Configuration, read once when the worker is made: section "avuKit_cfg"
// of the host's configuration file, else section "cfg" of "avuKit.cfg"
// beside the library (Base::LocateConfigFile). Keys:
//   use_adjustvol       non-zero: the gain control changes the recording
//                       volume; 1 without a file, 0 when the section lacks it
//   use_curvol_atstart  non-zero: the gain control starts from the gear
//                       nearest the current recording volume; 0 otherwise
// SetParam changes either at run time; a change takes effect at the next
// start.
//
// Threads: doStart, doStop and SetParam on the host thread; the gain
// control is used only on the worker thread and released there (or by the
// next start, or with the worker, when a run never reached its end).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "audio/DeviceChoice.h"
#include "workers/RecorderImpl.h"

namespace Corvane::SoundUtility {

class AgcCore;

class AutogainImpl : public RecorderImpl {
 public:
  // Makes the gain control of one run; null when it cannot be made.
  using CoreMaker = std::function<std::unique_ptr<AgcCore>()>;

  // The shipped set-up: the capture device on ALSA, the gain control on the
  // chosen recording device's mixer with the process-wide outside check.
  AutogainImpl();
  // Another capture device and gain control (the tests' set-ups).
  AutogainImpl(DeviceChoice choice, CoreMaker makeCore);
  // A run that still works is stopped and its thread joined first: the
  // process-wide worker goes when the library unloads, and its run must not
  // outlive the code it runs.
  ~AutogainImpl() override;

  // "use_adjustvol" ("1" on, anything else off); only when that key is
  // absent, "use_curvol_atstart" (the same). Always 0. The recorder's own
  // keys are not handled here (the gain runs take no test paper and no
  // voice-activity check); "manual_close" is read as by every worker.
  int SetParam(const std::u16string& text) override;

  // The settings that the next start hands to its gain control.
  bool AdjustVol() const { return _bAdjustVol.load(); }
  bool CurVolAtStart() const { return _bCurVolAtStart.load(); }

  // Every gain run lasts ten seconds: 100 tenths.
  static constexpr int32_t kRunTenths = 100;

 protected:
  bool doStart(WorkDataInfo* record) override;
  bool doWorkBegin(WorkDataInfo* record) override;
  int doWorking(WorkDataInfo* record, char** chunk, int* len) override;
  bool doWorkEnd(WorkDataInfo* record) override;

 private:
  void ReadConfiguration();

  CoreMaker _makeCore;
  // Written by SetParam on one host thread, read by a start on another.
  std::atomic<bool> _bAdjustVol{true};
  std::atomic<bool> _bCurVolAtStart{false};
};

}  // namespace Corvane::SoundUtility
