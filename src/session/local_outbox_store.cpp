/*
 * Passes outbox items to the local store and remembers in memory which customer each local id
 * belongs to. Loading and putting record an owner, removing erases it, and an update goes through
 * only while the owner is still recorded. The mutex covers that map alone and is released before
 * the store is called.
 */
#include "session/local_outbox_store.h"

std::vector<OutboxItem> LocalOutboxStore::load(std::int64_t customer_id) {
  const std::shared_ptr<LocalStore> store = store_.lock();
  if (!store) return {};
  std::vector<OutboxItem> out = store->read_outbox(customer_id);
  std::lock_guard<std::mutex> g(lock_);
  for (const OutboxItem& item : out) owners_[item.local_id] = customer_id;
  return out;
}

void LocalOutboxStore::put(const OutboxItem& item) {
  const std::shared_ptr<LocalStore> store = store_.lock();
  {
    std::lock_guard<std::mutex> g(lock_);
    // Recorded even when the store is gone.
    owners_[item.local_id] = item.customer_id;
  }
  if (store) store->save_outbox_item(item.customer_id, item);
}

void LocalOutboxStore::update(const OutboxItem& item) {
  {
    std::lock_guard<std::mutex> g(lock_);
    // An item already removed stays removed: the database's upsert would bring it back.
    if (!owners_.count(item.local_id)) return;
  }
  if (const std::shared_ptr<LocalStore> store = store_.lock())
    store->save_outbox_item(item.customer_id, item);
}

void LocalOutboxStore::remove(const std::string& local_id) {
  std::int64_t customer = 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    const auto it = owners_.find(local_id);
    if (it == owners_.end()) return;
    customer = it->second;
    // Erased before the delete is posted, so an update that starts afterwards finds no owner and
    // stops.
    owners_.erase(it);
  }
  if (const std::shared_ptr<LocalStore> store = store_.lock())
    store->remove_outbox_item(customer, local_id);
}

void LocalOutboxStore::settle() {
  if (const std::shared_ptr<LocalStore> store = store_.lock()) store->flush();
}
