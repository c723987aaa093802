/*
 * Drives the engine through a table of functions, turning a paper into a compiled grammar and a
 * run's audio into an accept or a reject. doStart leaves behind the engine and the grammar that
 * Start hands back for each run. doWorking and End both give the engine something to do and then
 * let RunStepTillDone step it until it stops; _finishedEarly tells End that this already happened
 * during feeding. The reject model is read only in End, so a selection made during a run still
 * counts for it.
 */
#include "workers/EvluationImpl.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/JsonParam.h"
#include "base/LogFacade.h"
#include "base/PathUtil.h"
#include "platform/PaperText.h"
#include "workers/EngineBlockFill.h"

namespace Corvane::SoundUtility {

using Base::LOG_LVL_ERR;
using Base::LOG_LVL_INF;
using Base::LogStream;
using Evaluation::OrvuCode;
using Evaluation::OrvuScore;
using Evaluation::OrvuUnitIndex;

namespace {

// The packages, relative to the host executable's folder.
constexpr const char* kModelPackage = "resource/qvORVU31_Model.qrf";
constexpr const char* kDictionaryPackage = "resource/qvORVU_TxtFE_EE.qrf";

// Engine codes are logged as signed decimal numbers.
int32_t Signed(uint32_t code) { return static_cast<int32_t>(code); }

// The step statuses that are logged by name, and whether each ends the
// steps (returned) or the engine is stepped again. 0 (step again) and
// 0x8000000F (returned) are not logged; any other status is a failure.
struct NamedStatus {
  uint32_t status;
  const char* name;
  bool endsSteps;
};
constexpr NamedStatus kNamedStatuses[] = {
    {Evaluation::qvORVU_STARTSPEAKING, "qvORVU_STARTSPEAKING", false},
    {Evaluation::qvORVU_STOPSPEAKING, "qvORVU_STOPSPEAKING", false},
    {Evaluation::qvORVU_OVERTIMESPEAKING, "qvORVU_OVERTIMESPEAKING", false},
    {Evaluation::qvORVU_HIGHVOICE, "qvORVU_HIGHVOICE", false},
    {Evaluation::qvORVU_LOWVOICE, "qvORVU_LOWVOICE", false},
    {Evaluation::qvORVU_BUFFERFULL, "qvORVU_BUFFERFULL", true},
    {Evaluation::qvORVU_BUFFEREMPTY, "qvORVU_BUFFEREMPTY", true},
    {Evaluation::qvORVU_RESPONSETIMEOUT, "qvORVU_RESPONSETIMEOUT", true},
    {Evaluation::qvORVU_DONE, "qvORVU_DONE", true},
};

// Null means the status has no name here, which RunStepTillDone treats as a failure.
const NamedStatus* FindNamedStatus(uint32_t status) {
  for (const NamedStatus& named : kNamedStatuses) {
    if (named.status == status) return &named;
  }
  return nullptr;
}

}  // namespace

EvluationImpl::EvluationImpl(const OrvuFunctions* functions, std::string hostFolder)
    : _functions(functions != nullptr ? functions : &RealOrvuFunctions()),
      _hostFolder(hostFolder.empty() ? Base::GetModuleDirectory(nullptr) : std::move(hostFolder)),
      _rejectModel(kStrictModel) {
  // The map is filled only here and not changed afterwards, so SetParam can look a name up before
  // it takes _modelLock.
  _rejectModels[kLooseModel] = {kLoosePitch, kLooseRate};
  _rejectModels[kStrictModel] = {kStrictPitch, kStrictRate};
}

EvluationImpl::~EvluationImpl() {
  // Destroy hands the handle to the engine whatever it is, hence the test. The call after it
  // serves a start that opened packages but got no engine.
  if (_hEngine != nullptr) Destroy();
  CloseResources();
}

bool EvluationImpl::OpenPackage(OrvuResource* record, const char* relative, const char* missingText,
                                const char* failText) {
  const std::string path = _hostFolder + relative;
  if (!Base::FileExists(path)) {
    LogStream(LOG_LVL_ERR) << missingText << path;
    return false;
  }
  // 0 means failure here, the reverse of the engine calls in doStart, where 0 is success.
  if (OpenOrvuResource(record, path.c_str()) == 0) {
    LogStream(LOG_LVL_ERR) << failText;
    return false;
  }
  return true;
}

uint32_t EvluationImpl::doStart(const std::string& paperPath) {
  // The owner destroys the engine before every doStart; one left over (or
  // packages left open by a failed start) goes first all the same.
  if (_hEngine != nullptr) Destroy();
  CloseResources();
  // Cleared before anything can fail, so that a start that stops part way leaves no grammar or
  // paper text of the previous paper.
  _pGrammar = nullptr;
  _nGrammarSize = 0;
  _paperForEngine.clear();

  if (!OpenPackage(&_resModel, kModelPackage, "\\resource\\qvORVU31_Model.qrf Not Existed! file=",
                   "EvluationImpl::doStart load AM_res .\\resource\\qvORVU31_Model.qrf failed!")) {
    return kMissingFile;
  }
  if (!OpenPackage(&_resDict, kDictionaryPackage, "\\resource\\qvORVU_TxtFE_EE.qrf Not Existed! file=",
                   "EvluationImpl::doStart load dict_res .\\resource\\qvORVU_TxtFE_EE.qrf failed!")) {
    return kMissingFile;
  }
  // The block is filled from both records, so both packages must be open by now.
  FillOrvuInitBlock(&_initBlock, _resources);
  OrvuCode code = _functions->create(&_initBlock, &_hEngine);
  if (code != 0) {
    LogStream(LOG_LVL_ERR) << "OrvuCreate failed, return " << Signed(code);
    return code;
  }
  code = _functions->setParam(_hEngine, Evaluation::ORVU_PARAM_RESPONSETIMEOUT, kResponseTimeoutMs);
  if (code != 0) {
    LogStream(LOG_LVL_ERR) << "OrvuSetParam failed, return " << Signed(code);
    return code;
  }
  code = _functions->grmBegin(_hEngine);
  if (code != 0) {
    LogStream(LOG_LVL_ERR) << "OrvuGrmBegin failed, return " << Signed(code);
    return code;
  }
  // The paper is read between the begin and the append of the grammar. If it cannot be loaded, the
  // engine stays with a grammar begun but not ended, and the caller's Destroy disposes of it.
  code = LoadPaper(paperPath);
  if (code != 0) return code;
  code = _functions->grmAppend(_hEngine, _paperForEngine.data(), static_cast<uint32_t>(_paperForEngine.size()));
  if (code != 0) {
    LogStream(LOG_LVL_ERR) << "OrvuGrmAppend failed, return " << Signed(code);
    return code;
  }
  // grmEnd writes to locals, so the members take the grammar only once the call has succeeded.
  const void* grammar = nullptr;
  uint32_t size = 0;
  code = _functions->grmEnd(_hEngine, &grammar, &size);
  if (code != 0) {
    LogStream(LOG_LVL_ERR) << "OrvuGrmEnd failed, return " << Signed(code);
    return code;
  }
  _pGrammar = grammar;
  _nGrammarSize = size;
  return 0;
}

// Reads the whole paper into _pPaperText (zero-terminated) and its engine
// form into _paperForEngine.
uint32_t EvluationImpl::LoadPaper(const std::string& paperPath) {
  _pPaperText.reset();
  if (!Base::FileExists(paperPath)) {
    LogStream(LOG_LVL_ERR) << "Evluation paper file is not exist!";
    return kMissingFile;
  }
  std::FILE* stream = std::fopen(paperPath.c_str(), "rb");
  if (stream == nullptr) {
    LogStream(LOG_LVL_ERR) << "Evluation paper file cannot be opened! file=" << paperPath;
    return kMissingFile;
  }
  // The length stays -1 when the first seek fails, so the single test below covers a failed seek
  // and a failed ftell alike.
  long length = -1;
  if (std::fseek(stream, 0, SEEK_END) == 0) length = std::ftell(stream);
  if (length < 0 || std::fseek(stream, 0, SEEK_SET) != 0) {
    std::fclose(stream);
    LogStream(LOG_LVL_ERR) << "Evluation paper file cannot be opened! file=" << paperPath;
    return kMissingFile;
  }
  // The extra byte holds the final zero, so an empty file still gets a one-byte buffer. With
  // nothrow, a paper too large for memory gives a code instead of an exception.
  _pPaperText.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  if (!_pPaperText) {
    std::fclose(stream);
    LogStream(LOG_LVL_ERR) << "Evluation paper file is too large for memory! file=" << paperPath;
    return Evaluation::qvORVU_ERR_MEMORY;
  }
  std::memset(_pPaperText.get(), 0, static_cast<size_t>(length) + 1);
  const size_t got = std::fread(_pPaperText.get(), 1, static_cast<size_t>(length), stream);
  std::fclose(stream);
  // The view covers the bytes fread delivered, without the final zero, and the conversion may
  // refuse them.
  Platform::PaperTextResult paper = Platform::PaperTextForEngine(std::string_view(_pPaperText.get(), got));
  if (!paper.ok) {
    LogStream(LOG_LVL_ERR) << "Evluation paper file cannot be converted to the engine's code page at byte "
                           << static_cast<uint64_t>(paper.failOffset) << "! file=" << paperPath;
    return Evaluation::qvORVU_ERR_ARGUMENT;
  }
  _paperForEngine = std::move(paper.text);
  return 0;
}

uint32_t EvluationImpl::Start() {
  // Without this reset, a run that follows one that finished early would drop all its audio.
  _finishedEarly = false;
  const OrvuCode code = _functions->start(_hEngine, _pGrammar, _nGrammarSize);
  if (code != 0) {
    LogStream(LOG_LVL_ERR) << "OrvuStart failed, return " << Signed(code);
    return code;
  }
  _nAppended = 0;
  return 0;
}

uint32_t EvluationImpl::doWorking(char** chunk, int* len) {
  const char* data = chunk != nullptr ? *chunk : nullptr;
  // A null pointer or a length of 0 or less makes an empty chunk. It still counts in _nAppended
  // and, within the limits below, still steps the engine, with 0 samples.
  const int32_t length = (data != nullptr && len != nullptr && *len > 0) ? *len : 0;
  // The buffer only grows: after a chunk of 3200 bytes, one of 1600 reuses it. A failed allocation
  // sets the size to 0, so the next chunk that has bytes tries again.
  if (_nAudioCopySize < length) {
    _pAudioCopy.reset(new (std::nothrow) char[static_cast<size_t>(length)]);
    _nAudioCopySize = _pAudioCopy ? length : 0;
    if (!_pAudioCopy) {
      LogStream(LOG_LVL_ERR) << "EvluationImpl::doWorking - no memory for a copy of " << length << " bytes";
      return Evaluation::qvORVU_ERR_MEMORY;
    }
  }
  if (length > 0) std::memcpy(_pAudioCopy.get(), data, static_cast<size_t>(length));
  _nAppended += 1;
  // The count goes up before this test, so chunk 299 is passed on and chunk 300 is not. A dropped
  // chunk answers 0, and the owner's run goes on as usual.
  if (_nAppended >= kMaxChunks) return 0;
  // The engine has finished this run: nothing more reaches it.
  if (_finishedEarly) return 0;
  // The copy is 16-bit aligned (new[] aligns for any basic type); an odd
  // last byte is not passed.
  const OrvuCode code = _functions->appendAudio(_hEngine, reinterpret_cast<const int16_t*>(_pAudioCopy.get()),
                                                static_cast<uint32_t>(length / 2));
  if (code != 0) {
    LogStream(LOG_LVL_ERR) << "OrvuAppendAudio failed, return " << Signed(code);
    return code;
  }
  const OrvuCode status = RunStepTillDone(_hEngine);
  // More audio is wanted: the normal answer to a chunk.
  if (status == Evaluation::qvORVU_BUFFEREMPTY) return 0;
  // Both become 0 because a non-zero code would be kept as the run's read code, and End, which
  // fetches the scores, would not be called.
  if (status == Evaluation::qvORVU_DONE || status == Evaluation::qvORVU_REJECT) {
    _finishedEarly = true;
    return 0;
  }
  return status;
}

// Steps until the engine gives a status that ends the steps; the loop has no limit of its own. For
// the sequence 0, STARTSPEAKING, 0, BUFFEREMPTY it logs the two names and returns BUFFEREMPTY.
uint32_t EvluationImpl::RunStepTillDone(Evaluation::OrvuInstance* handle) {
  for (;;) {
    const OrvuCode status = _functions->runStep(handle);
    if (status == 0) continue;
    // Tested before the lookup: the table has no entry for a rejection, so it would be logged as a
    // failed step.
    if (status == Evaluation::qvORVU_REJECT) return status;
    const NamedStatus* named = FindNamedStatus(status);
    if (named == nullptr) {
      LogStream(LOG_LVL_ERR) << "OrvuRunStep failed, return " << Signed(status);
      return status;
    }
    LogStream(LOG_LVL_INF) << "OrvuRunStep return " << named->name;
    if (named->endsSteps) return status;
  }
}

uint32_t EvluationImpl::End(OrvuScore* score) {
  if (score == nullptr) return Evaluation::qvORVU_ERR_ARGUMENT;
  // An engine that finished while being fed is in its result state: it
  // refuses the end of the audio and further steps, and its scores wait.
  if (!_finishedEarly) {
    const OrvuCode code = _functions->endAudio(_hEngine);
    if (code != 0) {
      LogStream(LOG_LVL_ERR) << "OrvuEndAudio failed, return " << Signed(code);
      return code;
    }
    const OrvuCode status = RunStepTillDone(_hEngine);
    // BUFFEREMPTY is a normal answer in doWorking but a failure here, since no more audio will
    // come.
    if (status != Evaluation::qvORVU_DONE) {
      LogStream(LOG_LVL_ERR) << "RunStepTillDone failed, return " << Signed(status);
      return status;
    }
  }
  // Reached only after the steps succeeded, so the earlier failure returns leave the caller's
  // record as it was.
  std::memset(score, 0, sizeof *score);
  const OrvuUnitIndex whole = {Evaluation::kOrvuWholeUnit, Evaluation::kOrvuWholeUnit, Evaluation::kOrvuWholeUnit,
                               Evaluation::kOrvuWholeUnit};
  const OrvuCode code = _functions->getAllScore(_hEngine, &whole, score);
  // A rejection by the engine passes as a success of the query, because the thresholds below give
  // the verdict.
  if (code != 0 && code != Evaluation::qvORVU_REJECT) {
    LogStream(LOG_LVL_ERR) << "OrvuGetAllScore failed, return " << Signed(code);
    return code;
  }
  std::pair<float, float> thresholds;
  {
    // The pair is copied under the lock, so both thresholds belong to one model even if SetParam
    // switches it meanwhile. The lookup finds its entry because SetParam stores only names that
    // the map holds.
    std::lock_guard<std::mutex> lock(_modelLock);
    thresholds = _rejectModels.at(_rejectModel);
  }
  // The engine's own verdict is not used: the selected model decides.
  if (Accepts(thresholds, *score)) {
    LogStream(LOG_LVL_INF) << "OrvuGetAllScore qvORVU_OK";
    return 0;
  }
  LogStream(LOG_LVL_INF) << "OrvuGetAllScore qvORVU_REJECT";
  return kRejected;
}

// With a pitch score of 20000 and a rate score of 5000, the loose model accepts: -23347.2 < -20000
// and 4096 < 5000. The strict model passes the pitch, -22528 < -20000, but rejects on the rate, as
// 5734.4 is not below 5000.
bool EvluationImpl::Accepts(const std::pair<float, float>& thresholds, const OrvuScore& score) {
  return thresholds.first < -static_cast<float>(score.nPitchDtwScore) &&
         thresholds.second < static_cast<float>(score.nRateDtwScore);
}

// The pairs repeat those the constructor puts into the map, so a changed threshold must be changed
// in both places. An unknown name leaves the output untouched.
bool EvluationImpl::ModelThresholds(const std::u16string& model, std::pair<float, float>* thresholds) {
  if (model == kLooseModel) {
    *thresholds = {kLoosePitch, kLooseRate};
    return true;
  }
  if (model == kStrictModel) {
    *thresholds = {kStrictPitch, kStrictRate};
    return true;
  }
  return false;
}

uint32_t EvluationImpl::Destroy() {
  // The engine goes before the packages are closed, because it was created from a block that
  // refers to them.
  const OrvuCode code = _functions->destroy(_hEngine);
  // Forgotten even when the engine reports an error, so the same handle is not destroyed twice.
  // The grammar belongs to the engine and goes with it.
  _hEngine = nullptr;
  _pGrammar = nullptr;
  _nGrammarSize = 0;
  if (code != 0) LogStream(LOG_LVL_ERR) << "OrvuDestroy failed! return " << Signed(code);
  CloseResources();
  return code;
}

void EvluationImpl::CloseResources() {
  for (OrvuResource& record : _resources) {
    if (record.hFile != nullptr) EngineFileClose(nullptr, record.hFile);
    // Makes a repeated call harmless, which the destructor relies on when it calls this again
    // after Destroy.
    record.hFile = nullptr;
  }
}

int EvluationImpl::SetParam(const std::u16string& text) {
  const Base::JsonParam param(text);
  // A text without the key is no error and keeps the selection.
  if (!param.Has(kModelKey)) return 0;
  const std::u16string value = param.GetString(kModelKey);
  if (_rejectModels.count(value) == 0) {
    LogStream(LOG_LVL_ERR) << "The values " << value << " is invalid";
    return 1;
  }
  std::lock_guard<std::mutex> lock(_modelLock);
  _rejectModel = value;
  return 0;
}

int EvluationImpl::GetParam(const std::u16string& key, std::u16string* out) const {
  if (key != kModelKey) return 1;
  std::lock_guard<std::mutex> lock(_modelLock);
  // A null output only asks whether the key is known.
  if (out != nullptr) *out = _rejectModel;
  return 0;
}

}  // namespace Corvane::SoundUtility
