// The floating dock and the minimise-to-dock behaviour, driven with real mouse events on offscreen
// widgets.
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "ui/dock/chat_dock.h"

namespace {

// Checks the collapse of a window into a small floating dock and its return, from the window's and
// the dock's side at once. A host window takes on the dock behaviour and a recorder in place of
// desktop notifications, so tests can read what would have been shown and play the user's click on
// it. Pointer tests dock first, then send press, move and release at screen positions measured
// from the dock's centre. A single click restores only after a delay, so tests either wait for the
// window to return or wait past the delay to prove that it does not.
class RecordingNotifier : public DesktopNotifier {
 public:
  struct Shown {
    QString title, text;
  };
  std::vector<Shown> shown;
  std::function<void()> last_click;
  int cleared = 0;
  void notify(const QString& title, const QString& text, std::function<void()> on_click) override {
    shown.push_back({title, text});
    last_click = std::move(on_click);
  }
  void clear() override { ++cleared; }
};

class Host : public QMainWindow, public MinimizeDockMixin {
 public:
  Host() {
    resize(420, 720);
    _init_minimize_dock(this, "#128C7E", "VS", "Velto Support");
    notifier = std::make_shared<RecordingNotifier>();
    _set_dock_notifier(notifier);
    minimise_button = _header_minimize_button(this, "#075E54");
  }
  FloatingChatDock* dock() const { return _dock.data(); }
  bool docked() const { return _is_docked; }
  using MinimizeDockMixin::_dock_notify;
  using MinimizeDockMixin::_minimize_to_dock;
  using MinimizeDockMixin::_restore_from_dock;

  // Shared with the dock code through _set_dock_notifier, so a test reads here exactly what the
  // window reported.
  std::shared_ptr<RecordingNotifier> notifier;
  QPushButton* minimise_button = nullptr;
};

// Records the order in which the host is shown and the dock hidden.
class OrderSpy : public QObject {
 public:
  std::vector<std::string> events;
  QObject* host = nullptr;
  QObject* dock = nullptr;
  // Filters run before the object handles the event. Returning false lets it go on; returning true
  // would swallow the show or hide under test.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == host && event->type() == QEvent::Show) events.push_back("host shown");
    if (watched == dock && event->type() == QEvent::Hide) events.push_back("dock hidden");
    return false;
  }
};

// The dock's resting place, from the whole screen geometry and not the area left by panels. With a
// dock 72 wide on an 800 by 800 screen at 0,0, x is 800 - 72 - 28 = 700 and y is 800 - 72 - 96 =
// 632.
QPoint corner() {
  const QRect geo = QGuiApplication::primaryScreen()->geometry();
  return {geo.x() + geo.width() - FloatingChatDock::SIZE - 28,
          geo.y() + geo.height() - FloatingChatDock::SIZE - 96};
}

QPushButton* dock_button(FloatingChatDock* dock) {
  return dock->findChild<QPushButton*>("dock_button");
}

// Pointer helpers in screen coordinates, delivered to the dock's round button.
void press_at(FloatingChatDock* dock, QPoint global) {
  QWidget* hit = dock_button(dock);
  QTest::mousePress(hit, Qt::LeftButton, {}, hit->mapFromGlobal(global));
}
// The mapping is made afresh for each event because the button travels with the dock. Once the
// dock has moved by (-20, -10), a pointer at start + (-50, -40) is only (-30, -30) from the
// pressed spot in the button's own coordinates.
void move_to(FloatingChatDock* dock, QPoint global) {
  QWidget* hit = dock_button(dock);
  QTest::mouseMove(hit, hit->mapFromGlobal(global));
}
void release_at(FloatingChatDock* dock, QPoint global) {
  QWidget* hit = dock_button(dock);
  QTest::mouseRelease(hit, Qt::LeftButton, {}, hit->mapFromGlobal(global));
}

class DockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<Host>();
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }
  // Docks through the header button, which takes effect before click() returns. A failed ASSERT
  // here leaves only this helper, so the calling test still runs on.
  void dock_now() {
    host->minimise_button->click();
    ASSERT_TRUE(host->docked());
    ASSERT_TRUE(host->dock()->isVisible());
  }
  // Half of the 72 by 72 dock, in screen coordinates. Take it before a drag and keep it, since the
  // result moves with the dock.
  QPoint centre() const { return host->dock()->mapToGlobal(QPoint(36, 36)); }
  bool restored() const { return host->isVisible() && !host->docked(); }

  std::unique_ptr<Host> host;
};

}  // namespace

