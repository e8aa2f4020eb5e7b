#include "session/drafts.h"

#include "session/local_store.h"

Drafts::Drafts(LocalStore* store, std::int64_t customer, QObject* parent)
    : QObject(parent), store_(store), customer_(customer) {
  timer_.setSingleShot(true);
  timer_.setInterval(SAVE_DELAY_MS);
  connect(&timer_, &QTimer::timeout, this, [this] { save_now(); });
}

Drafts::~Drafts() { save_now(); }

void Drafts::changed(std::string text, std::vector<std::string> files) {
  text_ = std::move(text);
  files_ = std::move(files);
  dirty_ = true;
  timer_.start();
}

void Drafts::save_now() {
  timer_.stop();
  if (!dirty_) return;
  dirty_ = false;
  // The store writes the row in one transaction, and its file copies by rename: a kill mid-save
  // leaves the draft before or after, never half of it.
  if (store_ && customer_ != 0) store_->save_draft(customer_, text_, files_);
}

void Drafts::clear() {
  timer_.stop();
  dirty_ = false;
  text_.clear();
  files_.clear();
  if (store_ && customer_ != 0) store_->clear_draft(customer_);
}
