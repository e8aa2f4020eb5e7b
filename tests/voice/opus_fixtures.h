#pragma once
// Ogg Opus files made in memory with libopusenc, for the voice-note decoder's tests and its fuzz
// corpus: single links, chained links with different channel counts, and cut-off files.
#include <vector>

#include <QByteArray>

namespace opus_fixtures {

struct Link {
  int channels = 1;
  int duration_ms = 200;
  float amplitude = 0.4f;  // a 440 Hz tone on every channel; 0 gives silence
  int frame_ms = 20;       // Opus frame length: 120 makes a single read as large as it gets
};

// One logical stream per link, each with its own serial number, one after another: a chained file.
QByteArray make_ogg_opus(const std::vector<Link>& links);

}  // namespace opus_fixtures
