/*
 * Lets the user pick a folder on an FTP server from a tree that loads each level only when it is
 * expanded. SelectFtpDir collects missing passwords, then opens the dialog, whose first show event
 * starts the connection. Connecting, expanding a node and going one level up all follow one path:
 * Busy locks the controls, a background job calls the worker, and the handler calls Done before it
 * touches the tree. Worker and dialog share one client: the worker uses it under a mutex, while
 * the dialog only cancels or resets the cancel state.
 */
#include "net/ui/FtpDirDialog.h"

#include "base/BackgroundJob.h"
#include "base/SafeFormat.h"
#include "controls/IconSets.h"
#include "controls/MessageBox.h"
#include "controls/PasswordDialog.h"
#include "controls/StatusWindow.h"
#include "controls/WindowPlacement.h"
#include "model/TaskTexts.h"
#include "net/ExtFtp.h"
#include "net/FtpSettingsRules.h"
#include "net/ui/ConfirmCertDialog.h"
#include "platform/Translate.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace arcavel {

namespace {

// A node whose folders were not listed yet holds one such child, so that it can be expanded.
constexpr int kDummyRole = Qt::UserRole + 1;

// Takes the list by value, so the caller's copy keeps its order; case is ignored, which puts
// "alpha" before "Beta".
QStringList Sorted(QStringList names) {
  names.sort(Qt::CaseInsensitive);
  return names;
}

}  // namespace

// ---- worker -------------------------------------------------------------------------------

TFtpDirWorker::TFtpDirWorker(const TFtpParams &params, const QString &password, const QString &logName,
                             std::shared_ptr<TExtFtp> client)
    : params_(params), password_(password), logName_(logName), ftp_(std::move(client)) {}

TFtpDirWorker::~TFtpDirWorker() = default;

// Lists whatever folder the connection is in now, so the caller must hold the mutex and have
// changed to the right folder first. On failure dirs is left as it was.
bool TFtpDirWorker::ListHere(QStringList &dirs) {
  TDirectoryList list;
  if (!ftp_->GetDirList(list)) return false;
  dirs.clear();
  for (const TFtpFileInfo &e : list) dirs << e.Name;
  dirs = Sorted(dirs);
  return true;
}

// Everything the client needs is set before DoConnect. Ok comes back false when the connect fails,
// when the user cancels or when the final folder cannot be entered; the dialog treats all three as
// a failed connection.
TFtpDirWorker::TListing TFtpDirWorker::Open() {
  const std::lock_guard lock(mutex_);
  ftp_->SetTempDir(GetTempDir());
  ftp_->SetParams(params_);
  ftp_->SetWriteLogFile(!logName_.isEmpty());
  if (!logName_.isEmpty()) ftp_->SetLogname(logName_);
  ftp_->SetPassword(password_);
  if (params_.Proxy.Mode != fpcmNone) ftp_->SetProxy(params_.Proxy);
  // The question about the certificate is installed for the connect alone and removed right after
  // it, so no later request on this client can raise it.
  ftp_->SetOnConfirmCert([](const TCertificateInfo &info) { return ConfirmServerCert(info); });
  QStringList dirs;
  bool ok = ftp_->DoConnect(1, params_.CertVerify > 0);
  ftp_->SetOnConfirmCert({});
  QString root;
  if (ok) {
    // Down the task's folder as far as it exists; nothing is created.
    const QString login = ftp_->GetCurrentDir();
    // A relative folder is taken from the login folder: with login "/home/u" and "backup" the walk
    // aims at "/home/u/backup". The slash test keeps a login folder of "/" from giving "//backup".
    QString wanted = NormalizeFtpDir(params_.Directory);
    if (!wanted.isEmpty() && !wanted.startsWith(u'/'))
      wanted = (login.endsWith(u'/') ? login : login + u'/') + wanted;
    // Enters one level after the other and stops at the first that fails, which leaves the
    // connection in the deepest folder reached. The cancel test comes first so that a cancelled
    // walk sends no further requests.
    for (const QString &level : FtpDirLevels(wanted)) {
      if (ftp_->Cancelled() || !ftp_->ChangeToDir(level)) break;
    }
    // The server is asked where the walk ended, because the wanted path may exist only in part. A
    // cancel gives an empty root, which turns the result into a failure instead of showing a
    // folder reached halfway.
    root = ftp_->Cancelled() ? QString() : ftp_->GetCurrentDir();
    ok = !root.isEmpty() && ftp_->ChangeToDir(root);
    if (ok) ListHere(dirs);  // a folder that cannot be listed shows without children
  }
  return {ok, root, dirs};
}

