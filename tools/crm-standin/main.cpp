// crm-standin: a stand-in for the Velto CRM server (customer-desktop REST API and call relay) on
// 127.0.0.1, for demos, manual runs and end-to-end tests.
#include "http_server.h"
#include "standin_state.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Leaves out untouched when the option is absent, so the caller's preset default stands, and also
// when the value is rejected. The result is false just for a rejected value, after a message on
// stderr.
bool read_int(const QCommandLineParser& parser, const QCommandLineOption& option, int min, int max, int& out) {
  if (!parser.isSet(option)) return true;
  bool ok = false;
  const int value = parser.value(option).toInt(&ok);
  if (!ok || value < min || value > max) {
    std::fprintf(stderr, "crm-standin: --%s must be a whole number from %d to %d\n",
                 qPrintable(option.names().constFirst()), min, max);
    return false;
  }
  out = value;
  return true;
}

}  // namespace

// Returns 2 for a bad option value, 1 when the port cannot be opened, and otherwise what the event
// loop returns.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("crm-standin");

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Stand-in for the Velto CRM server: the customer-desktop REST API under /api/customer-desktop/,\n"
      "the call relay at /ws/desktop-call and test controls under /_standin/, all on one port of\n"
      "127.0.0.1. State lives in memory. The first line of output is \"listening 127.0.0.1:PORT\".");
  parser.addHelpOption();
  const QCommandLineOption port_opt("port", "Port on 127.0.0.1 (default 8765; 0 picks a free one).", "port", "8765");
  const QCommandLineOption reply_opt("expert-reply-ms", "Delay of the simulated expert's chat answers (default 2000).", "ms");
  const QCommandLineOption ring_opt("ring-ms", "Ring time before the simulated expert joins a call (default 1500).", "ms");
  const QCommandLineOption audio_opt("call-audio", "What the simulated expert sends on a call: tone, echo or silence (default tone).", "mode");
  const QCommandLineOption echo_opt("echo-delay-ms", "Echo mode: delay before the customer's audio comes back (default 400).", "ms");
  const QCommandLineOption no_expert_opt("no-call-expert", "Calls wait for a real expert socket instead of the simulated expert.");
  const QCommandLineOption hang_opt("hang-timeout-ms", "Drop forced hangs after this long (default 0: until reset).", "ms");
  parser.addOptions({port_opt, reply_opt, ring_opt, audio_opt, echo_opt, no_expert_opt, hang_opt});
  // Ends the program by itself for --help and for unknown options, so nothing below runs then.
  parser.process(app);

  standin::Settings settings;
  // isSet() is false when the parser merely falls back on its default value, so read_int() skips
  // --port then and this 8765 is the one used. It has to match the default given to port_opt.
  int port = 8765;
  if (!read_int(parser, port_opt, 0, 65535, port) ||
      !read_int(parser, reply_opt, 0, 3600000, settings.expert_reply_ms) ||
      !read_int(parser, ring_opt, 0, 3600000, settings.ring_ms) ||
      !read_int(parser, echo_opt, 0, 60000, settings.echo_delay_ms) ||
      !read_int(parser, hang_opt, 0, 86400000, settings.hang_timeout_ms)) {
    return 2;
  }
  if (parser.isSet(audio_opt)) {
    settings.call_audio = parser.value(audio_opt);
    // The match is exact, so "Tone" is refused here. The simulated peer has no such check: it
    // plays the tone for a mode that is neither echo nor silence.
    if (settings.call_audio != "tone" && settings.call_audio != "echo" && settings.call_audio != "silence") {
      std::fprintf(stderr, "crm-standin: --call-audio must be tone, echo or silence\n");
      return 2;
    }
  }
  settings.simulate_call_expert = !parser.isSet(no_expert_opt);

  // Declared before the server, which keeps a reference to it, so that it is destroyed after the
  // server.
  standin::StandinState state;
  state.initial_settings = settings;
  state.reset();
  standin::StandinServer server(state);
  const quint16 bound = server.listen_loopback(static_cast<quint16>(port));
  if (bound == 0) return 1;
  std::printf("listening 127.0.0.1:%u\n", static_cast<unsigned>(bound));
  // Stdout is usually block-buffered when piped, so without the flush a parent process waiting for
  // the port would see nothing while the event loop runs.
  std::fflush(stdout);
  return app.exec();
}
