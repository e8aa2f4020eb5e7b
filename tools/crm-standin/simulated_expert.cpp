/*
 * Plays the expert in two independent ways: delayed chat answers added to the shared state, and a
 * call partner that hands audio frames to a callback. On a call, start() begins a clock, tick()
 * compares it with the frames already done and sends what is due, receive() queues customer audio
 * for echo mode, and stop() halts the timer and empties the queue.
 */
#include "simulated_expert.h"

#include "assistant.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace standin {

ChatExpert::ChatExpert(StandinState& state, QObject* parent) : QObject(parent), state_(state) {}

void ChatExpert::post_later(qint64 customer_id, std::function<QString(const Executive&)> text) {
  const quint64 generation = state_.generation();
  QTimer::singleShot(std::max(0, state_.settings.expert_reply_ms), this,
                     [this, customer_id, generation, text = std::move(text)] {
                       // The customer may have left human chat, or the state moved on to a new
                       // generation, during the delay; the answer is then dropped. The executive
                       // is also looked up now, so a changed connection changes who answers.
                       if (generation != state_.generation()) return;
                       Customer* c = state_.customer(customer_id);
                       if (!c || c->chat_mode != "human") return;
                       const Executive* e = state_.executive(c->connected_staff);
                       if (!e) return;
                       state_.add_message(*c, "expert", text(*e));
                     });
}

void ChatExpert::customer_wrote(qint64 customer_id, const QString& text) {
  post_later(customer_id, [text](const Executive& e) { return assistant::expert_reply(text, e.name); });
}

void ChatExpert::greet(qint64 customer_id) {
  post_later(customer_id, [](const Executive& e) {
    return "Hi, this is " + e.name + " (" + e.title +
           "). I've read the conversation so far — how can I help?";
  });
}

SimulatedCallPeer::SimulatedCallPeer(QString mode, int echo_delay_ms, Sender send, QObject* parent)
    : QObject(parent), mode_(std::move(mode)), echo_delay_ms_(echo_delay_ms), send_(std::move(send)) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(FRAME_MS);
  connect(&timer_, &QTimer::timeout, this, &SimulatedCallPeer::tick);
}

void SimulatedCallPeer::start() {
  if (timer_.isActive()) return;
  clock_.start();
  frames_due_done_ = 0;
  timer_.start();
  // With no time elapsed one frame is already due, so audio starts without waiting for the first
  // interval.
  tick();
}

void SimulatedCallPeer::stop() {
  timer_.stop();
  echo_.clear();
}

void SimulatedCallPeer::receive(const QByteArray& frame) {
  if (mode_ != "echo" || !clock_.isValid()) return;
  // The delay is the same for each frame, so the queue stays in order of due time and tick() need
  // look only at its front.
  echo_.emplace_back(clock_.elapsed() + echo_delay_ms_, frame);
  // Four seconds of backlog at most; older audio is no use to anyone.
  while (echo_.size() > 200) echo_.pop_front();
}

QByteArray SimulatedCallPeer::next_tone_frame() {
  // 440 Hz at a third of full scale: clearly audible, never clipping.
  QByteArray frame(FRAME_BYTES, Qt::Uninitialized);
  auto* out = reinterpret_cast<uchar*>(frame.data());
  for (int i = 0; i < FRAME_SAMPLES; ++i, ++tone_sample_) {
    // A second holds 440 whole cycles, so wrapping the counter there causes no jump in the wave.
    const double t = static_cast<double>(tone_sample_ % SAMPLE_RATE) / SAMPLE_RATE;
    const auto sample = static_cast<qint16>(std::lround(10000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * t)));
    qToLittleEndian(sample, out + 2 * i);
  }
  return frame;
}

void SimulatedCallPeer::tick() {
  const qint64 elapsed = clock_.elapsed();
  // Pacing follows the clock, not the number of timer shots, so a late tick catches up. With 20 ms
  // frames, 65 ms elapsed makes 65 / 20 + 1 = 4 due; if two are done, two more go out.
  const qint64 due = elapsed / FRAME_MS + 1;
  // After a long stall, skip what was missed instead of bursting it out.
  if (due - frames_due_done_ > 10) frames_due_done_ = due - 10;
  for (; frames_due_done_ < due; ++frames_due_done_) {
    if (mode_ == "echo") continue;
    const QByteArray frame = mode_ == "silence" ? QByteArray(FRAME_BYTES, '\0') : next_tone_frame();
    ++frames_sent_;
    send_(frame);
  }
  if (mode_ == "echo") {
    while (!echo_.empty() && echo_.front().first <= elapsed) {
      const QByteArray frame = std::move(echo_.front().second);
      echo_.pop_front();
      ++frames_sent_;
      send_(frame);
    }
  }
}

}  // namespace standin
