#!/usr/bin/env python3
"""Reads and drives the running client through the AT-SPI tree only (no mouse or key events):
every control has a name, a whole sign-in and a send through accessibility actions, and the reply
showing in the tree. Usage: atspi_walk.py <client pid>. Exit status 0 when everything held.
With VELTO_WM_KEYS=1 (a window manager runs on the display and xdotool is there) it also takes the
keyboard's way back from the dock: Alt+Tab gives the dock the focus, Enter brings the window back.
With VELTO_ATSPI_LANGUAGE=ar the client runs in Arabic and the walk checks that every control has
an Arabic name instead."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

# Name changes seen on the bus: (object name, role) per event, while a listener is registered.
name_events = []


def on_name_change(event):
    try:
        name_events.append((event.source.name, event.source.getRole()))
    except Exception:  # the object may be gone by the time the event is read
        pass

WAIT_S = 40
NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_TEXT: "entry",
    pyatspi.ROLE_ENTRY: "entry",
    pyatspi.ROLE_PASSWORD_TEXT: "entry",
    pyatspi.ROLE_COMBO_BOX: "menu",
    pyatspi.ROLE_MENU: "menu",
    pyatspi.ROLE_POPUP_MENU: "menu",
    pyatspi.ROLE_MENU_ITEM: "menu item",
    pyatspi.ROLE_TOGGLE_BUTTON: "push button",
}
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def wait_for(probe, timeout=WAIT_S):
    """probe() until it returns something true; None once the time is up."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        while GLib.MainContext.default().iteration(False):  # deliver queued bus events
            pass
        try:
            found = probe()
        except Exception:  # the tree changes under us while the client redraws
            found = None
        if found:
            return found
        time.sleep(0.2)
    return None


def client_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, role=None, name=None, starts=None, contains=None):
    for n in walk(root):
        if role is not None and n.getRole() not in (role if isinstance(role, tuple) else (role,)):
            continue
        if name is not None and n.name != name:
            continue
        if starts is not None and not n.name.startswith(starts):
            continue
        if contains is not None and contains not in n.name:
            continue
        if showing(n):
            return n
    return None


def press(node):
    action = node.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    for wanted in ("press", "click", "activate"):
        if wanted in names:
            return action.doAction(names.index(wanted))
    return action.doAction(0)


def check_every_control_named(root, screen):
    unnamed, seen = [], 0
    for n in walk(root):
        kind = NAMED_ROLES.get(n.getRole())
        if kind is None or not showing(n):
            continue
        seen += 1
        if not n.name.strip():
            unnamed.append(f"{kind} '{n.description}' in '{n.parent.name if n.parent else ''}'")
    check(seen > 0 and not unnamed,
          f"{screen}: every push button, entry and menu has a name ({seen} seen; unnamed: {unnamed})")


def focused(node):
    return node is not None and node.getState().contains(pyatspi.STATE_FOCUSED)


def keys_back_from_dock(app, window):
    """The window manager's own switcher reaches the dock, and the dock's keys restore."""
    press(find(window, role=pyatspi.ROLE_PUSH_BUTTON, name="Minimise to floating button"))
    dock = wait_for(lambda: find(app, role=pyatspi.ROLE_PUSH_BUTTON, starts="Velto Support"))
    if not check(dock is not None, "the window went to the floating button"):
        return
    # Some other window could hold the focus first; a few rounds of the switcher reach the dock.
    reached = None
    for _ in range(3):
        subprocess.run(["xdotool", "key", "alt+Tab"], check=False)
        reached = wait_for(lambda: focused(dock), timeout=5)
        if reached:
            break
    if not check(reached, "Alt+Tab gives the floating button the keyboard focus"):
        return
    subprocess.run(["xdotool", "key", "Return"], check=False)
    back = wait_for(lambda: find(app, role=pyatspi.ROLE_FRAME, name="Velto Support"))
    check(back is not None, "Enter on the floating button brings the window back")


def menu_items(node):
    return [n for n in walk(node) if n.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)]