TEST_F(DockTest, BuiltHiddenWithItsLook) {
  FloatingChatDock* dock = host->dock();
  ASSERT_NE(dock, nullptr);
  EXPECT_FALSE(dock->isVisible());
  EXPECT_TRUE(dock->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(dock->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(dock->isWindow());
  // The dock is a top-level window yet still has the host as its parent, and that parent deletes
  // it; the lifetime test at the end relies on this.
  EXPECT_EQ(dock->parentWidget(), host.get());
  // Window switchers and the Windows taskbar leave out tool windows and the transients of other
  // windows: the shown dock is neither, so Alt+Tab reaches it while the main window is hidden.
  EXPECT_EQ(dock->windowType(), Qt::Window);
  EXPECT_EQ(dock->windowTitle(), "Velto Support");
  EXPECT_EQ(dock_button(dock)->text(), "VS");
  EXPECT_EQ(dock_button(dock)->size(), QSize(62, 62));
  EXPECT_FALSE(dock->badge_visible());
  EXPECT_EQ(host->minimise_button->text(), "—");
  EXPECT_EQ(host->minimise_button->size(), QSize(28, 28));
}

TEST_F(DockTest, TheShownDockStandsOnItsOwnForTheWindowSwitcher) {
  dock_now();
  ASSERT_NE(host->dock()->windowHandle(), nullptr);
  // Qt normally ties a parented top-level widget to its parent's window as a transient. Null here,
  // after the dock has been shown and has a native window, proves that tie is absent.
  EXPECT_EQ(host->dock()->windowHandle()->transientParent(), nullptr);
  EXPECT_EQ(host->dock()->windowHandle()->type(), Qt::Window);
}

TEST_F(DockTest, BadgeCounts) {
  FloatingChatDock* dock = host->dock();
  dock->bump_unread(0);
  EXPECT_FALSE(dock->badge_visible());
  // 98 and the default step of 1 make 99, the last count written out; one more gives 100, shown as
  // "99+". Taking off 150 then brings the sum below zero, which hides the badge.
  dock->bump_unread(98);
  dock->bump_unread();
  EXPECT_TRUE(dock->badge_visible());
  EXPECT_EQ(dock->badge_text(), "99");
  auto* badge = dock->findChild<QWidget*>("dock_badge");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->geometry(), QRect(56, 0, 22, 22));
  dock->bump_unread();
  EXPECT_EQ(dock->badge_text(), "99+");
  dock->bump_unread(-150);
  EXPECT_FALSE(dock->badge_visible());
  dock->clear_unread();
  EXPECT_EQ(dock->unread(), 0);
  // The flash dims the dock and brings it back.
  dock_now();
  dock->bump_unread(1);
  EXPECT_LT(dock->windowOpacity(), 0.9);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dock->windowOpacity() == 1.0; }, 2000));
}

TEST_F(DockTest, MinimisingDocksAfterTheWindowLeaves) {
  host->showMinimized();
  // Unlike the header button, minimising docks only after events have run, hence the wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host->docked(); }, 2000));
  FloatingChatDock* dock = host->dock();
  EXPECT_FALSE(host->isVisible());
  EXPECT_TRUE(dock->isVisible());
  EXPECT_EQ(dock->pos(), corner());
  EXPECT_EQ(dock->size(), QSize(72, 72));
}

TEST_F(DockTest, ClickRestoresWithinSixPixels) {
  struct Row {
    QPoint offset;
    bool restores;
  };
  // The limit of six pixels holds for each axis by itself: (6, 6) still clicks although it is
  // about 8.5 pixels away in a straight line, while (7, 0) is a drag.
  const Row rows[] = {{{0, 0}, true}, {{6, 6}, true}, {{-6, 6}, true}, {{7, 0}, false}, {{0, -7}, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.offset.x() << "," << row.offset.y());
    dock_now();
    FloatingChatDock* dock = host->dock();
    const QPoint start = centre();
    const QPoint before = dock->pos();
    press_at(dock, start);
    move_to(dock, start + row.offset);
    release_at(dock, start + row.offset);
    if (row.restores) {
      EXPECT_EQ(dock->pos(), before);
      EXPECT_TRUE(dock->restore_pending());
      ASSERT_TRUE(QTest::qWaitFor([&] { return restored(); }, 2000));
      EXPECT_FALSE(dock->isVisible());
    } else {
      EXPECT_EQ(dock->pos(), before + row.offset);  // the first move catches up the whole way
      EXPECT_FALSE(dock->restore_pending());
      // 400 ms outlasts the 220 ms click delay, so a restore that had been armed would show up
      // here.
      EXPECT_FALSE(QTest::qWaitFor([&] { return restored(); }, 400));
      EXPECT_TRUE(dock->isVisible());
      // A drag leaves the host docked, so it is restored by hand to give the next row a visible
      // window to dock.
      host->_restore_from_dock();
    }
  }
}

TEST_F(DockTest, DragFollowsThePointerAndNeverRestores) {
  dock_now();
  FloatingChatDock* dock = host->dock();
  const QPoint start = centre();
  const QPoint before = dock->pos();
  press_at(dock, start);
  move_to(dock, start + QPoint(3, 0));
  EXPECT_EQ(dock->pos(), before);  // not yet a drag
  move_to(dock, start + QPoint(-20, -10));
  // Offsets count from the press, not from the last move: the dock ends at (-50, -40), not at the
  // sum (-70, -50).
  move_to(dock, start + QPoint(-50, -40));
  release_at(dock, start + QPoint(-50, -40));
  EXPECT_EQ(dock->pos(), before + QPoint(-50, -40));
  EXPECT_FALSE(dock->restore_pending());
  EXPECT_TRUE(host->docked());
}

