// The session context of an audio-quality instance: what every module of
// the chain reaches through its header. Allocated on the engine heap at the
// first start and freed when the instance is destroyed; its pointers refer
// to parts of the instance and of the global, which outlive it.
#pragma once

#include <cstdint>

namespace Corvane::Engines {

struct EngineRuntime;
struct AqcParam;
struct AqcAudioState;
struct AqcResultArea;
struct AqcShared;

struct AqcContext {
  EngineRuntime* runtime;
  // The instance's parameters (read per piece; only "aqc_time_len" changes
  // while running).
  AqcParam* param;
  AqcAudioState* audio;
  AqcResultArea* results;
  // The global's models.
  AqcShared* shared;
  void* unused;
};

}  // namespace Corvane::Engines
