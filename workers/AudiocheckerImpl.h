// The audio-check worker ("_AUDIOCHECKERIMPL_"): a file scanner that keeps
// the scanned audio and judges at the end of the scan, through the
// audio-quality engine, whether it holds usable speech. The host chooses the
// check model ("Audio_Check_Model": which failed check wins "err_code") and
// the threshold set ("Audio_Threshold_Model": the engine's configuration)
// through the instance, which calls the key/value SetParam below directly
// (not the worker's JSON-like one).
//
// A run: doStart reads the file's head (the scanner's) and makes a capture
// buffer of run length x 3200 bytes (one tenth of a second of 16 kHz 16-bit
// mono audio per unit of the run length); doWorking copies every chunk into
// it until it is full (longer audio is cut, shorter leaves zeros); doWorkEnd
// loads the four model files from "resource/" in the host executable's
// folder, writes the whole buffer to the engine in pieces of 3200 bytes and
// adds the verdicts to the end text:
//   "agc_code":1, one key per reported check (slots 3 to 10), "err_code"
//   (the first code of the check model's order that some item carries, else
//   1000) and "Aqc_SnrLowErr" (-1000 when no item set it).
// The engine lives only within doWorkEnd. A check that fails before its
// verdict is in the end text makes doWorkEnd return false, so the run ends
// with the frame's error code; failures to release the engine after that
// are logged and leave the verdict as it is.
//
// Threads: the hooks run on the worker thread (doStart on the starting
// thread); SetParam and GetParam on the host's thread. The selections and
// the code list are guarded by a lock and read once at the end of a scan.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engines/quality/AqcEngine.h"
#include "workers/ScanfileImpl.h"

namespace Corvane::SoundUtility {

class AudiocheckerImpl : public ScanfileImpl {
 public:
  // Check model "Audio_Check_Model_Manual", threshold set
  // "Audio_Threshold_Model_Loose".
  AudiocheckerImpl();
  ~AudiocheckerImpl() override;

  using ScanfileImpl::SetParam;
  // "Audio_Check_Model": "Audio_Check_Model_Manual" or
  // "Audio_Check_Model_Machine"; "Audio_Threshold_Model":
  // "Audio_Threshold_Model_Loose", "_Strict" or "_Moderate" (while a run
  // works, with a warning; the scan's end reads the selection). 0 accepted;
  // 1 for another key or an invalid value (ERR line, selection kept).
  virtual int SetParam(const std::u16string& key, const std::u16string& value);
  // 0 for "Audio_Check_Model" and "Audio_Threshold_Model", 1 otherwise.
  int GetParam(const std::u16string& key, std::u16string* out) override;

  // The winning orders of the two check models.
  static const std::vector<int32_t>& ManualCodes();
  static const std::vector<int32_t>& MachineCodes();

 protected:
  bool doStart(WorkDataInfo* record) override;
  int doWorking(WorkDataInfo* record, char** chunk, int* len) override;
  bool doWorkEnd(WorkDataInfo* record) override;

  // The engine's calls. The check reaches the engine only through these, so
  // that a test can stand a recording double in for it; each answers as the
  // engine's call of the same name.
  virtual int32_t EngineInitialize(Engines::AqcGlobal** out, const Engines::AqcModelImage* models,
                                   const char* config);
  virtual int32_t EngineCreateInstance(Engines::AqcGlobal* global, Engines::AqcInstance** out);
  virtual int32_t EngineSetParam(Engines::AqcInstance* instance, const char* key, const char* value);
  virtual int32_t EngineStart(Engines::AqcInstance* instance);
  virtual int32_t EngineAudioWrite(Engines::AqcInstance* instance, const Engines::AqcAudioData* data);
  virtual int32_t EngineGetResult(Engines::AqcInstance* instance, Engines::AqcResult** out);
  virtual int32_t EngineStop(Engines::AqcInstance* instance);
  virtual int32_t EngineDestroyInstance(Engines::AqcGlobal* global, Engines::AqcInstance* instance);
  virtual int32_t EngineUninitialize(Engines::AqcGlobal* global);

 private:
  struct CaptureBuffer;
  struct ModelImages;

  static void ReleaseCapture(WorkDataInfo* record);
  // Reads the four model files; false (with the ERR line) when one is
  // missing or cannot be read, and then nothing stays loaded.
  static bool LoadModels(ModelImages* images);
  // Steps of the check from the engine's initialisation to its release;
  // false when the verdict could not be had.
  bool RunCheck(WorkDataInfo* record, const CaptureBuffer& capture, const ModelImages& images,
                const std::string& config, const std::vector<int32_t>& codes);
  // Writes the buffer to a started instance; false after the ERR line.
  bool WriteCapture(Engines::AqcInstance* instance, const CaptureBuffer& capture);
  // Adds the verdicts of `result` to the run's end text.
  static void WriteVerdicts(WorkDataInfo* record, const Engines::AqcResult& result,
                            const std::vector<int32_t>& codes);
  // Stops (when `started`), destroys and uninitialises, logging each
  // failure; false when one failed. Everything is released either way.
  bool ReleaseEngine(Engines::AqcGlobal* global, Engines::AqcInstance* instance, bool started);

  // The three engine configuration texts by threshold set; fixed at
  // construction.
  std::map<std::u16string, std::string> _thresholdTexts;
  mutable std::mutex _selectionLock;  // guards the three fields below
  std::vector<int32_t> _checkCodes;
  std::u16string _thresholdModel;
  std::u16string _checkModel;
};

}  // namespace Corvane::SoundUtility
