/*
 * Stands in for a processing module by answering the router's callbacks from settings and writing
 * down what it receives. The static callbacks get only a base pointer, which they cast back to the
 * enclosing record to find the owning object. Opening a session ties it to that object, so Begin,
 * Process, End and Release reach the shared log and counters through the session alone.
 */
#include "TfeRecordingModule.h"

#include "textfrontend/TfeInstance.h"
#include "textfrontend/TfeSentence.h"

namespace Corvane::TextFrontEnd::Testing {

// The session lives in the arena (the router's page), so it holds nothing
// that needs a destructor.
struct TfeRecordingModule::Session {
  // Must stay the first member: Of() casts a TfeSession pointer straight to a Session.
  TfeSession base;
  TfeRecordingModule* owner;
  uint32_t serial;
};

TfeRecordingModule::TfeRecordingModule(std::vector<std::string>* log, std::string name)
    : _log(log), _name(std::move(name)), _record{{&kModuleOps}, this} {
  for (TfeRequestKind kind :
       {TfeRequestKind::kMarkup, TfeRequestKind::kSymbol, TfeRequestKind::kChinese, TfeRequestKind::kEnglish}) {
    Claim(kind, 1);
  }
}

// The kind is not range-checked here, so it must be below 16, the size of _priority.
void TfeRecordingModule::Claim(TfeRequestKind kind, uint8_t priority) {
  _priority[static_cast<uint8_t>(kind)] = priority;
}

void TfeRecordingModule::ClaimNothing() {
  for (uint8_t& p : _priority) {
    p = 0;
  }
}

// Rounds up to a multiple of the arena alignment; if that were 8, a 20-byte session would count as
// 24.
uint32_t TfeRecordingModule::SessionBytes() {
  return static_cast<uint32_t>((sizeof(Session) + Evaluation::kYatArenaAlign - 1) / Evaluation::kYatArenaAlign *
                               Evaluation::kYatArenaAlign);
}

TfeRecordingModule::Session* TfeRecordingModule::Of(TfeSession* session) { return reinterpret_cast<Session*>(session); }

void TfeRecordingModule::Log(const Session* session, const std::string& what) {
  if (_log != nullptr) {
    _log->push_back(_name + std::to_string(session->serial) + " " + what);
  }
}

uint8_t TfeRecordingModule::CanHandle(ResEnv* env, TfeProcessingModule* module, TfeRequestKind kind, uint32_t value) {
  TfeRecordingModule* self = reinterpret_cast<Record*>(module)->owner;
  self->asked.emplace_back(static_cast<uint8_t>(kind), value);
  // The question is already in `asked`, so a test can count the calls made up to a failure.
  if (self->failAsk) {
    env->status = 0;
    return 0;
  }
  const auto index = static_cast<uint8_t>(kind);
  return index < 16 ? self->_priority[index] : 0;
}

TfeSession* TfeRecordingModule::OpenSession(ResEnv* env, TfeProcessingModule* module) {
  TfeRecordingModule* self = reinterpret_cast<Record*>(module)->owner;
  if (self->failOpen) {
    return nullptr;
  }
  auto* session =
      static_cast<Session*>(Evaluation::YatArenaAllocTop(static_cast<uint32_t>(sizeof(Session)), env->arena));
  if (session == nullptr) {
    return nullptr;
  }
  session->base.ops = &kSessionOps;
  session->owner = self;
  // Released sessions stay in `sessions`, so serials start at 1 and are not reused.
  session->serial = static_cast<uint32_t>(self->sessions.size() + 1);
  self->sessions.push_back(&session->base);
  ++self->live;
  self->Log(session, "open");
  return &session->base;
}

// Gives back the topmost bytes rather than a given address, so sessions must be released newest
// first. The log line comes first because it reads the serial from that memory.
void TfeRecordingModule::Release(ResEnv* env, TfeSession* session) {
  Session* s = Of(session);
  s->owner->Log(s, "release");
  --s->owner->live;
  Evaluation::YatArenaReleaseTop(static_cast<uint32_t>(sizeof(Session)), env->arena);
}

void TfeRecordingModule::Begin(ResEnv*, TfeSession* session, uint8_t* scratch, uint32_t scratchBytes) {
  Session* s = Of(session);
  s->owner->scratches.emplace_back(scratch, scratchBytes);
  s->owner->Log(s, "begin");
}

uint32_t TfeRecordingModule::Process(ResEnv* env, TfeSession* session, TfeRunKind kind, const uint8_t* text,
                                     uint32_t length) {
  Session* s = Of(session);
  TfeRecordingModule* self = s->owner;
  const auto k = static_cast<uint8_t>(kind);
  std::string bytes(reinterpret_cast<const char*>(text), length);
  self->runs.push_back(SeenRun{k, bytes});
  self->Log(s, std::to_string(k) + ":" + bytes);
  // Declined runs are recorded above too. With takes = 6 (bits 1 and 2), kinds 1 and 2 are taken
  // and kind 3 returns 0. The check against 32 keeps the shift within the mask's width.
  if (k >= 32 || (self->takes & (1u << k)) == 0) {
    return 0;
  }
  auto* instance = static_cast<TfeInstance*>(env->ownerInstance);
  if (instance != nullptr && instance->pRecord != nullptr) {
    TfeSentence* record = instance->pRecord;
    for (uint16_t phone : self->phones) {
      // Phones beyond kTfeMaxPhones are dropped silently, and the run still counts as taken.
      if (record->nPhoneCount < kTfeMaxPhones) {
        record->anPhone[record->nPhoneCount++] = phone;
      }
    }
  }
  return 0xFFFFFFFFu;
}

void TfeRecordingModule::End(ResEnv*, TfeSession* session) {
  Session* s = Of(session);
  s->owner->Log(s, "end");
}

void TfeRecordingModule::ReleaseModule(ResEnv*, TfeProcessingModule*) {}

const TfeProcessingModuleOps TfeRecordingModule::kModuleOps = {ReleaseModule, CanHandle, OpenSession};
const TfeSessionOps TfeRecordingModule::kSessionOps = {Release, Begin, Process, End};

}  // namespace Corvane::TextFrontEnd::Testing
