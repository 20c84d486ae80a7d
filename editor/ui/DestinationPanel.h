#pragma once
// Where a task writes: a local, removable or network folder (with its history of recent
// destinations, the volume form, placeholders and the network account) or an FTP server. The
// panel loads from and stores into the task; the rules live in editor/DestinationRules.

#include "model/BackupTask.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class QStackedWidget;
class QToolButton;

namespace arcavel {

class IUserPrompts;
class ITaskEditorDialogs;

class TDestinationPanel : public QWidget {
  Q_OBJECT
 public:
  TDestinationPanel(IUserPrompts &prompts, ITaskEditorDialogs &dialogs, QWidget *parent = nullptr);

  // The preferences' copy buffers and the settings file of the histories.
  TTaskDefaults Defaults;
  QString IniName;
  // Seams of the dialogs (tests replace them): the placeholder picker (position, page) and the
  // FTP settings of the task (false when cancelled).
  std::function<QString(QPoint, int)> PickPlaceholder;
  std::function<bool(TBackupTask &)> EditFtp;
  // The task's sources (for "%volume%").
  std::function<const TBackupTask &()> Task;

  void Load(const TBackupTask &task);
  void Store(TBackupTask &task) const;

  // The actions of the buttons and menus.
  void ChooseDestination();
  void ToggleVolumeForm();
  void InsertPlaceholder();
  void EditAccount();
  // Folder (false) or FTP server (true); Force opens the FTP settings even when complete.
  bool SwitchKind(bool ftp, bool force);
  void ClearHistory();
  // "Edit list ...": the recent destinations, entries removed or reordered.
  void EditHistory();
  // The recent destinations the field's list offers (the shown text stays).
  void SetHistory(const QStringList &items);

  QRadioButton *FolderButton() const { return rbWin_; }
  QRadioButton *FtpButton() const { return rbFtp_; }
  QComboBox *Combo() const { return dest_; }
  QLineEdit *Edit() const;
  QLineEdit *FtpEdit() const { return ftp_; }
  QToolButton *ToolsButton() const { return tools_; }
  QToolButton *BrowseButton() const { return browse_; }
  QMenu *ToolsMenu() const { return menu_; }
  QMenu *HistoryMenu() const { return history_; }
  QStringList History() const;
  const QString &Account() const { return account_; }

 signals:
  void Changed();
  // The FTP page or the folder page chose: the editor shows the source folders.
  void KindSwitched();

 private:
  void ShowFtp();
  void ShowHistoryMenu(const QPoint &at);
  IUserPrompts &prompts_;
  ITaskEditorDialogs &dialogs_;
  TBackupTask shown_;
  QString account_, accountPwd_;
  int caret_ = -1;  // where a placeholder goes; -1: the field was never entered
  bool busy_ = false;
  QRadioButton *rbWin_, *rbFtp_;
  QStackedWidget *pages_;
  QComboBox *dest_;
  QLineEdit *ftp_;
  QToolButton *tools_, *browse_;
  QMenu *menu_, *history_;
};

}  // namespace arcavel
