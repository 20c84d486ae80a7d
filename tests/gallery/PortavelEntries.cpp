// Gallery entry of the device program: its window over a fixture phone with two storages and a
// long name beside a second device, the phone selected and the camera folder's files listed.
#include "portavel/FolderBackend.h"
#include "portavel/ui/PortavelWindow.h"
#include "tests/gallery/Gallery.h"
#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace arcavel {
namespace {

ARCAVEL_GALLERY_ENTRY("portavel-window", [] {
  static QTemporaryDir dir;
  // A device that names itself at length, beside one with a short name: the list and the
  // device's box shorten it rather than widen their column.
  const QString phone = dir.path() + "/gvfs/mtp:host=Family_phone_with_the_long_name_its_owner_gave_it_in_the_settings";
  test::WriteFile(dir.path() + "/gvfs/mtp:host=Pixel_7/Internal storage/notes.txt", "n");
  const QDateTime when(QDate(2026, 11, 3), QTime(14, 20), Qt::UTC);
  for (const char *name : {"IMG_20261103_142000.jpg", "IMG_20261103_142512.jpg", "VID_20261104_090100.mp4"}) {
    const QString file = phone + "/Internal storage/DCIM/Camera/" + name;
    test::WriteFile(file, QByteArray(4096, 'x'));
    QFile f(file);
    if (f.open(QIODevice::ReadWrite)) f.setFileTime(when, QFileDevice::FileModificationTime);
  }
  test::WriteFile(phone + "/SD card/Music/song.mp3", QByteArray(2048, 'm'));
  TPortavelPaths paths;
  paths.SettingsFolder = dir.path() + "/config/";
  paths.TaskFolder = dir.path() + "/tasks/";
  paths.IniName = paths.SettingsFolder + "Portavel.ini";
  std::vector<std::unique_ptr<IDeviceSource>> sources;
  sources.push_back(std::make_unique<TFolderDeviceSource>(dir.path() + "/gvfs", QStringList{dir.path() + "/none"}));
  auto w = std::make_unique<TPortavelWindow>(paths, std::make_unique<TPortableDeviceManager>(std::move(sources)));
  w->LoadDeviceList(QString());
  for (int i = 0; i < w->DeviceList()->count(); ++i)
    if (w->DeviceList()->item(i)->data(Qt::UserRole).toString().startsWith(QStringLiteral("Family"))) w->SelectDevice(i, true);
  // The device is read beside the window; the picture shows it read.
  if (w->Reading()) {
    QEventLoop read;
    QObject::connect(w.get(), &TPortavelWindow::DeviceRead, &read, &QEventLoop::quit);
    read.exec();
  }
  const auto camera = w->Tree()->findItems(QStringLiteral("Camera"), Qt::MatchExactly | Qt::MatchRecursive);
  if (!camera.isEmpty()) {
    camera.front()->parent()->setExpanded(true);
    camera.front()->parent()->parent()->setExpanded(true);
    w->ShowFileList(camera.front()->data(0, Qt::UserRole).toInt());
  }
  w->DestinationBox()->setCurrentText(QStringLiteral("/media/backup/%device%/%date%"));
  return std::unique_ptr<QWidget>(std::move(w));
});

}  // namespace
}  // namespace arcavel
