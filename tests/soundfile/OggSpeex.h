// Test helper: Ogg Speex files, so that the outside speexenc and speexdec can
// be compared with the bare record streams of SPX files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::SoundUtility::Testing {

using Packet = std::vector<uint8_t>;

// Every packet of the file's first logical stream, headers included; empty
// when the file cannot be read as Ogg.
std::vector<Packet> ReadOggPackets(const std::string& path);

// Writes a one-stream Ogg Speex file: a wideband mono 16 kHz header (one
// frame per packet, no VBR), an empty comment packet, then one packet per
// frame with the granule positions speexenc gives (end sample of the frame
// less the encoder's lookahead). False when the file cannot be written.
bool WriteOggSpeex(const std::string& path, const std::vector<Packet>& frames);

}  // namespace Corvane::SoundUtility::Testing
