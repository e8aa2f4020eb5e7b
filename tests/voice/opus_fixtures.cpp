/*
 * Encodes a sine tone for each link and appends the resulting Ogg pages to one byte array, so
 * several links form a chained file. libopusenc hands its output to the callbacks here instead of
 * to a file, and an encoder failure surfaces as an exception.
 */
#include "voice/opus_fixtures.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <opusenc.h>

namespace opus_fixtures {
namespace {

int append(void* user, const unsigned char* data, opus_int32 len) {
  static_cast<QByteArray*>(user)->append(reinterpret_cast<const char*>(data), len);
  return 0;
}

// The array belongs to the caller, so there is nothing to close.
int no_close(void*) { return 0; }

int frame_size_setting(int frame_ms) {
  switch (frame_ms) {
    case 10:
      return OPUS_FRAMESIZE_10_MS;
    case 40:
      return OPUS_FRAMESIZE_40_MS;
    case 60:
      return OPUS_FRAMESIZE_60_MS;
    case 120:
      return OPUS_FRAMESIZE_120_MS;
    // A length not listed above, 20 included, gives 20 ms frames.
    default:
      return OPUS_FRAMESIZE_20_MS;
  }
}

void encode_link(QByteArray& out, const Link& link, int serial) {
  constexpr int RATE = 48000;
  const OpusEncCallbacks callbacks{append, no_close};
  OggOpusComments* comments = ope_comments_create();
  int error = OPE_OK;
  // Mapping family 1 (Vorbis channel order) is the one for 3 to 8 channels.
  OggOpusEnc* enc = ope_encoder_create_callbacks(&callbacks, &out, comments, RATE, link.channels,
                                                 link.channels > 2 ? 1 : 0, &error);
  // The encoder keeps its own copy of the comments; freeing them before the check covers the
  // failure path too.
  ope_comments_destroy(comments);
  if (!enc)
    throw std::runtime_error("the fixture encoder could not start: " + std::to_string(error));
  ope_encoder_ctl(enc, OPE_SET_SERIALNO(serial));
  ope_encoder_ctl(enc, OPUS_SET_EXPERT_FRAME_DURATION(frame_size_setting(link.frame_ms)));
  // 48 samples per channel for each ms: 200 ms gives 9600.
  const int frames = RATE / 1000 * link.duration_ms;
  std::vector<float> pcm(std::size_t(frames) * std::size_t(link.channels));
  for (int i = 0; i < frames; ++i) {
    const float v = link.amplitude * float(std::sin(2.0 * 3.14159265358979 * 440.0 * i / RATE));
    for (int c = 0; c < link.channels; ++c) pcm[std::size_t(i * link.channels + c)] = v;
  }
  const bool ok = ope_encoder_write_float(enc, pcm.data(), frames) == OPE_OK &&
                  ope_encoder_drain(enc) == OPE_OK;
  // Comes before the throw, so a failed link doesn't leak its encoder.
  ope_encoder_destroy(enc);
  if (!ok) throw std::runtime_error("encoding a fixture link failed");
}

}  // namespace

QByteArray make_ogg_opus(const std::vector<Link>& links) {
  QByteArray out;
  int serial = 0x5eed;
  // Neighbouring links need different serial numbers for a reader to tell where one stream ends
  // and the next begins.
  for (const Link& link : links) encode_link(out, link, serial++);
  return out;
}

}  // namespace opus_fixtures
