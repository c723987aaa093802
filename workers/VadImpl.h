// The recorder's voice-activity wrapper: feeds every recorded chunk to the
// voice-activity engine, follows its per-frame speech decisions (10-ms
// frames, 1 speech, 0 no speech) and tells the recorder when silence or
// speech has lasted longer than its limits.
//
// Per recorder: Init once per recording with voice checking on (the model
// and the engine then stay until the wrapper goes); per run Start, doWorking
// for every chunk, Stop. Without an engine (an Init that failed) Start
// succeeds without an instance and doWorking reports nothing, so the
// recording runs without voice-activity events.
//
// Threads: Init, Start, doWorking and Stop on one thread at a time (the
// recorder's host thread between runs, its worker thread during one).
// SetParam and GetParam may come from the host thread at any time: the
// limits are atomics read once per chunk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engines/vad/VoiceActivity.h"
#include "workers/VadSetup.h"

namespace Corvane::SoundUtility {

class VadImpl {
 public:
  // doWorking's results.
  static constexpr int kEngineFailed = 0;
  static constexpr int kNothingToReport = 1;
  static constexpr int kSpeechTooLong = 2;
  static constexpr int kSilenceTooLong = 3;

  // Both limits 1000 frames (10 s).
  VadImpl();
  virtual ~VadImpl();
  VadImpl(const VadImpl&) = delete;
  VadImpl& operator=(const VadImpl&) = delete;

  // True when the engine is initialised. Reads the model file and fills the
  // block until both are done once; an Init that failed (no model yet) is
  // tried in full again by the next one.
  bool Init();
  // Resets the frame counters and makes and starts the instance when there
  // is an engine and no instance yet. False when creating or starting it
  // failed.
  bool Start();
  // Feeds `chunk` (`len` bytes of 16 kHz 16-bit mono PCM) in pieces of at
  // most 3200 bytes, reads the frame statuses the engine has decided and
  // drains both output streams after each piece. kSilenceTooLong and
  // kSpeechTooLong come with "[T1,T2]" in `*outReport` (tenths of a second,
  // from the last speech frame or the speech's start to now); the limit
  // counts again from now, so the report repeats every limit's worth of
  // further silence or speech. kEngineFailed when a write or a drain failed.
  int doWorking(const char* chunk, int len, std::string* outReport);
  // Stops and destroys the instance. False when destroying it failed.
  bool Stop();
  // Releases the engine (not the model).
  void UnInit();

  // "vad_speech_time" and "vad_slience_time": the limit in tenths of a
  // second, as decimal text; 0. Any other key: 1, `*out` untouched.
  int GetParam(const std::u16string& key, std::u16string* out) const;
  // A JSON-like text: with "vad_speech_time" only that key is applied, else
  // "vad_slience_time"; the value is tenths of a second, decimal digits
  // only, above 0, and ten times it must fit in 31 bits. True when the value
  // was refused (ERR line, limit kept); false when applied or absent.
  bool SetParam(const std::u16string& text);

  // For inspection by tests: the number of frames whose status was read
  // since Start, and every status read, with its frame index.
  uint32_t FramesRead() const { return _nFrame; }
  void SetStatusProbe(std::function<void(uint32_t frame, int16_t status)> probe) { _statusProbe = std::move(probe); }

 private:
  void ReadStatuses();
  void TakeStatus(uint16_t status);
  bool ApplyLimit(const std::u16string& value, std::atomic<uint32_t>* limit);

  std::unique_ptr<Engines::EngineInitParam> _pInitParam;
  Engines::VadGlobal* _hVadGlobal = nullptr;
  Engines::VadInstance* _hVadInst = nullptr;
  std::unique_ptr<uint8_t[]> _pReadBuffer;
  VadModelImage _pModel;
  std::unique_ptr<Engines::VadAudioData> _pAudioData;
  std::unique_ptr<Engines::VadReadDesc> _pReadDesc;
  std::unique_ptr<Engines::VadWriteResult> _pWriteResult;
  uint32_t _nFrame = 0;                        // next frame whose status is read
  uint16_t _nStatus = 0;                       // status of the last frame read
  uint16_t _nPrevStatus = 0;                   // status of the frame before it
  uint32_t _nSpeechStart = 0;                  // frame where the current speech began, or the last report
  uint32_t _nSpeechEnd = 0;                    // last speech frame, or the last report
  std::atomic<uint32_t> _nSpeechLimit{1000};   // frames
  std::atomic<uint32_t> _nSilenceLimit{1000};  // frames
  // The block was filled and the whole model read (by an Init that got that
  // far); until then every Init does both again.
  bool _modelReady = false;
  std::function<void(uint32_t, int16_t)> _statusProbe;
};

}  // namespace Corvane::SoundUtility
