#include "engines/runtime/RtDiagnostics.h"

#include <atomic>
#include <cstdio>

namespace Corvane::Engines {

namespace {

// The engines run on several worker threads; the sink is read atomically.
std::atomic<RtDiagnosticSink> g_sink{nullptr};

}  // namespace

void RtPrintDiagnostic(const char* text) {
  if (text == nullptr) return;
  if (RtDiagnosticSink sink = g_sink.load()) {
    sink(text);
    return;
  }
  std::fputs(text, stdout);
}

RtDiagnosticSink RtSetDiagnosticSink(RtDiagnosticSink sink) { return g_sink.exchange(sink); }

}  // namespace Corvane::Engines
