/*
 * Keeps the settings for an external viewer and a comparison program, starts those programs, and
 * turns a backup entry into a plain file they can open. A caller first gets a path from
 * PrepareViewFile, then hands it to ShowFileExternally or CompareFileExternally, which start
 * programs through the one shared ExternalStarter. Unpacked files are recorded in the caller's
 * staged list, which serves both as a cache for repeated requests and as the list of files to
 * delete. Failures come back as an empty path or false, with a text where the caller passed an
 * error pointer.
 */
#include "jobs/ui/FileViewer.h"

#include "base/MemIniFile.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/ZipCopyThreads.h"
#include "copyengine/ZipRead.h"
#include "model/TaskTexts.h"
#include "jobs/FileTransferList.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace arcavel {

namespace {

const QString kUtilities = QStringLiteral("Utilities");

// Options split at blanks; a double-quoted part keeps its blanks.
QStringList SplitOptions(const QString &text) {
  // The flag any tells "an option has begun" apart from "cur has text", so a quoted empty string
  // still yields an empty argument. Quotes are dropped and may start inside a word: -a x"b c"
  // gives -a and xb c. An unclosed quote runs to the end of the text.
  QStringList out;
  QString cur;
  bool quoted = false, any = false;
  for (QChar c : text) {
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      any = true;
    } else if (c.isSpace() && !quoted) {
      if (any) out << cur;
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out << cur;
  return out;
}

// The layout makes row the parent of both widgets; row itself has no parent until the caller adds
// it to a layout.
QWidget *ProgramRow(QLineEdit *edit, QPushButton *button) {
  auto *row = new QWidget;
  auto *l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(edit, 1);
  l->addWidget(button);
  return row;
}

}  // namespace

// A missing key reads as empty, which the functions below take as "not set". The key names must
// match those in Write.
void TViewerPrograms::Read(const TMemIniFile &ini) {
  Viewer = ini.ReadString(kUtilities, QStringLiteral("Viewer"), QString());
  CompareProg = ini.ReadString(kUtilities, QStringLiteral("CompareProg"), QString());
  CompareOptions = ini.ReadString(kUtilities, QStringLiteral("CompareOptions"), QString());
}

void TViewerPrograms::Write(TMemIniFile &ini) const {
  ini.WriteString(kUtilities, QStringLiteral("Viewer"), Viewer);
  ini.WriteString(kUtilities, QStringLiteral("CompareProg"), CompareProg);
  ini.WriteString(kUtilities, QStringLiteral("CompareOptions"), CompareOptions);
}

TExternalViewerDialog::TExternalViewerDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowTitle(_("Select external programs"));
  auto *top = new QVBoxLayout(this);
  auto *viewBox = new QGroupBox(_("External viewer:"));
  auto *viewLayout = new QVBoxLayout(viewBox);
  edViewer_ = new QLineEdit;
  edViewer_->setToolTip(_("External viewer:"));
  auto *btViewer = new QPushButton(_("Select..."));
  btViewer->setToolTip(_("Select external viewer"));
  viewLayout->addWidget(ProgramRow(edViewer_, btViewer));
  auto *viewNote = new QLabel(_("Leave this field empty if you want to use the default file associations."));
  viewLayout->addWidget(viewNote);
  top->addWidget(viewBox);

  auto *compBox = new QGroupBox(_("External program for file comparison:"));
  auto *compLayout = new QVBoxLayout(compBox);
  edCompare_ = new QLineEdit;
  edCompare_->setToolTip(_("External program for file comparison:"));
  auto *btCompare = new QPushButton(_("Select..."));
  btCompare->setToolTip(_("Select program to compare files"));
  compLayout->addWidget(ProgramRow(edCompare_, btCompare));
  compLayout->addWidget(new QLabel(_("Command line options for file comparison:")));
  edOptions_ = new QLineEdit;
  compLayout->addWidget(edOptions_);
  auto *compNote = new QLabel(_("You can use a file comparison program to compare a saved file with the current version."));
  compLayout->addWidget(compNote);
  top->addWidget(compBox);

