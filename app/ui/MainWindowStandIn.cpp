// Replaced by the program window when it lands.
#include "app/ui/MainWindowControl.h"

#include "model/PreferencesFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>

namespace arcavel {

namespace {

// A minimal main window whose one label shows the path of the last task selected or edited; it
// starts no runs, and closing it either hides it or saves the preferences and ends the event loop.
class TMainWindowStandIn : public QMainWindow, public IMainWindowControl {
 public:
  TMainWindowStandIn(TPreferences &prefs, const QString &iniName) : prefs_(prefs), iniName_(iniName) {
    setWindowTitle(QStringLiteral("Arcavel"));
    setCentralWidget(label_ = new QLabel(this));
    resize(480, 320);
  }
  QWidget *Widget() override { return this; }
  void ShowWindow() override {
    showNormal();
    raise();
    activateWindow();
  }
  void HideWindow() override {
    // Without a tray icon a hidden window would leave the user nothing to click, so it is
    // minimized instead.
    if (tray_) hide();
    else showMinimized();
  }
  void SelectTask(const QString &taskFile) override { label_->setText(taskFile); }
  void EditTask(const QString &taskFile) override { label_->setText(taskFile); }
  // False tells the caller that no run began, so LogonStart goes on to its logon check at once.
  bool RunTasks(const QStringList &) override { return false; }
  bool IsRunning() const override { return false; }
  void ShowLog(const QString &) override {}
  void QuitProgram() override {
    try {
      if (!iniName_.isEmpty()) prefs_.SaveToIni();
    } catch (...) {
    }
    QCoreApplication::exit(0);
  }
  void SetRunStatusSink(IRunStatusSink *) override {}
  void SetTrayAvailable(bool available) override { tray_ = available; }

 protected:
  void closeEvent(QCloseEvent *e) override {
    // With SysTray set, closing only puts the window away and the program stays.
    if (prefs_.SysTray) {
      e->ignore();
      HideWindow();
      return;
    }
    e->accept();
    // RunProgramWindow turns off quitting on the last closed window, so accepting the event alone
    // would leave the loop running.
    QuitProgram();
  }

 private:
  // Held by reference: the preferences must outlive the window.
  TPreferences &prefs_;
  QString iniName_;
  QLabel *label_ = nullptr;
  bool tray_ = false;
};

}  // namespace

std::unique_ptr<IMainWindowControl> MakeMainWindow(TPreferences &prefs, const QString &iniName) {
  return std::make_unique<TMainWindowStandIn>(prefs, iniName);
}

}  // namespace arcavel
