// A processing module for the router's tests: it claims request kinds 1, 3,
// 12 and 13 (priority 1 each, all adjustable), makes its sessions on the
// arena top as a real module does, and records what the router does with
// them. Every call goes to a log shared by the modules of a test, one line
// each: "<name><session> open", "begin", "end", "release", and
// "<name><session> <run kind>:<text bytes>" for every Process. A taken run
// can append scripted phones to the instance's current record.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "textfrontend/TfeRouter.h"

namespace Corvane::TextFrontEnd::Testing {

struct SeenRun {
  uint8_t kind;
  std::string text;
};

class TfeRecordingModule {
 public:
  TfeRecordingModule(std::vector<std::string>* log, std::string name);
  // The module record points back at this object.
  TfeRecordingModule(const TfeRecordingModule&) = delete;
  TfeRecordingModule& operator=(const TfeRecordingModule&) = delete;

  TfeProcessingModule* Module() { return &_record.base; }
  // Sets the priority for one request kind (0 = does not take it).
  void Claim(TfeRequestKind kind, uint8_t priority);
  void ClaimNothing();

  // Run kinds (bit 1 << kind) whose Process answers "taken"; all at first.
  uint32_t takes = 0xFFFFFFFFu;
  // Appended to the instance's current record (if any) for each taken run.
  std::vector<uint16_t> phones;
  // OpenSession gives null.
  bool failOpen = false;
  // CanHandle clears the env status.
  bool failAsk = false;

  // Every Process, every CanHandle {kind, value}, every Begin's scratch.
  std::vector<SeenRun> runs;
  std::vector<std::pair<uint8_t, uint32_t>> asked;
  std::vector<std::pair<uint8_t*, uint32_t>> scratches;
  // The sessions made so far (released ones included).
  std::vector<const TfeSession*> sessions;
  uint32_t live = 0;

  // The rounded arena size of one session record.
  static uint32_t SessionBytes();

 private:
  struct Record {
    TfeProcessingModule base;
    TfeRecordingModule* owner;
  };
  struct Session;

  static uint8_t CanHandle(ResEnv* env, TfeProcessingModule* module, TfeRequestKind kind, uint32_t value);
  static TfeSession* OpenSession(ResEnv* env, TfeProcessingModule* module);
  static void Release(ResEnv* env, TfeSession* session);
  static void Begin(ResEnv* env, TfeSession* session, uint8_t* scratch, uint32_t scratchBytes);
  static uint32_t Process(ResEnv* env, TfeSession* session, TfeRunKind kind, const uint8_t* text, uint32_t length);
  static void End(ResEnv* env, TfeSession* session);
  static Session* Of(TfeSession* session);
  static void ReleaseModule(ResEnv* env, TfeProcessingModule* module);
  static const TfeProcessingModuleOps kModuleOps;
  static const TfeSessionOps kSessionOps;
  void Log(const Session* session, const std::string& what);

  std::vector<std::string>* _log;
  std::string _name;
  uint8_t _priority[16] = {};
  Record _record;
};

}  // namespace Corvane::TextFrontEnd::Testing
