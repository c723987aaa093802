// The file gain worker ("_GAINFILEIMPL_"): a file scanner that runs the
// automatic gain control over a sound file of exactly ten seconds. Every
// chunk read goes to the gain control; at the end of the scan it judges the
// last seven seconds, and the end text gets, after the scanner's own pairs,
// "agc_code" (1 when the level was found acceptable, else 0) and "err_code"
// (the outside check's code, 0 when it was not consulted or found nothing).
// The gain control always has its constructed settings: it changes the
// recording volume and starts from the top gear.
//
// The gain control takes 16 kHz mono in 3200-byte chunks: its windows, its
// settling and its seven seconds count chunks. A stereo file's chunks are
// twice as long and would cover the wrong stretches of audio, so a file
// that is not mono is refused at the start (ERR line), as is one that does
// not last exactly 100 tenths of a second.
//
// It is a process-wide object (AvuKitComponents::FileGainWorker); no
// operation of the library starts it, and the instance stops it when its
// activity is the file gain check.
#pragma once

#include <functional>
#include <memory>

#include "workers/ScanfileImpl.h"

namespace Corvane::SoundUtility {

class AgcCore;

class GainfileImpl : public ScanfileImpl {
 public:
  // Makes the gain control of one run; null when it cannot be made.
  using CoreMaker = std::function<std::unique_ptr<AgcCore>()>;

  // The shipped set-up: the gain control on the chosen recording device's
  // mixer with the process-wide outside check.
  GainfileImpl();
  // Another gain control (the tests' set-ups).
  explicit GainfileImpl(CoreMaker makeCore);
  // A run that still works is stopped and its thread joined first: the
  // process-wide worker goes when the library unloads, and its run must not
  // outlive the code it runs.
  ~GainfileImpl() override;

  // The only length a gain scan accepts: 100 tenths of a second.
  static constexpr int32_t kRunTenths = 100;

 protected:
  bool doStart(WorkDataInfo* record) override;
  bool doStop(WorkDataInfo* record) override;
  bool doWorkBegin(WorkDataInfo* record) override;
  int doWorking(WorkDataInfo* record, char** chunk, int* len) override;
  bool doWorkEnd(WorkDataInfo* record) override;

 private:
  CoreMaker _makeCore;
};

}  // namespace Corvane::SoundUtility