// Unlike Enter, this fails when the folder can be entered but not listed.
TFtpDirWorker::TListing TFtpDirWorker::List(const QString &path) {
  const std::lock_guard lock(mutex_);
  QStringList dirs;
  const bool ok = ftp_->ChangeToDir(path) && ListHere(dirs);
  return {ok, path, dirs};
}

// Ok depends only on entering the folder. One that cannot be listed still becomes the new root,
// just without children, as in Open.
TFtpDirWorker::TListing TFtpDirWorker::Enter(const QString &root) {
  const std::lock_guard lock(mutex_);
  QStringList dirs;
  const bool ok = ftp_->ChangeToDir(root);
  if (ok) ListHere(dirs);
  return {ok, root, dirs};
}

// ---- dialog -------------------------------------------------------------------------------

TFtpDirDialog::TFtpDirDialog(const TFtpParams &params, const QString &password, const QString &logName,
                             QWidget *parent)
    : TDialogBase(parent), params_(params), ftp_(std::make_shared<TExtFtp>()) {
  auto *main = new QGridLayout(this);
  laSubDirs_ = new QLabel;
  tree_ = new QTreeWidget;
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setMinimumSize(320, 260);
  laBase_ = new QLabel;
  edBaseDir_ = new QLineEdit;
  edBaseDir_->setReadOnly(true);
  laSub_ = new QLabel;
  edSubDir_ = new QLineEdit;
  edSubDir_->setReadOnly(true);
  btnDirUp_ = new QToolButton;
  btnDirUp_->setIcon(SetIcon(QStringLiteral("dialogs"), QStringLiteral("folder-up"), 16));
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  main->addWidget(laSubDirs_, 0, 0, 1, 2);
  main->addWidget(tree_, 1, 0, 1, 2);
  main->addWidget(laBase_, 2, 0, 1, 2);
  main->addWidget(edBaseDir_, 3, 0);
  main->addWidget(btnDirUp_, 3, 1);
  main->addWidget(laSub_, 4, 0, 1, 2);
  main->addWidget(edSubDir_, 5, 0, 1, 2);
  main->addLayout(ButtonRow({ok_, cancel_}), 6, 0, 1, 2);

  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *node) { Expanding(node); });
  connect(tree_, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem *node) {
    node->setIcon(0, SetIcon(QStringLiteral("dialogs"), QStringLiteral("folder-close"), 16));
  });
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem *node) { edSubDir_->setText(NodePath(node)); });
  connect(btnDirUp_, &QToolButton::clicked, this, [this] { OneUp(); });

  // The worker gets the same client the dialog keeps, so Cancel can reach a wait in progress. The
  // dialog calls it without the worker's mutex, since a job holds that for its whole request and
  // the window would block until the request ended.
  worker_ = std::make_shared<TFtpDirWorker>(params, password, logName, ftp_);
  // Comes last because it sets texts on the widgets created above.
  Retranslate();
}

TFtpDirDialog::~TFtpDirDialog() {
  // A job may still wait for the server: it ends by itself once the cancelled wait returns; it
  // is never waited for here (it might be asking the window thread), and its answer is dropped.
  ftp_->Cancel();
  StatusWindow()->hide();
}

void TFtpDirDialog::Retranslate() {
  setWindowTitle(_("Select FTP subdirectory"));
  laSubDirs_->setText(_("Subdirectories:"));
  tree_->setToolTip(_("Subdirectories:"));
  laBase_->setText(_("Root directory on FTP server"));
  laSub_->setText(_("Selected subdirectory:"));
  btnDirUp_->setToolTip(_("One directory up"));
  ok_->setText(_("OK"));
  cancel_->setText(_("Cancel"));
}

