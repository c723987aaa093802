// The one way out for the few diagnostic lines that the engines print (the
// audio-quality engine's WAV-head notice and the network scorer's errors).
// The engines keep no log; these lines go to the standard output unless a
// sink is set, which is how tests read them.
#pragma once

namespace Corvane::Engines {

// Receives one diagnostic text (with its own line feed).
using RtDiagnosticSink = void (*)(const char* text);

// Passes `text` to the sink, or writes it to the standard output when none is
// set. Null does nothing.
void RtPrintDiagnostic(const char* text);

// Sets the sink (null: the standard output again) and returns the previous
// one. Meant for tests; the library never sets one.
RtDiagnosticSink RtSetDiagnosticSink(RtDiagnosticSink sink);

}  // namespace Corvane::Engines
