// The markup module: the processing module that takes the markup runs
// (request kind 1) from the router and turns each tag into settings on the
// instance's listener chain. It holds no state of its own: all effects of a
// tag live in the listeners that hear its events.
#pragma once
#include <cstdint>

#include "textfrontend/TfeEvents.h"
#include "textfrontend/TfeRouter.h"

namespace Corvane::TextFrontEnd {

struct TfeMarkupModule {
  TfeProcessingModule base;
  TfeListener* const* pListeners;
  // The instance's default-user-mode byte, which [d] sends back.
  const uint8_t* pDefaultUserMode;
};

// Makes the module on the arena top over the instance's listener chain.
// Null (env->status 0) when the arena has no room. It goes back through its
// Release operation, which must find it at the arena top.
TfeProcessingModule* TfeMarkupModuleCreate(ResEnv* env, TfeListener* const* chain, const uint8_t* defaultUserMode);

// The tag table: sends the events of the markup run `text` (from '［' to
// '］'). Let L be the byte after '［' and N the low four bits of the one
// after it. [bN] [fN] [gN] [hN] [jN] [kN] [nN] [oN] [rN] [yN] [zN] act when
// the tag is 6 bytes long and N is in range, [w] at 5 bytes, [d] at any
// length above 4; everything else ([eN] included) sends nothing. Returns
// all ones (taken), or 0 when a listener cleared env->status, after which
// nothing more is sent.
uint32_t TfeMarkupSendTagEvents(ResEnv* env, TfeListener* const* chain, uint8_t defaultUserMode, const uint8_t* text,
                                uint32_t length);

}  // namespace Corvane::TextFrontEnd