def check_header_menu(window):
    """The header's "☰" menu: its actions are reached from the button, and pressing one works."""
    button = find(window, role=pyatspi.ROLE_PUSH_BUTTON, name="Menu")
    if not check(button is not None, "the header menu button is in the tree"):
        return
    names = [n.name for n in menu_items(button)]
    for wanted in ("Save conversation…", "Sign out", "Sound"):
        check(wanted in names, f"the menu's '{wanted}' is reached from the Menu button ({names})")
    # Sound off and on again through the menu, as a screen reader user would.
    for _ in range(2):
        press(button)
        sound = wait_for(lambda: next((n for n in menu_items(button) if n.name == "Sound" and showing(n)), None))
        if not check(sound is not None, "pressing Menu opens it with its items showing"):
            return
        press(sound)
        closed = wait_for(lambda: not any(showing(n) for n in menu_items(button)), timeout=10)
        check(bool(closed), "pressing a menu item closes the menu")


def has_arabic(text):
    return any("\u0600" <= c <= "\u06ff" for c in text)


# Names that are the same in every language: the product's, and keys or figures alone.
SAME_IN_ARABIC = ("Velto Support", "English")


def check_every_control_named_in_arabic(root, screen):
    english = []
    for n in walk(root):
        kind = NAMED_ROLES.get(n.getRole())
        if kind is None or not showing(n) or not n.name.strip():
            continue
        name = n.name.strip()
        if has_arabic(name) or name.startswith(SAME_IN_ARABIC) or not any(c.isalpha() for c in name):
            continue
        english.append(f"{kind} '{name}'")
    check(not english, f"{screen}: every control has an Arabic name (not: {english})")


def main_arabic():
    """The walk with the client in Arabic (its preferences say "ar"): every control named, in Arabic,
    on the sign-in and the chat screen, signing in through the Arabic names."""
    app = wait_for(lambda: client_app(int(sys.argv[1])))
    if not check(app is not None, "the client is on the accessibility bus"):
        return 1
    window = wait_for(lambda: find(app, role=pyatspi.ROLE_FRAME, name="Velto Support"))
    if not check(window is not None, "its window 'Velto Support' is in the tree"):
        return 1
    entry = wait_for(lambda: find(window, name="الرقم التسلسلي لـ Velto أو البريد الإلكتروني أو الهاتف"))
    if not check(entry is not None, "the sign-in entry is named in Arabic"):
        return 1
    check_every_control_named(window, "sign-in screen")
    check_every_control_named_in_arabic(window, "sign-in screen")
    entry.queryEditableText().setTextContents("VS-1001")
    press(find(window, role=pyatspi.ROLE_PUSH_BUTTON, name="ابدأ الدعم"))
    message = wait_for(lambda: find(window, name="اكتب رسالة"))
    if not check(message is not None, "signing in through the Arabic names reaches the chat screen"):
        return 1
    wait_for(lambda: find(window, name="المحادثة"))
    check_every_control_named(window, "chat screen")
    check_every_control_named_in_arabic(window, "chat screen")
    button = find(window, role=pyatspi.ROLE_PUSH_BUTTON, name="القائمة")
    if check(button is not None, "the header menu button is named in Arabic"):
        names = [n.name for n in menu_items(button)]
        for wanted in ("تسجيل الخروج", "اللغة", "حجم النص"):
            check(wanted in names, f"the menu's '{wanted}' is reached from the menu button ({names})")
    if failures:
        print("--- the window's tree as shown (role: name | description)")
        for n in walk(window):
            if showing(n):
                print(f"  {n.getRoleName()}: {n.name!r} | {n.description!r}")
    print("PASS" if not failures else f"{len(failures)} check(s) failed")
    return 0 if not failures else 1


