// Reply notifications: the window's Notifier, its header-menu switches, and bringing the window
// back when a notification is clicked.
#include <QMenu>

#include "ui/customer_chat.h"
#include "ui/calls/incoming_call_panel.h"
#include "ui/dock/notifier.h"

#include <QPushButton>

void CustomerChatApp::_init_notifications(std::shared_ptr<NotifierEffects> effects) {
  if (!effects) effects = make_qt_notifier_effects(this, _call_options.audio_factory);
  // The notifier announces replies in every state, docked included, so the dock only counts them.
  _set_dock_notifier(nullptr);
  _notifier = new Notifier(
      this, prefs, std::move(effects),
      [this] {
        if (_is_docked) {
          _restore_from_dock();
          return;
        }
        showNormal();
        raise();
        activateWindow();
      },
      [this] { return _is_docked; });
  _notifier->add_menu_actions(header_menu);
  // While docked the tray icon is a way back too.
  _dock_changed = [this](bool docked) {
    if (_notifier) _notifier->docked_changed(docked);
    _update_dock_ring();
    // Back from a ringing dock: the offer is what the customer came for.
    if (!docked && _incoming_panel) _incoming_panel->focus_accept_on_activation();
  };
}
