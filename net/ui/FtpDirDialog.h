#pragma once
// "Select FTP subdirectory": the folders of an FTP server as a tree, filled lazily. Jobs beside
// the window (base/BackgroundJob.h) do every connect, listing and change of folder on the
// dialog's own client, one at a time; the dialog stays responsive and the status window's
// Cancel ends the wait under way (the client's Cancel, from the window thread). Browsing never
// creates a folder: a remote folder that does not exist opens at its deepest existing parent.

#include "controls/DialogBase.h"
#include "net/FtpParams.h"

#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

class QLabel;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace arcavel {

class TExtFtp;

// The dialog's one connection, used by jobs beside the window one at a time.
class TFtpDirWorker {
 public:
  struct TListing {
    bool Ok = false;
    QString Root;  // Open and Enter: the folder shown at the top
    QStringList Dirs;
  };
  TFtpDirWorker(const TFtpParams &params, const QString &password, const QString &logName,
                std::shared_ptr<TExtFtp> client);
  ~TFtpDirWorker();

  // Connects and enters the deepest existing level of the task's folder.
  TListing Open();
  // The folders in Path (sorted).
  TListing List(const QString &path);
  // Enters Root (nothing created).
  TListing Enter(const QString &root);

 private:
  bool ListHere(QStringList &dirs);
  std::mutex mutex_;  // one request on the connection at a time
  TFtpParams params_;
  QString password_, logName_;
  std::shared_ptr<TExtFtp> ftp_;
};

class TFtpDirDialog : public TDialogBase {
  Q_OBJECT
 public:
  // Params: the settings as they stand in the settings dialog; Password already asked for.
  TFtpDirDialog(const TFtpParams &params, const QString &password, const QString &logName, QWidget *parent = nullptr);
  ~TFtpDirDialog() override;

  // Connects, shows the tree and returns True on OK with SubDir the chosen folder (a path from
  // the server's root); False on Cancel or when the connection failed (the error was shown).
  bool Execute(QString &subDir);

  // Shows Root with its folders, as after the first listing, without connecting.
  void ShowListing(const QString &root, const QStringList &dirs);

  QTreeWidget *Tree() const { return tree_; }
  QLineEdit *BaseDirField() const { return edBaseDir_; }
  QLineEdit *SubDirField() const { return edSubDir_; }
  QToolButton *UpButton() const { return btnDirUp_; }
  QPushButton *OkButton() const { return ok_; }
  // Nothing is waiting for the worker.
  bool Idle() const { return busy_ == 0; }
  // The folder at the top of the tree.
  const QString &Root() const { return root_; }
  // The connection failed (the dialog then closes with mrCancel).
  bool Failed() const { return failed_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  void Busy(const QString &status);
  void Done();
  void FillTree(const QStringList &dirs);
  void AddChildren(QTreeWidgetItem *node, const QStringList &dirs);
  void Expanding(QTreeWidgetItem *node);
  void OneUp();
  QString NodePath(QTreeWidgetItem *node) const;

  TFtpParams params_;
  std::shared_ptr<TExtFtp> ftp_;
  std::shared_ptr<TFtpDirWorker> worker_;
  QString root_;
  int busy_ = 0;
  int nextRequest_ = 0;
  int generation_ = 0;
  bool started_ = false, failed_ = false;
  std::map<int, QTreeWidgetItem *> pending_;
  QLabel *laSubDirs_, *laBase_, *laSub_;
  QTreeWidget *tree_;
  QLineEdit *edBaseDir_, *edSubDir_;
  QToolButton *btnDirUp_;
  QPushButton *ok_, *cancel_;
};

// Asks for a missing password, then shows the picker; True on OK with SubDir set.
bool SelectFtpDir(const TFtpParams &params, const QString &logName, QString &subDir, QWidget *parent = nullptr);

}  // namespace arcavel