def main():
    pid = int(sys.argv[1])
    app = wait_for(lambda: client_app(pid))
    if not check(app is not None, "the client is on the accessibility bus"):
        return 1
    window = wait_for(lambda: find(app, role=pyatspi.ROLE_FRAME, name="Velto Support"))
    if not check(window is not None, "its window 'Velto Support' is in the tree"):
        return 1

    entry = wait_for(lambda: find(window, name="Velto serial, email, or phone"))
    if not check(entry is not None, "sign-in entry is named by its label"):
        return 1
    check_every_control_named(window, "sign-in screen")

    entry.queryEditableText().setTextContents("VS-1001")
    press(find(window, role=pyatspi.ROLE_PUSH_BUTTON, name="Start Support"))
    message = wait_for(lambda: find(window, name="Type a message"))
    if not check(message is not None, "signing in through actions alone reaches the chat screen"):
        return 1
    conversation = find(window, name="Conversation")
    check(conversation is not None, "the message list is the region 'Conversation'")
    greeting = wait_for(lambda: find(conversation, role=pyatspi.ROLE_LIST_ITEM, starts="Oria, "))
    check(greeting is not None, "the greeting is listed as 'Oria, <time>: <text>'")
    for label in ("Minimise to floating button", "Send", "Connect with Expert", "Open Ticket", "Menu"):
        check(find(window, role=pyatspi.ROLE_PUSH_BUTTON, name=label) is not None, f"button '{label}'")
    experts = find(window, role=pyatspi.ROLE_COMBO_BOX)
    check(experts is not None and experts.name and "expert" in experts.description,
          "the expert menu reads its choice and says what it is for")
    ticket = find(window, role=pyatspi.ROLE_LABEL, contains="icket")
    check(ticket is not None and ticket.description == "Support ticket", "the ticket line is readable")
    usage = find(window, role=pyatspi.ROLE_LABEL, contains="Support messages left")
    check(usage is not None and usage.description == "Usage", "the usage line is readable")
    mode = find(window, role=pyatspi.ROLE_LABEL, contains="Online")
    check(mode is not None and mode.description == "Chat mode", "the mode line is readable")
    check_every_control_named(window, "chat screen")
    check_header_menu(window)

    pyatspi.Registry.registerEventListener(on_name_change, "object:property-change:accessible-name")
    question = "What is the UAE VAT rate?"
    message.queryEditableText().setTextContents(question)
    press(find(window, role=pyatspi.ROLE_PUSH_BUTTON, name="Send"))
    mine = wait_for(lambda: find(conversation, role=pyatspi.ROLE_LIST_ITEM, starts="You, ", contains=question))
    check(mine is not None, "the sent message is listed as 'You, <time>: <text>'")
    reply = wait_for(lambda: find(conversation, role=pyatspi.ROLE_LIST_ITEM, starts="Oria, ", contains="UAE VAT is charged"))
    check(reply is not None, "the reply appears in the tree as 'Oria, <time>: <text>'")
    announced = wait_for(lambda: find(window, starts="Oria: ", contains="UAE VAT is charged"))
    check(announced is not None and announced.description == "Status announcements",
          "the reply is announced on the live status object")
    wait_for(lambda: False, timeout=1.5)  # late duplicates would arrive meanwhile
    said = [n for n, _ in name_events if n.startswith("Oria: ") and "UAE VAT is charged" in n]
    check(len(said) == 1, f"the reply is announced once ({len(said)} events)")
    check(all("**" not in n for n in said), "the reply is announced as drawn, without Markdown marks")
    pyatspi.Registry.deregisterEventListener(on_name_change, "object:property-change:accessible-name")

    if os.environ.get("VELTO_WM_KEYS") == "1":
        keys_back_from_dock(app, window)
    press(find(window, role=pyatspi.ROLE_PUSH_BUTTON, name="Minimise to floating button"))
    dock = wait_for(lambda: find(app, role=pyatspi.ROLE_PUSH_BUTTON, starts="Velto Support"))
    check(dock is not None, "the floating button is in the tree, named 'Velto Support'")
    if dock is not None:
        press(dock)
        back = wait_for(lambda: find(app, role=pyatspi.ROLE_FRAME, name="Velto Support"))
        check(back is not None, "pressing the floating button brings the window back")
    if failures:
        print("--- the window's tree as shown (role: name | description)")
        for n in walk(window):
            if showing(n):
                print(f"  {n.getRoleName()}: {n.name!r} | {n.description!r}")
    print("PASS" if not failures else f"{len(failures)} check(s) failed")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main_arabic() if os.environ.get("VELTO_ATSPI_LANGUAGE") == "ar" else main())
