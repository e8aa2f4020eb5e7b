#pragma once
// The start-up sequence: settings, the version notice, the main window and the event loop, with the
// failure handler that tells the customer why a start failed.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QStringList>

class QApplication;
class QWidget;
namespace user_prefs {
class Preferences;
}

namespace startup {

// A runtime component that the program needs (the toolkit's platform plugin) cannot be loaded.
class MissingComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the toolkit can open its display. Checked before the application object exists, because
// the toolkit aborts the process when it cannot.
struct DisplayCheck {
  bool ok = true;
  bool missing_component = false;  // the platform plugin is absent or cannot be loaded
  std::string reason;              // why not, for the start-up error
};
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
DisplayCheck check_display(const EnvLookup& env);

// The folders that may hold the toolkit's platform plugins, in the order the toolkit searches them:
// QT_QPA_PLATFORM_PLUGIN_PATH, each QT_PLUGIN_PATH entry, the plugin folder that a qt.conf beside
// the executable names (else builtin_plugins_dir), and platforms/ beside the executable.
QStringList platform_plugin_dirs(const EnvLookup& env, const QString& exe_dir,
                                 const QString& builtin_plugins_dir);

// The hint of the missing-component dialog: how to set up the runtime of a development run.
std::string missing_component_hint();

// The dark Fusion look with a blue accent, and an emoji fallback font, for every window.
void apply_theme(QApplication& app);

// True when a dialog can be shown: an application object exists on a platform with a screen
// someone can see (offscreen and minimal platforms have none, and a modal dialog there would wait
// forever).
bool dialogs_possible();

// Shows a modal dialog owned by a hidden temporary top-level window and waits for it to close.
// kind: "error" or "warning". False when there is no application object to show it with.
bool show_owned_message(const std::string& kind, const std::string& title, const std::string& text);

// A modal error dialog; when none can be shown, the text alone (and a line end) goes to stderr.
// True when the dialog was shown.
bool _show_error(const std::string& title, const std::string& message);

// Builds the main window and runs the event loop until the window has been closed. before_show is
// called with the built window before it is shown, on_shown once it is shown, before the loop runs.
// prefs: the preferences whose language is applied already; without them they are read and their
// language applied here.
void run_app(const std::function<void(QWidget*)>& before_show = {},
             const std::function<void(QWidget*)>& on_shown = {},
             std::shared_ptr<user_prefs::Preferences> prefs = nullptr);

// The whole sequence after http::global_init; the process's exit status.
int run(int& argc, char** argv);

}  // namespace startup
