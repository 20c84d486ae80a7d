// Gallery entries of the program's start: the start dialog (with and without a note), the
// immediate-start dialog of the notification menu, and the notification menu itself with its
// verify tasks.
#include "app/ui/StartDialog.h"
#include "app/ui/TrayIcon.h"
#include "base/CommaText.h"
#include "model/AutoTask.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "tests/gallery/Gallery.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QTemporaryDir>

namespace arcavel {
namespace {

QString SampleTask(const QString &name, const QByteArray &extra) {
  static QTemporaryDir dir;
  const QString file = dir.path() + "/" + name + ".buj";
  test::WriteFile(file, "[Global]\r\nDestination=/media/backup/Photos\r\nDestMode=4\r\nZipName=Photos\r\n"
                        "Compress=1\r\nEncrypt=3\r\nSendMail=1\r\nBakFiles=1\r\nPreWait=8192\r\n"
                        "LastBackup=2026-12-01 18:30:00\r\nDirCount=1\r\n" + extra +
                        "[Dir000]\r\nEnabled=1\r\nSource=/home/user/Pictures\r\n");
  return file;
}

ARCAVEL_GALLERY_ENTRY("start-dialog", [] {
  const QString task = SampleTask(
      "Photos", "Note=" + EncodeHashQuotes(ListToCommaText({"Weekly copy of the photo library", "Disk #2 in the drawer",
                                                            "Keep the \"Holiday\" folder"}))
                          .toUtf8() +
                    "\r\n");
  static std::array<TAutoTask, 16> schedules;
  schedules[0] = TAutoTask(task);
  schedules[0].BuProcess = asDaily;
  auto d = std::make_unique<TStartDialog>();
  d->Load(QStringLiteral("Arcavel 0.1"), task, &schedules);
  return std::unique_ptr<QWidget>(std::move(d));
});

ARCAVEL_GALLERY_ENTRY("start-dialog-plain", [] {
  auto d = std::make_unique<TStartDialog>();
  d->Load(QStringLiteral("Arcavel 0.1"), SampleTask("Documents", ""), nullptr);
  return std::unique_ptr<QWidget>(std::move(d));
});

ARCAVEL_GALLERY_ENTRY("start-imm-dialog", [] {
  auto d = std::make_unique<TStartImmDialog>();
  d->Load(QStringLiteral("Photos"));
  return std::unique_ptr<QWidget>(std::move(d));
});

// A window that only lends the menu its place.
class TNoWindow : public IMainWindowControl {
 public:
  QWidget *Widget() override { return nullptr; }
  void ShowWindow() override {}
  void HideWindow() override {}
  void SelectTask(const QString &) override {}
  void EditTask(const QString &) override {}
  bool RunTasks(const QStringList &) override { return false; }
  bool IsRunning() const override { return false; }
  void ShowLog(const QString &) override {}
  void QuitProgram() override {}
  void SetRunStatusSink(IRunStatusSink *) override {}
  void SetTrayAvailable(bool) override {}
  QStringList RecentJobTasks(int kind) const override {
    if (kind != 1) return {};
    return {QStringLiteral("Weekly photos.vfj"), QStringLiteral("Documents.vfj"), QStringLiteral("/media/usb/Music & talks.vfj")};
  }
};

// The notification menu with three schedules, shown as a menu of its own; or one of its
// submenus (by object name), such as the verify tasks.
class TTrayMenuSample : public QMenu {
 public:
  explicit TTrayMenuSample(const char *submenu = nullptr) {
    const char *names[] = {"Photos", "Documents", "Music"};
    const int numbers[] = {1, 3, 12};
    for (int i = 0; i < 3; ++i) prefs_.AutoTasks[size_t(numbers[i] - 1)] = TAutoTask(QStringLiteral("/tasks/%1.buj").arg(names[i]));
    tray_ = std::make_unique<TTrayIcon>(window_, prefs_, false);
    tray_->RebuildMenu();
    // The submenus of the first build go now, not while the sample shows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QMenu *shown = submenu ? tray_->Menu()->findChild<QMenu *>(QLatin1String(submenu)) : tray_->Menu();
    if (shown) addActions(shown->actions());
  }
  ~TTrayMenuSample() override {
    clear();
    tray_.reset();
  }

 private:
  TNoWindow window_;
  TArcavelSettings settings_;
  TPreferences prefs_{settings_};
  std::unique_ptr<TTrayIcon> tray_;
};

ARCAVEL_GALLERY_ENTRY("tray-menu", [] { return std::unique_ptr<QWidget>(std::make_unique<TTrayMenuSample>()); });
ARCAVEL_GALLERY_ENTRY("tray-menu-verify", [] { return std::unique_ptr<QWidget>(std::make_unique<TTrayMenuSample>("itVerify")); });
ARCAVEL_GALLERY_ENTRY("tray-menu-show", [] { return std::unique_ptr<QWidget>(std::make_unique<TTrayMenuSample>("itShow")); });

}  // namespace
}  // namespace arcavel
