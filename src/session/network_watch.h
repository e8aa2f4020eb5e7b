#pragma once
// Tells when the network comes back, so that what waits out a backoff for the server (the saved
// sign-in, the outbox's queue) can try at once. The reachability comes from Qt Network's
// QNetworkInformation where a backend exists (NetworkManager on Linux, the Network List Manager on
// Windows); on Linux Qt Network lives in a module loaded on the first start(), so a start that
// never waits for the server never loads it. Where no backend loads, nothing is ever emitted and
// the backoffs stay as they are. Only Qt Core types cross the seam. UI thread only.
#include <QMetaProperty>
#include <QObject>
#include <QPointer>

class NetworkWatch : public QObject {
  Q_OBJECT

 public:
  explicit NetworkWatch(QObject* parent = nullptr);

  // Loads the backend and follows it; later calls do nothing. False when no backend could be used.
  bool start();
  bool watching() const { return backend_ != nullptr; }

  // A reachability as QNetworkInformation::Reachability numbers it (0 Unknown, 1 Disconnected,
  // 2 Local, 3 Site, 4 Online).
  void reachability_changed(int reachability);

  // The module's file name (Linux), and the one function it exports: the loaded backend's
  // QNetworkInformation, or null when none loads.
  static constexpr const char* MODULE_FILE = "libvelto-netinfo.so";
  static constexpr const char* FACTORY = "velto_network_information";

 signals:
  // Reachability went from disconnected to online (through any states in between).
  void network_back();

 private slots:
  void backend_changed();

 private:
  bool started_ = false;
  QPointer<QObject> backend_;
  QMetaProperty reachability_;
  bool down_ = false;
};
