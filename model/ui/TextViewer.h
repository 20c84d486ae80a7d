#pragma once
// The text and log viewer: one window over a read-only text that shows a log (or any text
// file), reloads it, searches it, jumps between its sections and error lines, deletes a
// selection or the whole file, prints it with a page header, switches font and code page and
// saves the file as a ZIP archive. At most one viewer exists (ShowTextDialog).

#include "controls/DialogBase.h"
#include "controls/TextDecoding.h"
#include "controls/WindowPlacement.h"
#include "base/PrinterSettings.h"

#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QRadioButton;

namespace arcavel {

enum TShowDlgType : uint8_t { stShow, stModal };

enum TShowDlgBtn : uint8_t { sbOpen, sbErase, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage, sbExport };
// A set of TShowDlgBtn: bit n = value n (all nine = 511).
using TShowDlgButtons = uint16_t;
inline constexpr TShowDlgButtons kAllShowDlgButtons = 511;
inline constexpr TShowDlgButtons ShowDlgButton(TShowDlgBtn b) { return TShowDlgButtons(1u << b); }

// Writes TextName as a ZIP archive ZipName (entry: the bare file name, compressed). Empty on
// success, else the error text; a failed export leaves no archive.
QString ExportTextAsZip(const QString &textName, const QString &zipName);

class TFindDialog;

class TShowTextDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TShowTextDialog(QWidget *parent = nullptr);
  ~TShowTextDialog() override;

  void Execute(const QString &title, const QString &textDatei, const QString &prevCap1, const QString &nextCap1,
               const QString &srchText1, const QString &prevCap2, const QString &nextCap2, const QString &srchText2,
               const QString &filter, QPoint aPos, int line, TShowDlgType dlgType, TShowDlgButtons buttons,
               const TPrinterSettings &prtSettings, int codePage);
  void Execute(const QString &title, const QString &textDatei, const QString &prevCap1, const QString &nextCap1,
               const QString &srchText1, const QString &prevCap2, const QString &nextCap2, const QString &srchText2,
               const QString &filter, QPoint aPos, int line, TShowDlgType dlgType, TShowDlgButtons buttons,
               int codePage);
  void LoadViewSettings(const QString &iniName);
  // Reloads the file when the window is visible.
  void ReloadText();

  // Loads a file (empty: the one shown) and places the caret at LPos.
  void LoadText(const QString &fileName = QString());

  // Actions of the buttons and keys.
  void NextSection() { Navigate(SectText, true, NoSectionsText()); }
  void PrevSection() { Navigate(SectText, false, NoSectionsText()); }
  void NextError() { Navigate(ErrText, true, NoErrorsText()); }
  void PrevError() { Navigate(ErrText, false, NoErrorsText()); }
  // Searches the find text again (Reverse: the other direction); an error box when not found.
  bool FindNext(bool reverse);
  void DeleteClicked();
  void PrintClicked();
  void ExportClicked();
  void OpenClicked();
  void CodePageSelected(int codePage);
  void ShowCodePageList();

  // Seams of the system dialogs (tests replace them).
  std::function<QString(QWidget *parent, const QString &title, const QString &initial, const QString &filter)> AskSaveName;
  std::function<QString(QWidget *parent, const QString &title, const QString &dir, const QString &filter)> AskOpenName;
  // Shows the print dialog for Printer; false when cancelled.
  std::function<bool(QWidget *parent, QPrinter &printer)> AskPrinter;

  // For tests and callers.
  QPlainTextEdit *Memo() const { return memo_; }
  QString StatusText(int panel) const;
  QPushButton *Button(TShowDlgBtn b) const;
  QPushButton *UpdateButton() const { return update_; }
  QPushButton *PrevButton(TShowDlgBtn b) const;  // sbSection or sbError
  QPrinter &Printer() { return *printer_; }
  TFindDialog *FindDialog() const { return find_; }
  const QString &TextName() const { return textName_; }
  int CodePage() const { return codePage_; }
  const std::vector<TCodePageItem> &CodePageList() const { return codePageList_; }
  const TPrinterSettings &PrinterSettings() const { return printerSettings_; }
  QString ExportPath;

