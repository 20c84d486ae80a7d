#pragma once
// The external programs of the confirmation dialog: a viewer for a stored copy and a program
// that compares it with the current file, chosen in a small dialog and kept in the section
// "Utilities" of the preferences file. Programs get their files as an argument list, never as
// one command line, so names with blanks or quotes reach them whole.

#include "controls/DialogBase.h"

#include <QStringList>

#include <functional>

class QLineEdit;

namespace arcavel {

class TMemIniFile;
struct TFileTransferInfo;

struct TViewerPrograms {
  QString Viewer;          // empty: the desktop's program for the file type
  QString CompareProg;
  QString CompareOptions;  // split at blanks, double quotes keep a blank inside an option
  void Read(const TMemIniFile &ini);
  void Write(TMemIniFile &ini) const;
};

class TExternalViewerDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TExternalViewerDialog(QWidget *parent = nullptr);
  void SetPrograms(const TViewerPrograms &p);
  TViewerPrograms Programs() const;
  QLineEdit *ViewerEdit() const { return edViewer_; }
  QLineEdit *CompareEdit() const { return edCompare_; }
  QLineEdit *OptionsEdit() const { return edOptions_; }

 private:
  QLineEdit *edViewer_ = nullptr, *edCompare_ = nullptr, *edOptions_ = nullptr;
};

// The dialog on the three values; they change only on OK.
bool EditViewerPrograms(TViewerPrograms &programs);

// How programs and files are opened; replaceable in tests.
struct TExternalStarter {
  std::function<bool(const QString &program, const QStringList &args, const QString &workDir)> StartDetached;
  std::function<bool(const QString &file)> OpenWithDesktop;
};
TExternalStarter &ExternalStarter();

// Shows a prepared file: with a viewer program, that program with the file as its one argument
// (working folder = the file's folder); without one, the desktop's program for it.
bool ShowFileExternally(const TViewerPrograms &programs, const QString &file);
// Starts the comparison program with the current file, the prepared copy and the options.
// False with the reason when the current file does not exist or no program is set.
bool CompareFileExternally(const TViewerPrograms &programs, const QString &currentFile, const QString &copy,
                           QString *error);

// Makes the file that the viewer shows for an entry: plain copies are shown where they are;
// compressed or encrypted copies and archive entries are unpacked into the staging folder
// (appended to staged, which the caller deletes). Empty with the reason when that fails.
QString PrepareViewFile(const TFileTransferInfo &entry, const QString &archive, const QByteArray &password,
                        const QString &stagingDir, QStringList &staged, QString *error);

}  // namespace arcavel
