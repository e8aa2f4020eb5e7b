/*
 * Runs database work on a private thread by queueing jobs to one worker object, whose event queue
 * gives them their order. Writes return once queued; context reads send their result on to the UI
 * thread, while the waiting reads and flush() block until their turn comes. Opening is the first
 * job and closing the last. Mode and note are copied out of the backend's reports, so other
 * threads can read them without touching the backend.
 */
#include "session/local_store.h"

#include <QMetaObject>
#include <QMetaType>

#include "core/paths.h"
#include "session/local_store_backend.h"
#include "threads/ui_thread.h"

namespace local_store {

std::filesystem::path default_file() { return paths::user_data_dir() / FILE_NAME; }

}  // namespace local_store

LocalStore::LocalStore(std::filesystem::path file, QObject* parent)
    : QObject(parent), file_(std::move(file)) {
  // Queued delivery of mode_changed has to copy its arguments, which needs the type registered
  // under the name the signal uses.
  qRegisterMetaType<local_store::Mode>("local_store::Mode");
  thread_.setObjectName(QStringLiteral("local store"));
  // Made without a parent, because Qt refuses to move an object that has one to another thread.
  worker_ = new QObject;
  worker_->moveToThread(&thread_);
  // Called on the store's thread; LocalStore outlives every job (the destructor drains them), and
  // the signal reaches receivers on the UI thread queued.
  backend_ = std::make_shared<LocalStoreBackend>(file_, [this](Mode mode, const std::string& note) {
    // Stored before the signal goes out, so a receiver calling mode() sees this change or a later
    // one. An empty note leaves the previous line and count alone: opening on disk keeps the
    // serial at 0, and a later fall back to memory with a line makes it 1.
    mode_.store(mode);
    if (!note.empty()) {
      std::lock_guard<std::mutex> g(note_lock_);
      note_ = QString::fromStdString(note);
      ++note_serial_;
    }
    emit mode_changed(mode, QString::fromStdString(note));
  });
  thread_.start();
  post([](LocalStoreBackend& b) { b.open(); });
}

LocalStore::~LocalStore() {
  post([](LocalStoreBackend& b) { b.close(); });
  // The close job must have run before quit(), since ending the event loop could leave queued jobs
  // undone.
  flush();
  thread_.quit();
  thread_.wait();
  // Deleted only after wait(), when the thread can no longer be running a job on it.
  delete worker_;
}

QString LocalStore::note() const {
  std::lock_guard<std::mutex> g(note_lock_);
  return note_;
}

int LocalStore::note_serial() const {
  std::lock_guard<std::mutex> g(note_lock_);
  return note_serial_;
}

// Each job holds its own reference to the backend. It runs when the store's thread reaches it, so
// whatever it captures must outlive the caller's frame, which is why the writes below move their
// arguments into it.
void LocalStore::post(std::function<void(LocalStoreBackend&)> job) {
  QMetaObject::invokeMethod(
      worker_,
      [backend = backend_, job = std::move(job)] { ui_thread::guard([&] { job(*backend); }); },
      Qt::QueuedConnection);
}

std::optional<QByteArray> LocalStore::read_preview(std::int64_t customer, const std::string& url) {
  // A blocking call to its own thread would wait for itself for ever.
  if (QThread::currentThread() == &thread_) return std::nullopt;
  std::optional<QByteArray> out;
  // Capturing locals by reference is sound here because the caller stays blocked until the job
  // ends. The read queues behind earlier posts, so it sees writes this caller has already made.
  QMetaObject::invokeMethod(
      worker_, [&] { ui_thread::guard([&] { out = backend_->load_preview(customer, url); }); },
      Qt::BlockingQueuedConnection);
  return out;
}

std::vector<local_store::OutboxItem> LocalStore::read_outbox(std::int64_t customer) {
  if (QThread::currentThread() == &thread_) return {};
  std::vector<local_store::OutboxItem> out;
  QMetaObject::invokeMethod(
      worker_, [&] { ui_thread::guard([&] { out = backend_->load_outbox(customer); }); },
      Qt::BlockingQueuedConnection);
  return out;
}

