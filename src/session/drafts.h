#pragma once
// Drafts: what one customer has in the entry and the attachment tray, kept in the local store as it
// is typed (saved once typing pauses, so a burst of keys is one write), so that a kill, a crash or
// a restart loses none of it. A message that is sent clears it.
#include <cstdint>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

class LocalStore;

class Drafts : public QObject {
  Q_OBJECT

 public:
  static constexpr int SAVE_DELAY_MS = 500;

  // store may be null: nothing is kept.
  Drafts(LocalStore* store, std::int64_t customer, QObject* parent = nullptr);
  // A change not saved yet is saved now.
  ~Drafts() override;

  std::int64_t customer() const { return customer_; }
  // The entry or the tray changed: saved SAVE_DELAY_MS after the last change.
  void changed(std::string text, std::vector<std::string> files);
  // Saves a change still waiting, at once.
  void save_now();
  // The draft went out (or was thrown away): it is cleared, and a change waiting is dropped.
  void clear();

 private:
  QPointer<LocalStore> store_;
  std::int64_t customer_;
  QTimer timer_;
  bool dirty_ = false;
  std::string text_;
  std::vector<std::string> files_;
};