// Connects on the first show only. ShowListing sets started_ too, so a dialog filled beforehand
// never connects by itself.
void TFtpDirDialog::showEvent(QShowEvent *event) {
  TDialogBase::showEvent(event);
  if (started_) return;
  started_ = true;
  Busy(_("Trying to connect to FTP server") + QStringLiteral(": ") + params_.Host);
  using TListing = TFtpDirWorker::TListing;
  // The job holds its own shared pointer to the worker, and through it the client, so both outlive
  // the dialog if it closes while the server is still being waited for.
  RunBackgroundJob<TListing>(
      this, [w = worker_](const TBackgroundJob &) { return w->Open(); },
      [this](TListing r) {
        // Done runs first so that the status window is gone before an error message appears or the
        // tree is filled.
        Done();
        if (!r.Ok) {
          failed_ = true;
          ErrorDialog(_("Connection to FTP server failed"));
          done(mrCancel);
          return;
        }
        ShowListing(r.Root, r.Dirs);
      });
}

void TFtpDirDialog::ShowListing(const QString &root, const QStringList &dirs) {
  started_ = true;
  root_ = root;
  edBaseDir_->setText(FtpRootUrl(params_.SecureMode, params_.Host, params_.Port, params_.UseIPv6, root_));
  FillTree(dirs);
}

// Counts open requests; each call needs exactly one Done. Only the step from 0 to 1 resets the
// cancel state and locks the controls.
void TFtpDirDialog::Busy(const QString &status) {
  if (busy_++ == 0) {
    // The worker is idle: a cancel of the last request must not end this one. A cancel from
    // now on does.
    ftp_->ResetCancel();
    tree_->setEnabled(false);
    btnDirUp_->setEnabled(false);
    ok_->setEnabled(false);
  }
  TStatusWindow *sw = StatusWindow();
  sw->ShowStatus(kCentreOnMainWindow, _("FTP connection"), status, true, 10);
  // The status window is reused between requests, so the old connection is dropped first;
  // otherwise each call would add another and one click would cancel several times.
  disconnect(sw->CancelButton(), &QPushButton::clicked, this, nullptr);
  connect(sw->CancelButton(), &QPushButton::clicked, this, [this] { ftp_->Cancel(); });
}

// With two requests open, the first Done lowers the count from 2 to 1 and returns, and only the
// second unlocks the controls and hides the status window.
void TFtpDirDialog::Done() {
  if (--busy_ > 0) return;
  busy_ = 0;
  disconnect(StatusWindow()->CancelButton(), &QPushButton::clicked, this, nullptr);
  StatusWindow()->hide();
  tree_->setEnabled(true);
  btnDirUp_->setEnabled(true);
  ok_->setEnabled(true);
}

void TFtpDirDialog::FillTree(const QStringList &dirs) {
  ++generation_;
  // Clearing the tree deletes its nodes, so the pointers waiting for an answer must go too. A late
  // answer then finds no entry and is ignored.
  pending_.clear();
  tree_->clear();
  auto *root = new QTreeWidgetItem(tree_, QStringList{root_});
  root->setIcon(0, SetIcon(QStringLiteral("dialogs"), QStringLiteral("folder-close"), 16));
  AddChildren(root, dirs);
  // Signals are blocked because expanding the root would otherwise call Expanding and list again
  // the folder whose children were just added.
  tree_->blockSignals(true);
  root->setExpanded(true);
  tree_->blockSignals(false);
  // The root starts selected: OK without a click keeps the folder shown at the top.
  tree_->setCurrentItem(root);
  edSubDir_->setText(NodePath(root));
}

void TFtpDirDialog::AddChildren(QTreeWidgetItem *node, const QStringList &dirs) {
  // takeChildren hands the items over to the caller, so they must be deleted here. This also
  // removes the placeholder child.
  qDeleteAll(node->takeChildren());
  // One icon for all: drawing it anew for each of thousands of folders took most of the time.
  const QIcon folder = SetIcon(QStringLiteral("dialogs"), QStringLiteral("folder-close"), 16);
  for (const QString &name : dirs) {
    auto *child = new QTreeWidgetItem(node, QStringList{name});
    child->setIcon(0, folder);
    auto *dummy = new QTreeWidgetItem(child);
    dummy->setData(0, kDummyRole, true);
  }
}

