/*
 * Reads and writes Ogg files of Speex packets through libogg. Reading passes the file in blocks
 * through the sync layer, which yields pages, and the stream layer, which yields packets; these
 * are copied out as they appear. Writing runs the other way: header, comment packet and frames
 * enter one stream state in that order, and each finished page goes to the file. The FILE is
 * closed on every return path by its unique_ptr, while the libogg states are cleared by hand at
 * the end.
 */
#include "OggSpeex.h"

#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_header.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace Corvane::SoundUtility::Testing {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A page lies in two separate buffers, header and body. A short write of either gives false, and
// the body is not tried after a failed header.
bool WritePage(FILE* out, const ogg_page& page) {
  return std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out) ==
             static_cast<size_t>(page.header_len) &&
         std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out) ==
             static_cast<size_t>(page.body_len);
}

// Shifting makes the byte order independent of the host: 11 becomes 0B 00 00 00.
void PutLE32(Packet& p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<Packet> ReadOggPackets(const std::string& path) {
  std::vector<Packet> packets;
  FilePtr in(std::fopen(path.c_str(), "rb"));
  if (!in) return packets;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state stream;
  bool haveStream = false;
  for (;;) {
    char* buffer = ogg_sync_buffer(&sync, 4096);
    const size_t got = std::fread(buffer, 1, 4096, in.get());
    ogg_sync_wrote(&sync, static_cast<long>(got));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
      if (!haveStream) {
        // The stream state needs a serial number, which is known only once the first page has
        // arrived. That page decides which stream is read.
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        haveStream = true;
      }
      if (ogg_page_serialno(&page) != stream.serialno) continue;
      ogg_stream_pagein(&stream, &page);
      ogg_packet packet;
      while (ogg_stream_packetout(&stream, &packet) == 1) {
        // The packet's memory belongs to libogg and is reused by later calls, so the bytes are
        // copied at once.
        packets.emplace_back(packet.packet, packet.packet + packet.bytes);
      }
    }
    if (got == 0) break;
  }
  // Without a page the stream state was never initialised and must not be cleared.
  if (haveStream) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return packets;
}

bool WriteOggSpeex(const std::string& path, const std::vector<Packet>& frames) {
  FilePtr out(std::fopen(path.c_str(), "wb"));
  if (!out) return false;
  ogg_stream_state stream;
  ogg_stream_init(&stream, 20240605);

  SpeexHeader header;
  speex_init_header(&header, 16000, 1, &speex_wb_mode);
  header.frames_per_packet = 1;
  header.vbr = 0;
  header.nb_channels = 1;
  int headerBytes = 0;
  char* headerPacket = speex_header_to_packet(&header, &headerBytes);

  int lookahead = 0;
  // This encoder encodes nothing; it exists only to be asked for the lookahead used in the granule
  // positions.
  void* encoder = speex_encoder_init(&speex_wb_mode);
  speex_encoder_ctl(encoder, SPEEX_GET_LOOKAHEAD, &lookahead);
  speex_encoder_destroy(encoder);

  bool ok = true;
  ogg_packet op{};
  op.packet = reinterpret_cast<unsigned char*>(headerPacket);
  op.bytes = headerBytes;
  op.b_o_s = 1;
  op.packetno = 0;
  // packetin copies the data, so the header can be freed below. The flush then forces a page out,
  // which keeps the header on a page of its own.
  ogg_stream_packetin(&stream, &op);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) ok = ok && WritePage(out.get(), page);
  speex_header_free(headerPacket);

  const char vendor[] = "avuKit test";
  Packet comments;
  // strlen leaves out the closing zero byte, so the length written is 11 and matches the bytes
  // inserted next.
  PutLE32(comments, static_cast<uint32_t>(std::strlen(vendor)));
  comments.insert(comments.end(), vendor, vendor + std::strlen(vendor));
  PutLE32(comments, 0);
  op = ogg_packet{};
  op.packet = comments.data();
  op.bytes = static_cast<long>(comments.size());
  op.packetno = 1;
  ogg_stream_packetin(&stream, &op);
  while (ogg_stream_flush(&stream, &page) != 0) ok = ok && WritePage(out.get(), page);

  for (size_t i = 0; i < frames.size(); ++i) {
    Packet frame = frames[i];
    op = ogg_packet{};
    op.packet = frame.data();
    op.bytes = static_cast<long>(frame.size());
    // Numbers 0 and 1 went to the header and the comment packet.
    op.packetno = static_cast<ogg_int64_t>(2 + i);
    op.granulepos = static_cast<ogg_int64_t>((i + 1) * 320) - lookahead;
    op.e_o_s = (i + 1 == frames.size()) ? 1 : 0;
    // pageout gives a page only when enough data has gathered; the flush after the loop writes
    // what remains.
    ogg_stream_packetin(&stream, &op);
    while (ogg_stream_pageout(&stream, &page) != 0) ok = ok && WritePage(out.get(), page);
  }
  while (ogg_stream_flush(&stream, &page) != 0) ok = ok && WritePage(out.get(), page);
  ogg_stream_clear(&stream);
  return ok;
}

}  // namespace Corvane::SoundUtility::Testing
