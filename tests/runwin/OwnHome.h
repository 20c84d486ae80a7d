#pragma once
// What the tests that run the program's own start-up in this process share: a home of their
// own, and the final status of a run.

#include "backup/ui/ProgressWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>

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

}  // namespace arcavel::test
