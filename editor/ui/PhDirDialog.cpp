/*
 * Lets the user type, compose or browse for one folder path and hands it back as text.
 * EditPlaceholderDir runs the whole course: Setup fills the fields, Execute waits for a button,
 * and Dir is read only after OK. Placeholders stay unresolved in the field; they are replaced only
 * to find where the browser starts.
 */
#include "editor/ui/PhDirDialog.h"

#include "controls/FolderDialog.h"

#include "base/PathUtils.h"
#include "model/Placeholders.h"
#include "model/ui/PlaceholderDialog.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace arcavel {

TPhDirDialog::TPhDirDialog(QWidget *parent) : TDialogBase(parent) {
  setObjectName(QStringLiteral("PhDirDialog"));
  auto *v = new QVBoxLayout(this);
  hint_ = new QLabel(this);
  hint_->setWordWrap(true);
  v->addWidget(hint_);
  auto *row = new QHBoxLayout;
  folder_ = new QLineEdit(this);
  folder_->setMinimumWidth(360);
  placeholder_ = new QToolButton(this);
  placeholder_->setText(QStringLiteral("%"));
  browse_ = new QToolButton(this);
  browse_->setText(QStringLiteral("..."));
  row->addWidget(folder_, 1);
  row->addWidget(placeholder_);
  row->addWidget(browse_);
  v->addLayout(row);
  ok_ = AddResultButton("ok", mrOk);
  cancel_ = AddResultButton("cancel", mrCancel);
  ok_->setDefault(true);
  v->addLayout(ButtonRow({ok_, cancel_}));
  connect(placeholder_, &QToolButton::clicked, this, [this] {
    // The placeholder chooser opens at the lower right corner of the button.
    const QString ph = SelectPlaceholder(placeholder_->mapToGlobal(QPoint(placeholder_->width(), placeholder_->height())),
                                         phPath);
    // Inserts at the cursor and replaces selected text, so the rest of the path stays.
    if (!ph.isEmpty()) folder_->insert(ph);
  });
  connect(browse_, &QToolButton::clicked, this, [this] {
    // The browser starts in the nearest folder that exists (the home folder for none).
    QString start = ReplacePathPlaceholders(folder_->text().trimmed());
    // Climbs one parent at a time: if only /data exists, /data/a/b becomes /data/a and then /data.
    // A root is its own parent, so a missing root gives an empty string, which ends the loop. A
    // relative path skips the loop and falls back to the home folder.
    while (!start.isEmpty() && QFileInfo(start).isAbsolute() && !PathIsFolder(start))
      start = QFileInfo(start).absolutePath() == start ? QString() : QFileInfo(start).absolutePath();
    if (start.isEmpty() || !QFileInfo(start).isAbsolute()) start = QDir::homePath();
    QString dir = start;
    // Cancelling keeps the text; a chosen folder replaces all of it, placeholders included.
    if (BrowseDirectory(_("Select directory to be backed up"), true, true, QString(), dir) && !dir.isEmpty())
      folder_->setText(RemovePathDelimiters(dir));
  });
  Retranslate();
}

void TPhDirDialog::Retranslate() {
  setWindowTitle(_("Select directory to be backed up"));
  folder_->setToolTip(_("Directory to be backed up"));
  placeholder_->setToolTip(_("Insert placeholder"));
  browse_->setToolTip(_("Select directory"));
}

void TPhDirDialog::Setup(QPoint pos, const QString &caption, const QString &dir) {
  hint_->setText(caption);
  hint_->setVisible(!caption.isEmpty());
  folder_->setText(dir);
  adjustSize();
  // A negative coordinate means no position is asked for; (0, 0) still moves the dialog.
  if (pos.x() >= 0 && pos.y() >= 0) move(pos);
}

QString TPhDirDialog::Dir() const { return folder_->text().trimmed(); }

bool EditPlaceholderDir(QWidget *parent, QPoint pos, const QString &caption, QString &dir) {
  TPhDirDialog dlg(parent);
  dlg.Setup(pos, caption, dir);
  if (dlg.Execute() != mrOk) return false;
  // The caller's string is written only here, so it keeps its old value on Cancel.
  dir = dlg.Dir();
  return true;
}

}  // namespace arcavel
