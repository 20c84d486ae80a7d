#pragma once
// What the tests that run the program's own start-up in this process share: a home of their
// own, the final status of a run, the power seam and a small task.

#include "app/EndActions.h"
#include "backup/ui/ProgressWindow.h"
#include "model/TaskFile.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <vector>

namespace arcavel::test {

// HOME and the XDG folders of the test for the program's start-up, put back afterwards.
class TOwnHome {
 public:
  explicit TOwnHome(const QString &root) {
    for (const char *name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
      const QString dir = root + "/" + QString::fromLatin1(name).toLower();
      QDir().mkpath(dir);
      QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      qputenv(name, dir.toUtf8());
    }
  }
  ~TOwnHome() {
    for (const auto &s : saved_)
      if (s.set) qputenv(s.name, s.value);
      else qunsetenv(s.name);
  }

 private:
  struct Saved {
    const char *name;
    QByteArray value;
    bool set;
  };
  std::vector<Saved> saved_;
};

// The progress window showing a run's final status, if one does.
inline TProgressWindow *FinalStatus() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *p = qobject_cast<TProgressWindow *>(w); p && p->isVisible() && p->InFinalStatus()) return p;
  return nullptr;
}

// The power seam for the time of a test: what would shut down, log off or suspend the machine
// is written down in Performed ("shutdown <mode>", "suspend <mode>") instead.
class TRecordedPowerActions {
 public:
  TRecordedPowerActions() : saved_(PowerActions()) {
    PowerActions().Shutdown = [this](TDownMode m, QString *) {
      Performed << QStringLiteral("shutdown %1").arg(int(m));
      return true;
    };
    PowerActions().Suspend = [this](TSuspendMode m, QString *) {
      Performed << QStringLiteral("suspend %1").arg(int(m));
      return true;
    };
  }
  ~TRecordedPowerActions() { PowerActions() = saved_; }
  TRecordedPowerActions(const TRecordedPowerActions &) = delete;
  TRecordedPowerActions &operator=(const TRecordedPowerActions &) = delete;
  QStringList Performed;

 private:
  TPowerActions saved_;
};

// Task file "Save.buj" in root: a plain copy of root/src (one file, f.txt) into root/dest.
inline bool SaveCopyTask(const TempDir &root, QString *error) {
  WriteFile(root.file("src/f.txt"), "x");
  TBackupTask backup;
  backup.Destination = root.file("dest");
  backup.DestMode = bmOneFolder;
  TExtensionList dir;
  dir.SPath = dir.VPath = root.file("src");
  backup.Dirs.push_back(dir);
  return SaveTaskFile(root.file("Save.buj"), backup, {}, error);
}

}  // namespace arcavel::test
