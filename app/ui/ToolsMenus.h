#pragma once
// The "Logs" and "Utilities" submenus of the program window's main menu: the log of the task
// shown, other logs, the side logs and the deletion of old logs; the companion programs, the
// family programs found beside the program and the user's utility programs.

#include "app/AppList.h"
#include "app/ui/PageHost.h"
#include "model/BuConsts.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace arcavel {

class TBackupListPage;
class TPreferences;
class TToolsPage;

class TToolsMenus : public QObject {
  Q_OBJECT
 public:
  // Adds the submenus at the end of Menu; Page (the window's page ToolsPageIndex) may be null.
  // Backups: the backup page, whose current task has the log shown otherwise.
  TToolsMenus(IPageHost &host, QWidget *window, const TBackupListPage &backups, TPreferences &prefs, TToolsPage *page,
              int toolsPageIndex, QMenu *menu);

  // The dialogs and the desktop, replaceable for tests. Questions and messages go through the
  // window's prompts (IPageHost::PagePrompts).
  struct TDialogs {
    std::function<bool(const QString &program, const QStringList &args)> StartDetached;
    std::function<bool(const QUrl &url)> OpenUrl;
    std::function<bool(const QString &title, TDateSelection &sel)> SelectDate;
    std::function<void(const QString &file, int codePage)> ViewSideLog;
    std::function<void(const QString &file)> ViewLog;
    std::function<QString(const QString &startDir)> SelectLogFile;
    std::function<bool(TAppList &apps)> EditAppList;
  };
  TDialogs Dialogs;
  // The folder of the program and its companions.
  QString ProgramDir;

  TAppList &Apps() { return apps_; }
  QMenu *LogsMenu() const { return logs_; }
  QMenu *UtilitiesMenu() const { return utils_; }

  // Starts a program of the utilities menu: a name without "/" in the program folder; programs
  // are started, other files opened by the desktop; a missing file is named.
  bool StartProgram(const QString &progName, const QStringList &args = {});
  // The log of the task shown: the current task of the tools page's shown sub-page when the
  // tools page is shown, else the current backup task's.
  QString CurrentLog() const;
  void ShowCurrentLog();
  void DeleteCurrentLog();
  void ShowOtherLog();
  void ShowSideLog(const QString &name);
  void DeleteSideLog(const QString &name);
  void DeleteOldLogsClicked();
  // Deletes the old logs by the stored selection when it asks for that at every start (Auto 2).
  void DeleteOldLogsAtStart();
  // Refills the utilities menu (after an edit, or when programs came or went).
  void RebuildUtilities();
  void EditUtilities();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void SetTexts();
  QString LogDir() const;

  IPageHost &host_;
  const TBackupListPage &backups_;
  TPreferences &prefs_;
  TToolsPage *page_;
  int toolsPageIndex_;
  QMenu *logs_ = nullptr, *utils_ = nullptr, *selected_ = nullptr, *ftp_ = nullptr, *mail_ = nullptr;
  std::vector<QAction *> logActions_;
  TAppList apps_;
};

}  // namespace arcavel
