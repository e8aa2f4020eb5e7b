// The simulated support expert: answers in chat after a hand-off, and takes the expert's side of
// in-app calls, sending audio so a call can be heard end to end.
#pragma once

#include "standin_state.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

namespace standin {

class ChatExpert : public QObject {
  Q_OBJECT
 public:
  explicit ChatExpert(StandinState& state, QObject* parent = nullptr);

  // Schedules the expert's answer, `expert_reply_ms` later, if the conversation is still
  // with an expert by then.
  void customer_wrote(qint64 customer_id, const QString& text);
  // The expert's first words after a hand-off.
  void greet(qint64 customer_id);

 private:
  void post_later(qint64 customer_id, std::function<QString(const Executive&)> text);
  StandinState& state_;
};

// The expert's end of one relayed call. Audio goes out in 640-byte frames (20 ms of 16-bit LE mono
// at 16 kHz) paced by the elapsed time rather than by counting timer ticks, so a late tick sends the
// frames that fell due instead of letting the stream drift.
class SimulatedCallPeer : public QObject {
  Q_OBJECT
 public:
  using Sender = std::function<void(const QByteArray&)>;
  SimulatedCallPeer(QString mode, int echo_delay_ms, Sender send, QObject* parent = nullptr);

  void start();  // the relay reported both sides ready
  void stop();
  void receive(const QByteArray& frame);  // audio from the customer
  qint64 frames_sent() const { return frames_sent_; }

  static constexpr int SAMPLE_RATE = 16000;
  static constexpr int FRAME_SAMPLES = 320;
  static constexpr int FRAME_BYTES = FRAME_SAMPLES * 2;
  static constexpr int FRAME_MS = 20;

 private:
  void tick();
  QByteArray next_tone_frame();

  QString mode_;
  int echo_delay_ms_;
  Sender send_;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 frames_due_done_ = 0;  // frame slots already handled since start
  qint64 frames_sent_ = 0;
  qint64 tone_sample_ = 0;
  std::deque<std::pair<qint64, QByteArray>> echo_;  // (due at ms since start, frame)
};

}  // namespace standin
