#pragma once
// The dialog "External programs" of a backup task: the program run before the backup and the
// one run after it, with time-out, console, administrator and exit-code settings, command
// histories kept in the preferences file, and the choice to encipher the commands in the task.

#include "controls/DialogBase.h"
#include "model/BackupTask.h"

#include <QPoint>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QToolButton;

namespace arcavel {

class TCheckGroupBox;
class TNumUpDown;
class TRangeEdit;

// The text of a command without enclosing quotes: only when it begins with a quote and the
// next quote is its last character.
QString StripOuterQuotes(const QString &s);
// The program part of a command: its first item, quotes honoured, items separated by blanks.
QString CommandProgram(const QString &command);
// A history entry as it goes into the command edit: an unquoted entry that looks like a path
// with blanks is put in quotes (the rules differ before and after the backup).
QString CommandFromHistory(const QString &entry, bool before);

class TAddProgramsDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TAddProgramsDialog(QWidget *parent = nullptr);
  ~TAddProgramsDialog() override;

  // Loads the histories "PreCommands" and "PostCommands" of the file (once, non-empty name
  // only); they are saved back when the dialog goes.
  void Init(const QString &iniName);
  // Shows the dialog; on OK the records (and a shown Encrypt: 0 or 1) take the settings.
  // Encrypt -1 hides the check box and is left as it is.
  bool Execute(const QString &path, TExternalProg &pre, TExternalProg &post, int &encrypt);
  bool Execute(const QString &path, TExternalProg &pre, TExternalProg &post);
  // The two halves of Execute: the controls from the records, and the records from them.
  void Load(const QString &path, const TExternalProg &pre, const TExternalProg &post, int encrypt);
  void Store(TExternalProg &pre, TExternalProg &post, int &encrypt);

  // The file chooser (a seam for tests): title, start folder, file name, filter index; the
  // chosen file or empty text.
  using TChooseFile = std::function<QString(QWidget *parent, const QString &title, const QString &folder,
                                            const QString &fileName, int filterIndex)>;
  static void SetChooseFile(TChooseFile choose);
  // The placeholder picker (a seam for tests): position and page, the placeholder or empty text.
  using TPickPlaceholder = std::function<QString(QPoint pos, int page)>;
  static void SetPickPlaceholder(TPickPlaceholder pick);

  // One of the two programs.
  struct TProgControls {
    TCheckGroupBox *Group = nullptr;
    QLineEdit *Command = nullptr;
    QComboBox *History = nullptr;
    QToolButton *Placeholder = nullptr;
    QToolButton *Select = nullptr;
    QRadioButton *WaitEnd = nullptr;
    QRadioButton *WaitTime = nullptr;
    TRangeEdit *Timeout = nullptr;
    TNumUpDown *TimeoutUpDown = nullptr;
    QLabel *Seconds = nullptr;
    QCheckBox *Ignore = nullptr;
    QCheckBox *Admin = nullptr;
    QCheckBox *Console = nullptr;
  };
  TProgControls &Pre() { return pre_; }
  TProgControls &Post() { return post_; }
  TRangeEdit *ErrorLevelEdit() const { return reErrorLevel_; }
  QCheckBox *CancelBox() const { return cbCancel_; }
  QCheckBox *ErrorBox() const { return cbError_; }
  QCheckBox *IdleBox() const { return cbIdle_; }
  QCheckBox *PostErrorLevelBox() const { return cbPostErrorLevel_; }
  QCheckBox *EncryptBox() const { return cbEncrypt_; }
  QPushButton *OkButton() const { return ok_; }
  QMenu *HistoryMenu() const { return pmHistList_; }

  // The program's file chosen through the file chooser (the select buttons).
  void SelectProgram(bool before);
  // Inserts a placeholder at the cursor of the command (the placeholder buttons).
  void InsertPlaceholder(bool before);

 protected:
  void Retranslate() override;

 private:
  void BuildProgram(TProgControls &c, bool before);
  void LoadProgram(TProgControls &c, const TExternalProg &p);
  void StoreProgram(TProgControls &c, TExternalProg &p);
  void CommandChanged(TProgControls &c);
  void EditHistory(QComboBox *combo);

  TProgControls pre_, post_;
  QLabel *laErrorLevel_, *label1_;
  TRangeEdit *reErrorLevel_;
  TNumUpDown *udErrorLevel_;
  QCheckBox *cbCancel_, *cbError_, *cbIdle_, *cbPostErrorLevel_, *cbEncrypt_;
  QMenu *pmHistList_;
  QAction *pmiEditList_, *pmiCancel_;
  QComboBox *menuCombo_ = nullptr;
  QPushButton *ok_, *cancel_;
  QString iniName_;
  QString path_;
};

// Creates the dialog with the histories of the preferences file IniName, shows it, frees it;
// true on OK.
bool EditExternalPrograms(const QString &iniName, const QString &path, TExternalProg &pre, TExternalProg &post,
                          int &encrypt);

}  // namespace arcavel
