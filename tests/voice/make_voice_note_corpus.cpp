// Writes the voice-note decoder's fuzz seeds into the folder given (fuzz/corpus/voice_note_decode):
// make_voice_note_corpus DIR
#include <cstdio>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QString>

#include "voice/opus_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  using opus_fixtures::Link;
  using opus_fixtures::make_ogg_opus;
  // Fields are channels, duration in ms, amplitude and frame length in ms: eight channels in 20 ms
  // frames, then mono in one 120 ms frame. The cut seeds below are prefixes of these bytes.
  const QByteArray eight_then_mono = make_ogg_opus({{8, 120, 0.4f, 20}, {1, 120, 0.4f, 120}});
  const std::vector<std::pair<const char*, QByteArray>> seeds = {
      {"mono.opus", make_ogg_opus({{1, 200, 0.4f, 20}})},
      {"mono_120ms_frames.opus", make_ogg_opus({{1, 240, 0.4f, 120}})},
      {"stereo.opus", make_ogg_opus({{2, 100, 0.4f, 20}})},
      {"six_channels.opus", make_ogg_opus({{6, 100, 0.4f, 20}})},
      {"chained_8_then_1.opus", eight_then_mono},
      {"chained_1_then_8.opus", make_ogg_opus({{1, 120, 0.4f, 120}, {8, 120, 0.4f, 20}})},
      {"chained_2_1_6.opus",
       make_ogg_opus({{2, 60, 0.4f, 20}, {1, 60, 0.0f, 60}, {6, 60, 0.4f, 20}})},
      {"cut_in_headers.opus", eight_then_mono.left(60)},
      {"cut_in_first_link.opus", eight_then_mono.left(eight_then_mono.size() / 3)},
      {"cut_in_second_link.opus", eight_then_mono.left(eight_then_mono.size() * 5 / 6)},
  };
  // The folder must already exist, as opening a QFile creates the file but not its parent.
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  for (const auto& [name, bytes] : seeds) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    // Truncating keeps the tail of a longer, older seed out of the new one. A short write counts
    // as a failure too, and the run stops at the first seed that fails, leaving those already
    // written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
      return 1;
    }
  }
  return 0;
}
