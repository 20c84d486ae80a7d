#pragma once
// Drives a modal dialog in a test: Act runs once the dialog's own event loop runs; a guard ends
// a dialog that was left open, so a test never hangs.

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <functional>

namespace arcavel::test {

inline constexpr int kLeftOpen = -100;

inline int RunModal(QDialog &dlg, const std::function<void()> &act) {
  QTimer::singleShot(0, &dlg, [act] { act(); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &dlg, [&dlg] { dlg.done(kLeftOpen); });
  guard.start(20000);
  return dlg.exec();
}

// Acts once on the first modal dialog of type Dialog that opens while Poll runs (a dialog opened
// by the call that follows, with its own event loop).
template <class Dialog>
void ActOnModal(QTimer &poll, std::function<void(Dialog *)> act) {
  QObject::connect(&poll, &QTimer::timeout, [&poll, act] {
    auto *dlg = qobject_cast<Dialog *>(QApplication::activeModalWidget());
    if (!dlg) return;
    poll.stop();
    act(dlg);
  });
  poll.start(5);
}

// A key typed where the dialog's focus is.
inline void TypeKey(QDialog &dlg, Qt::Key key) {
  QWidget *target = dlg.focusWidget() ? dlg.focusWidget() : &dlg;
  QTest::keyClick(target, key);
}

// Waits (events running) until Condition holds, at most TimeoutMs; returns whether it held.
inline bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 10000) {
  return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace arcavel::test
