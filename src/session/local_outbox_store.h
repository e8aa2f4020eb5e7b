#pragma once
// The outbox's items kept in the local store's database, so that sends waiting for the link
// survive a restart, a crash or a kill. Writes are posted to the store's thread in call order;
// load() waits for the store's answer and is called from a worker only.
//
// The store may go before the sessions' last worker does (the window owns it): then loads find
// nothing and writes go nowhere, as with a client running without its database.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session/local_store.h"
#include "session/outbox_store.h"

class LocalOutboxStore : public OutboxStore {
 public:
  explicit LocalOutboxStore(const std::shared_ptr<LocalStore>& store) : store_(store) {}

  std::vector<OutboxItem> load(std::int64_t customer_id) override;
  void put(const OutboxItem& item) override;
  void update(const OutboxItem& item) override;
  void remove(const std::string& local_id) override;
  // Waits for the store's thread to have written what came before; a worker's call only.
  void settle() override;

 private:
  std::weak_ptr<LocalStore> store_;
  // Whose each item is: the database keeps items per customer, the outbox names them by local id.
  std::mutex lock_;
  std::map<std::string, std::int64_t> owners_;
};