  auto *ok = new QPushButton(_("OK"));
  ok->setDefault(true);
  auto *cancel = new QPushButton(_("Cancel"));
  connect(ok, &QPushButton::clicked, this, [this] { EndWith(mrOk); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndWith(mrCancel); });
  top->addLayout(ButtonRow({ok, cancel}));

  // The chooser opens in the folder of the program already entered, or in /usr/bin when the field
  // is empty. Cancelling returns an empty name and leaves the field as it was.
  const auto choose = [this](QLineEdit *edit, const QString &title) {
    const QString start = edit->text().isEmpty() ? QStringLiteral("/usr/bin") : QFileInfo(edit->text()).path();
    const QString file = QFileDialog::getOpenFileName(this, title, start);
    if (!file.isEmpty()) edit->setText(file);
  };
  // The closure choose is a local of the constructor, so the slot takes a copy of it; a reference
  // would dangle by the time of the click.
  connect(btViewer, &QPushButton::clicked, this, [=, this] { choose(edViewer_, _("Select external viewer")); });
  connect(btCompare, &QPushButton::clicked, this, [=, this] { choose(edCompare_, _("Select program to compare files")); });
}

void TExternalViewerDialog::SetPrograms(const TViewerPrograms &p) {
  edViewer_->setText(p.Viewer);
  edCompare_->setText(p.CompareProg);
  edOptions_->setText(p.CompareOptions);
}

TViewerPrograms TExternalViewerDialog::Programs() const {
  // Trimming turns a field of blanks into an empty one, so it counts as no program set.
  return {edViewer_->text().trimmed(), edCompare_->text().trimmed(), edOptions_->text().trimmed()};
}

bool EditViewerPrograms(TViewerPrograms &programs) {
  TExternalViewerDialog dlg;
  dlg.SetPrograms(programs);
  if (dlg.Execute() != mrOk) return false;
  programs = dlg.Programs();
  return true;
}

TExternalStarter &ExternalStarter() {
  // One instance for the whole process, built on first use and returned by reference, so a
  // replaced function affects later calls from anywhere.
  static TExternalStarter starter{
      [](const QString &program, const QStringList &args, const QString &workDir) {
        return QProcess::startDetached(program, args, workDir);
      },
      [](const QString &file) { return QDesktopServices::openUrl(QUrl::fromLocalFile(file)); }};
  return starter;
}

bool ShowFileExternally(const TViewerPrograms &programs, const QString &file) {
  TExternalStarter &s = ExternalStarter();
  if (programs.Viewer.isEmpty()) {
    if (s.OpenWithDesktop(file)) return true;
    return false;
  }
  // A detached start does not wait: true means the program was started, not that the user has
  // finished with the file.
  return s.StartDetached(programs.Viewer, {file}, QFileInfo(file).absolutePath());
}

bool CompareFileExternally(const TViewerPrograms &programs, const QString &currentFile, const QString &copy,
                           QString *error) {
  // Checked before the program setting, so a missing original is reported even when no program is
  // set either.
  if (!EntryExists(currentFile)) {
    if (error) *error = _("Original file not found: \"%s\"").replace(QStringLiteral("%s"), currentFile);
    return false;
  }
  if (programs.CompareProg.isEmpty()) {
    if (error) *error = _("No program for file comparison is set.");
    return false;
  }
  // The two files come first, current before copy, and the options follow them. A start that fails
  // returns false and leaves error untouched.
  QStringList args{currentFile, copy};
  args += SplitOptions(programs.CompareOptions);
  return ExternalStarter().StartDetached(programs.CompareProg, args, QFileInfo(copy).absolutePath());
}

