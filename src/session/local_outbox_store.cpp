#include "session/local_outbox_store.h"

namespace {

local_store::OutboxItem stored(const OutboxItem& item) {
  local_store::OutboxItem out;
  out.local_id = item.local_id;
  out.kind = item.kind == OutboxKind::Upload ? "upload" : "text";
  out.text = item.text;
  out.file_path = item.file_path;
  out.idempotency_key = item.idempotency_key;
  out.created_at = item.created_at;
  out.attempts = item.attempts;
  out.mime = item.mime;
  out.since_id = item.since_id;
  return out;
}

OutboxItem queued(const local_store::OutboxItem& row, std::int64_t customer_id) {
  OutboxItem out;
  out.local_id = row.local_id;
  out.customer_id = customer_id;
  out.kind = row.kind == "upload" ? OutboxKind::Upload : OutboxKind::Text;
  out.text = row.text;
  out.file_path = row.file_path;
  out.mime = row.mime;
  out.idempotency_key = row.idempotency_key;
  out.since_id = row.since_id;
  out.created_at = row.created_at;
  out.attempts = row.attempts;
  return out;
}

}  // namespace

std::vector<OutboxItem> LocalOutboxStore::load(std::int64_t customer_id) {
  std::vector<OutboxItem> out;
  const std::shared_ptr<LocalStore> store = store_.lock();
  if (!store) return out;
  for (const local_store::OutboxItem& row : store->read_outbox(customer_id)) {
    // A kind this version does not know (a newer client's) stays in the database untouched.
    if (row.kind != "text" && row.kind != "upload") continue;
    out.push_back(queued(row, customer_id));
  }
  std::lock_guard<std::mutex> g(lock_);
  for (const OutboxItem& item : out) owners_[item.local_id] = customer_id;
  return out;
}

void LocalOutboxStore::put(const OutboxItem& item) {
  const std::shared_ptr<LocalStore> store = store_.lock();
  {
    std::lock_guard<std::mutex> g(lock_);
    owners_[item.local_id] = item.customer_id;
  }
  if (store) store->save_outbox_item(item.customer_id, stored(item));
}

void LocalOutboxStore::update(const OutboxItem& item) {
  {
    std::lock_guard<std::mutex> g(lock_);
    // An item already removed stays removed: the database's upsert would bring it back.
    if (!owners_.count(item.local_id)) return;
  }
  if (const std::shared_ptr<LocalStore> store = store_.lock())
    store->save_outbox_item(item.customer_id, stored(item));
}

void LocalOutboxStore::remove(const std::string& local_id) {
  std::int64_t customer = 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    const auto it = owners_.find(local_id);
    if (it == owners_.end()) return;
    customer = it->second;
    owners_.erase(it);
  }
  if (const std::shared_ptr<LocalStore> store = store_.lock())
    store->remove_outbox_item(customer, local_id);
}

void LocalOutboxStore::settle() {
  if (const std::shared_ptr<LocalStore> store = store_.lock()) store->flush();
}
