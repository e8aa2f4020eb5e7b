#pragma once
// Where the outbox keeps the sends that wait for the link, so that a restart, a crash or a kill
// loses none of them. One store serves every customer of this OS user; each item names its
// customer, and a session loads only its own.
//
// Calls come from the outbox on the UI thread (put, update, remove) and from a worker (load).
// Implementations are thread-safe and keep the order of the calls for one item; one that writes to
// disk may queue the write on its own worker and return at once, as long as a later load sees it.
// A store that cannot write says so in its own way (a warning, a fallback to memory): the outbox
// never waits on a write and never loses an item because of one (a send's worker does wait, in
// settle()).
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

enum class OutboxKind { Text, Upload };

struct OutboxItem {
  std::string local_id;  // unique on this machine; the item's name in the store
  std::int64_t customer_id = 0;
  OutboxKind kind = OutboxKind::Text;
  std::string text;       // the message, or an upload's caption
  std::string file_path;  // uploads: the file to send
  std::string mime;       // uploads: its type
  std::string idempotency_key;
  std::int64_t since_id = 0;  // the highest message id known when it was written
  std::string created_at;     // local time, "yyyy-MM-ddTHH:mm:ss"
  int attempts = 0;           // sends tried so far

  bool operator==(const OutboxItem&) const = default;
};

class OutboxStore {
 public:
  virtual ~OutboxStore() = default;
  // This customer's items, oldest first (the order they were put).
  virtual std::vector<OutboxItem> load(std::int64_t customer_id) = 0;
  // A new item; a local_id already stored is replaced.
  virtual void put(const OutboxItem& item) = 0;
  // A stored item changed (attempts); an unknown local_id is ignored.
  virtual void update(const OutboxItem& item) = 0;
  // The item is delivered, refused or cancelled; an unknown local_id is ignored.
  virtual void remove(const std::string& local_id) = 0;
  // Returns once the writes called before it are kept. A send's worker calls it before the send
  // leaves: were the process killed while the server holds the send, the next start must find
  // the item, or a send the server never stored would be lost.
  virtual void settle() {}
};

// Keeps the items in memory only: for tests, and for a client running without its database.
class MemoryOutboxStore : public OutboxStore {
 public:
  std::vector<OutboxItem> load(std::int64_t customer_id) override {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<OutboxItem> out;
    for (const auto& [seq, item] : items_)
      if (item.customer_id == customer_id) out.push_back(item);
    return out;
  }
  void put(const OutboxItem& item) override {
    std::lock_guard<std::mutex> g(lock_);
    erase_locked(item.local_id);
    items_.emplace(next_++, item);
  }
  void update(const OutboxItem& item) override {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [seq, stored] : items_)
      if (stored.local_id == item.local_id) stored = item;
  }
  void remove(const std::string& local_id) override {
    std::lock_guard<std::mutex> g(lock_);
    erase_locked(local_id);
  }

 private:
  void erase_locked(const std::string& local_id) {
    for (auto it = items_.begin(); it != items_.end();)
      it = it->second.local_id == local_id ? items_.erase(it) : std::next(it);
  }

  std::mutex lock_;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, OutboxItem> items_;  // in the order put
};