void LocalStore::flush() {
  if (QThread::currentThread() == &thread_) return;
  QMetaObject::invokeMethod(
      worker_, [] {}, Qt::BlockingQueuedConnection);
}

// Defined here rather than in the header, as the load functions below are its only users.
template <class T>
void LocalStore::post_read(QObject* context, std::function<T(LocalStoreBackend&)> read,
                           std::function<void(T)> done) {
  // Becomes null if the context is destroyed while the read is still queued or running.
  QPointer<QObject> owner(context);
  post([owner, read = std::move(read), done = std::move(done)](LocalStoreBackend& b) {
    T result = read(b);
    ui_thread::run_on_ui(owner, 0, [done, result = std::move(result)] { done(result); });
  });
}

void LocalStore::save_messages(std::int64_t customer, std::vector<Json> messages) {
  post([customer, messages = std::move(messages)](LocalStoreBackend& b) {
    b.save_messages(customer, messages);
  });
}

void LocalStore::replace_messages(std::int64_t customer, std::vector<Json> messages,
                                  std::string updated_at) {
  post([customer, messages = std::move(messages), updated_at = std::move(updated_at)](
           LocalStoreBackend& b) { b.replace_messages(customer, messages, updated_at); });
}

void LocalStore::save_notes(std::int64_t customer, std::vector<conversation_data::Note> notes) {
  post([customer, notes = std::move(notes)](LocalStoreBackend& b) {
    b.save_notes(customer, notes);
  });
}

void LocalStore::save_draft(std::int64_t customer, std::string text,
                            std::vector<std::string> files) {
  post([customer, text = std::move(text), files = std::move(files)](LocalStoreBackend& b) {
    b.save_draft(customer, text, files);
  });
}

void LocalStore::clear_draft(std::int64_t customer) {
  post([customer](LocalStoreBackend& b) { b.clear_draft(customer); });
}

void LocalStore::save_preview(std::int64_t customer, std::string url, QByteArray bytes) {
  post([customer, url = std::move(url), bytes = std::move(bytes)](LocalStoreBackend& b) {
    b.save_preview(customer, url, bytes);
  });
}

void LocalStore::save_outbox_item(std::int64_t customer, local_store::OutboxItem item) {
  post([customer, item = std::move(item)](LocalStoreBackend& b) {
    b.save_outbox_item(customer, item);
  });
}

void LocalStore::remove_outbox_item(std::int64_t customer, std::string local_id) {
  post([customer, local_id = std::move(local_id)](LocalStoreBackend& b) {
    b.remove_outbox_item(customer, local_id);
  });
}

// Order decides what survives: a save posted before this is wiped with the rest, while one posted
// after it writes rows again.
void LocalStore::remove_customer(std::int64_t customer) {
  post([customer](LocalStoreBackend& b) { b.remove_customer(customer); });
}

void LocalStore::load_conversation(std::int64_t customer, int newest, QObject* context,
                                   std::function<void(local_store::StoredConversation)> done) {
  // The result type is spelled out because it cannot be deduced from a lambda passed as a
  // std::function.
  post_read<local_store::StoredConversation>(
      context,
      [customer, newest](LocalStoreBackend& b) { return b.load_conversation(customer, newest); },
      std::move(done));
}

void LocalStore::load_draft(std::int64_t customer, QObject* context,
                            std::function<void(std::optional<local_store::Draft>)> done) {
  post_read<std::optional<local_store::Draft>>(
      context, [customer](LocalStoreBackend& b) { return b.load_draft(customer); },
      std::move(done));
}

void LocalStore::load_preview(std::int64_t customer, std::string url, QObject* context,
                              std::function<void(std::optional<QByteArray>)> done) {
  post_read<std::optional<QByteArray>>(
      context,
      [customer, url = std::move(url)](LocalStoreBackend& b) {
        return b.load_preview(customer, url);
      },
      std::move(done));
}

// Runs the same backend query as read_outbox(), but the caller goes on at once and gets the items
// through done.
void LocalStore::load_outbox(std::int64_t customer, QObject* context,
                             std::function<void(std::vector<local_store::OutboxItem>)> done) {
  post_read<std::vector<local_store::OutboxItem>>(
      context, [customer](LocalStoreBackend& b) { return b.load_outbox(customer); },
      std::move(done));
}