void TFtpDirDialog::Expanding(QTreeWidgetItem *node) {
  // Every expansion lists the folder again.
  qDeleteAll(node->takeChildren());
  auto *dummy = new QTreeWidgetItem(node);  // keeps the node expandable while it is listed
  dummy->setData(0, kDummyRole, true);
  // The answer finds its node through this number and not through a captured pointer, which could
  // outlive the node if the tree is rebuilt.
  const int request = ++nextRequest_;
  pending_[request] = node;
  Busy(_("Searching for directories"));
  using TListing = TFtpDirWorker::TListing;
  // The path is worked out while the capture is built, in the window thread; the job itself never
  // touches tree items.
  RunBackgroundJob<TListing>(
      this, [w = worker_, path = NodePath(node)](const TBackgroundJob &) { return w->List(path); },
      [this, request](TListing r) {
        Done();
        const auto it = pending_.find(request);
        if (it == pending_.end()) return;
        QTreeWidgetItem *node = it->second;
        pending_.erase(it);
        // A failed listing counts as an empty one: the placeholder goes, the node has no children
        // left and gets the closed icon.
        AddChildren(node, r.Ok ? r.Dirs : QStringList());
        tree_->sortItems(0, Qt::AscendingOrder);
        node->setIcon(0, SetIcon(QStringLiteral("dialogs"),
                                 node->childCount() > 0 && node->isExpanded() ? QStringLiteral("folder-open")
                                                                              : QStringLiteral("folder-close"),
                                 16));
        tree_->scrollToItem(node);
      });
}

// root_ changes only once the parent has been entered, so a failure leaves the tree and the shown
// base folder as they were. On success the tree is built anew and earlier expansions are lost.
void TFtpDirDialog::OneUp() {
  const QString parent = FtpParentDir(root_);
  Busy(_("Searching for directories"));
  using TListing = TFtpDirWorker::TListing;
  RunBackgroundJob<TListing>(
      this, [w = worker_, parent](const TBackgroundJob &) { return w->Enter(parent); }, [this](TListing r) {
        Done();
        if (!r.Ok) return;  // the parent cannot be entered: the tree stays
        root_ = r.Root;
        edBaseDir_->setText(FtpRootUrl(0, params_.Host, params_.Port, false, root_));
        FillTree(r.Dirs);
      });
}

// Collects the texts from the node up to the top item, whose text is the whole root path: "/home"
// with "a" and "b" below it gives the list "/home", "a", "b".
QString TFtpDirDialog::NodePath(QTreeWidgetItem *node) const {
  QStringList texts;
  for (QTreeWidgetItem *n = node; n; n = n->parent()) texts.prepend(n->text(0));
  return FtpNodePath(texts);
}

// subDir is written only on success, so the caller's value survives a cancel or a failed
// connection.
bool TFtpDirDialog::Execute(QString &subDir) {
  if (TDialogBase::Execute() != mrOk || failed_) return false;
  subDir = edSubDir_->text();
  return true;
}

// Both passwords are asked for before the dialog exists, so no job has to prompt for them. What
// the user types goes into local copies and params stays unchanged. Cancelling either prompt shows
// the connection error and returns false.
bool SelectFtpDir(const TFtpParams &params, const QString &logName, QString &subDir, QWidget *parent) {
  QString password = params.Password;
  if (password.isEmpty()) {
    const QString prompt = SafeFormat(_("Connection to FTP server: %s:%u") + QLatin1Char('\n') + _("for user: %s") +
                                          QLatin1Char('\n') + _("requires a password!"),
                                      {params.Host, params.Port, params.Username});
    if (InputPassword(_("FTP connection"), prompt, false, password) != mrOk) {
      ErrorDialog(_("Connection to FTP server failed"));
      return false;
    }
  }
  // A copy is needed because the proxy password is filled in place, and the worker later reads it
  // from these settings.
  TFtpParams p = params;
  if (p.Proxy.Mode != fpcmNone && p.Proxy.Password.isEmpty()) {
    const QString prompt = SafeFormat(_("Connection to FTP proxy server: %s:%u") + QLatin1Char('\n') +
                                          _("for user: %s") + QLatin1Char('\n') + _("requires a password!"),
                                      {p.Proxy.Server, p.Proxy.Port, p.Proxy.Username});
    if (InputPassword(_("FTP connection"), prompt, false, p.Proxy.Password) != mrOk) {
      ErrorDialog(_("Connection to FTP server failed"));
      return false;
    }
  }
  TFtpDirDialog dlg(p, password, logName, parent);
  return dlg.Execute(subDir);
}

}  // namespace arcavel