namespace {

// A compressed or encrypted single copy unpacked into the staging folder under its name without
// the last extension (what it stands for), like a restore would write it.
QString UnpackSingleCopy(const TFileTransferInfo &entry, const QByteArray &password, const QString &stagingDir,
                         QStringList &staged, QString *error) {
  QString name = FileNameOfPath(entry.FSource);
  // Only the last extension goes: report.txt.gz becomes report.txt. A name like .gz becomes empty
  // and gets the name "entry", since an empty name would make the target the staging folder
  // itself.
  if (name.contains(u'.')) name = name.left(name.lastIndexOf(u'.'));
  const QString target = QDir(stagingDir).filePath(name.isEmpty() ? QStringLiteral("entry") : name);
  if (staged.contains(target) && EntryExists(target)) return target;
  // Tested before anything on disk is touched, so a missing password neither creates the folder
  // nor removes a file.
  if (entry.Encrypted && password.isEmpty()) {
    if (error) *error = CopyErrorText(eaDecrypt | ceDecrypt, entry.FSource);
    return {};
  }
  QDir().mkpath(stagingDir);
  QFile::remove(target);
  // Declared before the thread object, which gets a raw pointer to it, so it is destroyed after
  // that object. It stays null for a copy that is not encrypted.
  std::unique_ptr<TEncryption> decryption;
  if (entry.Encrypted) {
    const QByteArray key = PasswordBytes(QString::fromUtf8(password));
    decryption = std::make_unique<TEncryption>(key, PasswordKeyMode(key), 256 * 1024);
  }
  // PrepareViewFile comes here only for compressed or encrypted copies, so the last branch means
  // encrypted but not compressed. The compressed branches also get the decryption, which covers
  // copies that are both.
  std::unique_ptr<TCopyThread> t;
  if (entry.Compressed && entry.ZipCompressed)
    t = std::make_unique<TUnZipThread>(entry.FSource, target, decryption.get(), 256 * 1024);
  else if (entry.Compressed)
    t = std::make_unique<TGUnZipThread>(entry.FSource, target, decryption.get(), 256 * 1024);
  else
    t = std::make_unique<TDecryptThread>(entry.FSource, target, decryption.get(), 256 * 1024);
  t->SetCopyAttr(false);
  t->SetOverwrite(true);
  // Copies shown here are small as a rule; the dialog waits for the one it shows, as it does
  // for an archive entry.
  t->Run();
  // A code whose ecError2 bits equal ecWarning still counts as success and the file is shown. Any
  // other nonzero code removes the target, so no partial file is left to be reused.
  if (const int32_t code = t->ErrorCode(); code != 0 && (code & ecError2) != ecWarning) {
    QFile::remove(target);
    if (error) {
      *error = CopyErrorIndex(code) == CopyErrorIndex(ceDecrypt) ? _("The password entered for file:\n%s\nis invalid!").replace(QStringLiteral("%s"), entry.FSource)
                                         : CopyErrorText(code, entry.FSource);
    }
    return {};
  }
  // Listed only after success. The test avoids a second listing when a file that had vanished from
  // the folder was unpacked again.
  if (!staged.contains(target)) staged << target;
  return target;
}

}  // namespace

QString PrepareViewFile(const TFileTransferInfo &entry, const QString &archive, const QByteArray &password,
                        const QString &stagingDir, QStringList &staged, QString *error) {
  if (!entry.FromZip) {
    // The path of the stored copy itself is returned and not added to staged, because the caller
    // deletes what is listed there.
    if (!entry.Compressed && !entry.Encrypted) return entry.FSource;
    return UnpackSingleCopy(entry, password, stagingDir, staged, error);
  }
  if (archive.isEmpty()) {
    if (error) *error = _("The archive of this entry is not known.");
    return {};
  }
  // Unlike a single compressed copy, an archive entry keeps its full name, extension included.
  const QString name = FileNameOfPath(entry.FSource);
  const QString target = QDir(stagingDir).filePath(name.isEmpty() ? QStringLiteral("entry") : name);
  if (staged.contains(target) && EntryExists(target)) return target;
  try {
    QDir().mkpath(stagingDir);
    QFile::remove(target);
    // The directory is read before the entry is extracted by its DirIndex. When a step throws, zip
    // is destroyed before the handler runs, and the handler then removes whatever was written and
    // reports the exception's text with the entry's source path.
    TZipRead zip(archive, QString::fromUtf8(password), 0, 512 * 1024);
    zip.ReadDirectory();
    zip.ExtractToFile(entry.DirIndex, target, false);
  } catch (const std::exception &e) {
    QFile::remove(target);
    if (error) *error = QString::fromUtf8(e.what()) + QStringLiteral(":\n") + entry.FSource;
    return {};
  }
  if (!staged.contains(target)) staged << target;
  return target;
}

}  // namespace arcavel