TEST_F(DockTest, PressWithinTheClickDelayCancelsTheRestore) {
  dock_now();
  FloatingChatDock* dock = host->dock();
  const QPoint start = centre();
  press_at(dock, start);
  release_at(dock, start);
  ASSERT_TRUE(dock->restore_pending());
  // The next press arrives before 220 ms and turns into a drag.
  press_at(dock, start);
  // The press alone drops the waiting restore, before any movement shows that it is a drag.
  EXPECT_FALSE(dock->restore_pending());
  move_to(dock, start + QPoint(0, 30));
  release_at(dock, start + QPoint(0, 30));
  EXPECT_FALSE(QTest::qWaitFor([&] { return restored(); }, 400));
  EXPECT_TRUE(host->docked());
}

TEST_F(DockTest, DoubleClickRestoresAtOnce) {
  dock_now();
  FloatingChatDock* dock = host->dock();
  QWidget* hit = dock_button(dock);
  QTest::mouseDClick(hit, Qt::LeftButton);
  EXPECT_FALSE(dock->isVisible());  // hidden straight away, the window follows 10 ms later
  // A double click contains an ordinary first click, which would arm the delayed restore. Nothing
  // may be left pending, or the window would be restored a second time.
  EXPECT_FALSE(dock->restore_pending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return restored(); }, 1000));
}

TEST_F(DockTest, ClickOnTheShellOrTheWindowCountsToo) {
  for (const char* target : {"dock_shell", "floating_chat_dock"}) {
    SCOPED_TRACE(target);
    dock_now();
    FloatingChatDock* dock = host->dock();
    // findChild searches descendants only, so the dock itself has to be matched by its own name.
    QWidget* w = dock->objectName() == target ? dock : dock->findChild<QWidget*>(target);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(1, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored(); }, 2000));
  }
}

TEST_F(DockTest, HeaderButtonTwiceDocksOnceAndDragIsForgottenAfterRestore) {
  dock_now();
  FloatingChatDock* dock = host->dock();
  const QPoint start = centre();
  press_at(dock, start);
  move_to(dock, start + QPoint(-100, -100));
  release_at(dock, start + QPoint(-100, -100));
  const QPoint dragged = dock->pos();
  // Without a real move away from the corner, the later comparisons would pass without proving
  // anything.
  ASSERT_NE(dragged, corner());

  host->minimise_button->click();  // already docked: nothing moves
  host->showMinimized();
  QTest::qWait(0);
  EXPECT_EQ(dock->pos(), dragged);

  host->_restore_from_dock();
  EXPECT_TRUE(host->isVisible());
  EXPECT_FALSE(dock->isVisible());
  dock_now();
  EXPECT_EQ(dock->pos(), corner());
}

TEST_F(DockTest, RestoreShowsTheWindowBeforeHidingTheDock) {
  dock_now();
  // Gives the dock a count of 3, so the zero checked at the end must come from the restore.
  host->_dock_notify(3);
  OrderSpy spy;
  spy.host = host.get();
  spy.dock = host->dock();
  host->installEventFilter(&spy);
  host->dock()->installEventFilter(&spy);
  host->_restore_from_dock();
  EXPECT_EQ(spy.events, (std::vector<std::string>{"host shown", "dock hidden"}));
  EXPECT_FALSE(host->isMinimized());
  EXPECT_EQ(host->dock()->unread(), 0);
}

TEST_F(DockTest, NotifyCountsOnlyWhileDocked) {
  host->_dock_notify(1, "Oria", "Hello");
  EXPECT_EQ(host->dock()->unread(), 0);
  EXPECT_TRUE(host->notifier->shown.empty());

  dock_now();
  host->_dock_notify(1, "Oria", "First line\nsecond line");
  host->_dock_notify(2);
  EXPECT_EQ(host->dock()->unread(), 3);
  EXPECT_EQ(host->dock()->badge_text(), "3");
  // Two calls add 1 + 2 = 3 to the badge but raise one notification, as the second call brings no
  // title or text.
  ASSERT_EQ(host->notifier->shown.size(), 1u);
  EXPECT_EQ(host->notifier->shown[0].title, "Oria");
  EXPECT_EQ(host->notifier->shown[0].text, "First line");

  // Clicking the notification brings the window back; counting starts again from zero.
  host->notifier->last_click();
  EXPECT_TRUE(restored());
  EXPECT_GE(host->notifier->cleared, 1);
  EXPECT_FALSE(host->dock()->badge_visible());
  dock_now();
  host->_dock_notify();
  EXPECT_EQ(host->dock()->badge_text(), "1");
}

TEST(DockLifetime, DestroyedWithItsWindowEvenWithARestorePending) {
  auto host = std::make_unique<Host>();
  host->show();
  host->minimise_button->click();
  // QPointer turns null when the dock is deleted, so the test can ask about it after the host is
  // gone.
  QPointer<FloatingChatDock> dock = host->dock();
  QTest::mouseClick(dock_button(dock), Qt::LeftButton);
  ASSERT_TRUE(dock->restore_pending());
  host.reset();
  EXPECT_TRUE(dock.isNull());
  QTest::qWait(300);  // the pending restore must find nothing to run on
}
