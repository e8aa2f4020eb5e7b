// The one piece of the network watch that needs Qt Network: loading a reachability backend. On
// Linux it is built as a module of its own (libvelto-netinfo.so), loaded by session/network_watch.
#include <QNetworkInformation>

#if defined(__GNUC__)
#define VELTO_NETINFO_EXPORT __attribute__((visibility("default")))
#else
#define VELTO_NETINFO_EXPORT
#endif

extern "C" VELTO_NETINFO_EXPORT QObject* velto_network_information() {
  if (!QNetworkInformation::instance() &&
      !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
    return nullptr;
  return QNetworkInformation::instance();
}
