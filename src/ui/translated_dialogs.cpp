/*
 * Wraps a Dialogs object so that titles, messages and file filter labels are translated just
 * before the inner object shows them. Callers get the wrapper from wrap and go on passing
 * untranslated text. Parents, the default file name and the inner object's results pass through
 * unchanged.
 */
#include "ui/translated_dialogs.h"

#include <QCoreApplication>

#include "ui/session_texts.h"

namespace translated_dialogs {

namespace {

class TranslatedDialogs : public Dialogs {
 public:
  explicit TranslatedDialogs(std::shared_ptr<Dialogs> inner) : inner_(std::move(inner)) {}

  void info(QWidget* parent, const std::string& title, const std::string& text) override {
    inner_->info(parent, translate(title), translate(text));
  }
  void warning(QWidget* parent, const std::string& title, const std::string& text) override {
    inner_->warning(parent, translate(title), translate(text));
  }
  void error(QWidget* parent, const std::string& title, const std::string& text) override {
    inner_->error(parent, translate(title), translate(text));
  }
  bool ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) override {
    return inner_->ask_yes_no(parent, translate(title), translate(text));
  }
  std::optional<std::string> open_file(QWidget* parent, const std::string& title,
                                       const std::vector<FileFilter>& filters) override {
    return inner_->open_file(parent, translate(title), translated(filters));
  }
  void error_with_details(QWidget* parent, const std::string& title, const std::string& text,
                          const std::string& details) override {
    // The details are technical (an error from the network library): they stay as they are.
    inner_->error_with_details(parent, translate(title), translate(text), details);
  }
  std::optional<std::string> save_file(QWidget* parent, const std::string& title, const std::string& default_name,
                                       const std::vector<FileFilter>& filters) override {
    return inner_->save_file(parent, translate(title), default_name, translated(filters));
  }

 private:
  // Takes the list by value, so the labels are replaced in a copy and the caller's filters stay as
  // they were. Only the first member of each filter is translated; the rest reaches the inner
  // dialog untouched.
  static std::vector<FileFilter> translated(std::vector<FileFilter> filters) {
    for (auto& f : filters) f.first = translate(f.first);
    return filters;
  }

  // Shared ownership keeps the inner object alive as long as the wrapper.
  std::shared_ptr<Dialogs> inner_;
};

}  // namespace

// Empty text returns early and never reaches the lookup, so a dialog without a title keeps an
// empty one. Other results are converted from QString to UTF-8.
std::string translate(const std::string& text) {
  if (text.empty()) return text;
  return session_texts::translate(text).toStdString();
}

// Null stays null, so a caller can still test the result; a wrapper around null would fail only at
// its first dialog. Wrapping an already wrapped object would send each text through translate
// twice.
std::shared_ptr<Dialogs> wrap(std::shared_ptr<Dialogs> inner) {
  if (!inner) return inner;
  return std::make_shared<TranslatedDialogs>(std::move(inner));
}

}  // namespace translated_dialogs