 protected:
  void Retranslate() override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  bool ReadTextFile(const QString &fileName);
  void LayoutButtons(TShowDlgButtons buttons);
  void Navigate(const QString &marker, bool next, const QString &notFound);
  bool SearchMemo(bool scrollDown, const QString &text, bool reverse);
  void UpdateLineStatus();
  int LineCount() const;
  void PrintText(bool noDialog, bool selectedOnly);
  void DeleteSelection();
  void SelectFont();
  void SaveViewSettings();
  QString NoSectionsText() const;
  QString NoErrorsText() const;

  QPlainTextEdit *memo_;
  QLabel *status1_;
  QLabel *status2_;
  QPushButton *close_, *delete_, *print_, *open_, *search_, *update_, *prevErr_, *prevSect_, *nextErr_, *nextSect_,
      *font_, *enc_, *export_;
  TFindDialog *find_;
  QPrinter *printer_;

  int lPos_ = -1;
  QString iniName_;
  QString title_;
  QString filter_;
  QString SectText, ErrText;
  bool posFromIni_ = false;
  TShowDlgType dlgType_ = stShow;
  int lWidth_ = 973;
  int codePage_ = 0;
  std::vector<TCodePageItem> codePageList_;
  QPointer<QWidget> codePagePopup_;  // while open: reached through the code page button
  QString textName_;
  TPrinterSettings printerSettings_;
  // What the text shown was loaded from: a deletion writes only over that very state.
  TFileStamp stamp_;
  bool lossy_ = false;
  bool crlf_ = true;
  bool loaded_ = false;
};

// The one viewer; null when none exists.
extern TShowTextDialog *ShowTextDialog;

void ShowTextViewer(const QString &title, const QString &textDatei, const QString &prevCap1, const QString &nextCap1,
                    const QString &srchText1, const QString &prevCap2, const QString &nextCap2,
                    const QString &srchText2, const QString &filter, QPoint aPos, int line, TShowDlgType dlgType,
                    TShowDlgButtons buttons, const TPrinterSettings &prtSettings, int codePage);
void ShowTextFile(const QString &title, const QString &textFile, QPoint aPos, TShowDlgType dlgType,
                  TShowDlgButtons buttons, const TPrinterSettings &prtSettings, bool atEnd, int codePage);
// Frees the viewer (its view settings are written).
void FreeTextViewer();

// The printer settings of a settings file (remembered as the viewer's settings file); both
// names empty reads nothing and gives the defaults.
TPrinterSettings LoadPrinterSettings(const QString &iniName, const QString &section);
void SavePrinterSettings(const QString &iniName, const QString &section, const TPrinterSettings &prtSettings);

// The pop-up list of code pages beside a button: OnSelect gets the number chosen. Closing it
// without a choice calls nothing. Returns the pop-up shown (null when there is nothing to show);
// it deletes itself when it closes.
QWidget *ShowCodePagePopup(QWidget *owner, QPoint pos, int height, const std::vector<TCodePageItem> &items, int current,
                       const std::function<void(int)> &onSelect);

// The find dialog of the viewer: text, match case, whole word, direction.
class TFindDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TFindDialog(QWidget *parent);
  QString FindText() const;
  void SetFindText(const QString &text);
  bool Down() const;
  void SetDown(bool down);
  bool MatchCase() const;
  bool WholeWord() const;
  void Retranslate();
  std::function<void()> OnFindNext;
  QLineEdit *Edit() const { return edit_; }
  QCheckBox *MatchCaseBox() const { return case_; }

 private:
  QLineEdit *edit_;
  QCheckBox *case_;
  QCheckBox *word_;
  QRadioButton *up_;
  QRadioButton *down_;
  QLabel *label_;
  QPushButton *next_;
  QPushButton *cancel_;
  QWidget *dirBox_;
};

}  // namespace arcavel
