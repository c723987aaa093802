// The evaluation wrapper: drives the spoken-English evaluation engine for
// one recording or one scanned file. The recorder and the file scanner own
// one each.
//
// Use: doStart once per test paper (it opens the two resource packages
// beside the host executable, "resource/qvORVU31_Model.qrf" and
// "resource/qvORVU_TxtFE_EE.qrf", creates the engine with a response
// time-out of 200000 ms and compiles the paper into the engine's grammar);
// then per run Start, doWorking for every 3200-byte chunk of 16 kHz 16-bit
// mono PCM, and End, which reads the seven scores and accepts or rejects
// them by the selected reject threshold model; Destroy before the next
// doStart (also after a doStart that failed) and on destruction.
//
// Results are the engine's 32-bit codes, plus 0x8000000E for a resource
// package or paper file that is missing or cannot be opened (the engine
// uses the same value for a search that cannot go on).
//
// Statuses while feeding: the engine asks for more audio after every normal
// chunk (19), which doWorking answers with 0 so that the run goes on. The
// end of the evaluation (34) or a rejection (0x8000000F) also gives 0, and
// the feeding stops there: later chunks do not reach the engine, and End
// then goes straight to the score query and the thresholds (the engine has
// finished and would refuse the end of the audio and another step). A
// response time-out (24) and a full queue (17) are returned as they are; the
// owner then keeps the status as its read code and does not call End.
//
// Threads: one at a time. doStart, Destroy and SetParam on the host's
// thread inside the owner's parameter call, the others on the owner's worker
// thread; the owner never changes the paper while its worker runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "api/EngineBlocks.h"
#include "evaluation/OrvuApi.h"
#include "workers/OrvuFunctions.h"

namespace Corvane::SoundUtility {

class EvluationImpl {
 public:
  // The wrapper's own code: a package or the paper file is missing or
  // cannot be opened.
  static constexpr uint32_t kMissingFile = 0x8000000Eu;
  // End: the scores missed the selected model's thresholds.
  static constexpr uint32_t kRejected = 0x8000000Fu;
  // doWorking: of each run, chunks 1 to kMaxChunks - 1 (29.9 s of 3200-byte
  // chunks) reach the engine, later ones do not.
  static constexpr uint64_t kMaxChunks = 300;
  // The engine's response time-out set by doStart, in milliseconds.
  static constexpr uint32_t kResponseTimeoutMs = 200000;

  // The reject threshold models: pitch threshold P and rate threshold R as
  // single-precision floats; accepted when P < -nPitchDtwScore and
  // R < nRateDtwScore (both compared as floats, equality rejects).
  static constexpr const char16_t* kLooseModel = u"Reject_Threshold_Model_Loose";
  static constexpr const char16_t* kStrictModel = u"Reject_Threshold_Model_Strict";
  // The nearest single-precision values of -23347.2 and 5734.4.
  static constexpr float kLoosePitch = -23347.2f;
  static constexpr float kLooseRate = 4096.0f;
  static constexpr float kStrictPitch = -22528.0f;
  static constexpr float kStrictRate = 5734.4f;
  static constexpr const char16_t* kModelKey = u"Reject_Threshold_Model";

  // `functions`: the engine's functions (null: the built-in engine's); the
  // table must outlive the wrapper. `hostFolder`: the folder, with its final
  // "/", in which the "resource" folder of the packages is looked for; empty:
  // the host executable's folder.
  explicit EvluationImpl(const OrvuFunctions* functions = nullptr, std::string hostFolder = {});
  ~EvluationImpl();
  EvluationImpl(const EvluationImpl&) = delete;
  EvluationImpl& operator=(const EvluationImpl&) = delete;

  // `paperPath`: narrow (UTF-8) path of the paper file. 0, kMissingFile,
  // 0x80000003 for a paper that cannot be converted for the engine, or the
  // failing engine call's code. A failure leaves the packages open and
  // maybe an engine: the caller calls Destroy.
  uint32_t doStart(const std::string& paperPath);
  // Starts a run on the compiled grammar; 0 or the engine's code.
  uint32_t Start();
  // One chunk (`*len` bytes at `*chunk`, which stay unchanged). 0 when the
  // chunk was not passed on or the engine wants more (19), has finished
  // (34) or rejected (0x8000000F); the append code when appending failed;
  // else the status that ended the engine's steps (17, 24, or a failure).
  uint32_t doWorking(char** chunk, int* len);
  // Ends the run and fills `score` (also when rejected): 0 accepted,
  // kRejected, or a failure code.
  uint32_t End(Evaluation::OrvuScore* score);
  // Destroys the engine (its code: 0, or the engine's invalid-handle code
  // when there was none) and closes both packages.
  uint32_t Destroy();

  // A JSON-like text; with "Reject_Threshold_Model" its value must name one
  // of the two models (else ERR line, 1, selection kept). 0 otherwise.
  int SetParam(const std::u16string& text);
  // "Reject_Threshold_Model": the selected model's name, 0. Other keys: 1,
  // `*out` unchanged.
  int GetParam(const std::u16string& key, std::u16string* out) const;

  // The decision of End for a model's thresholds (P, R) and a score.
  static bool Accepts(const std::pair<float, float>& thresholds, const Evaluation::OrvuScore& score);
  // The thresholds of a model by name; false for another name.
  static bool ModelThresholds(const std::u16string& model, std::pair<float, float>* thresholds);

  // For inspection: an engine exists; chunks given since the last Start;
  // the paper's bytes as the grammar got them; the compiled grammar (the
  // engine's, valid while the engine lives); the packages' folder.
  bool HasEngine() const { return _hEngine != nullptr; }
  const void* Grammar() const { return _pGrammar; }
  uint32_t GrammarSize() const { return _nGrammarSize; }
  uint64_t ChunksAppended() const { return _nAppended; }
  const std::string& PaperForEngine() const { return _paperForEngine; }
  const std::string& HostFolder() const { return _hostFolder; }

 private:
  uint32_t RunStepTillDone(Evaluation::OrvuInstance* handle);
  bool OpenPackage(OrvuResource* record, const char* relative, const char* missingText, const char* failText);
  uint32_t LoadPaper(const std::string& paperPath);
  void CloseResources();

  const OrvuFunctions* _functions;
  std::string _hostFolder;
  OrvuInitBlock _initBlock{};
  // The acoustic model, then the dictionary: the engine reads them as two
  // consecutive records.
  OrvuResource _resources[2]{};
  OrvuResource& _resModel = _resources[0];
  OrvuResource& _resDict = _resources[1];
  const void* _pGrammar = nullptr;  // owned by the engine
  uint32_t _nGrammarSize = 0;
  std::unique_ptr<char[]> _pPaperText;  // the whole paper file, zero-terminated
  std::string _paperForEngine;
  std::unique_ptr<char[]> _pAudioCopy;
  int32_t _nAudioCopySize = 0;
  Evaluation::OrvuInstance* _hEngine = nullptr;
  uint64_t _nAppended = 0;
  // The engine finished (34) or rejected (0x8000000F) while being fed: the
  // rest of the run's chunks are dropped and End skips the end of the audio.
  bool _finishedEarly = false;
  std::map<std::u16string, std::pair<float, float>> _rejectModels;
  // The selection may be changed by the host (SetParam) while a run ends on
  // the worker thread (End): the lock guards it.
  mutable std::mutex _modelLock;
  std::u16string _rejectModel;
};

}  // namespace Corvane::SoundUtility
