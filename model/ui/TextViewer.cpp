/*
 * Shows a text file, typically a log, in a read-only window with search, jumps between sections
 * and errors, printing, code page choice, zip export and deletion of the file or a selection.
 * ShowTextViewer creates the one shared window on demand, Execute prepares it and showEvent loads
 * the file through LoadText and ReadTextFile. Loading records the file's stamp, its line break
 * style and whether the decoding was exact; DeleteSelection depends on these before it rewrites
 * the file. LoadPrinterSettings and SavePrinterSettings also note the settings file from which a
 * new window takes its place and font, so one of them has to run before the window is created.
 */
#include "model/ui/TextViewer.h"

#include "controls/ListPopup.h"

#include "base/FileUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/TextFileEncoding.h"
#include "base/UnicodeIniFile.h"
#include "controls/ImageButtons.h"
#include "controls/ListPopup.h"
#include "controls/MessageBox.h"
#include "controls/TextMeasure.h"
#include "controls/TextPrint.h"
#include "copyengine/ZipWrite.h"
#include "platform/PathCalls.h"
#include "platform/SafeWrite.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/PathQueries.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>

#include <sys/stat.h>

namespace arcavel {

// The shared window, or null while none exists; the destructor clears it.
TShowTextDialog *ShowTextDialog = nullptr;

namespace {

// The settings file named by the last LoadPrinterSettings or SavePrinterSettings.
QString &ViewerIniName() {
  static QString name;
  return name;
}

constexpr int kCaptionedWidth = 101;
constexpr int kIconWidth = 46;

// A file dialog's filter from the system's "name|mask|name|mask" form.
QString QtFilter(const QString &filter) {
  // "Logs|*.log;*.txt" becomes "Logs (*.log *.txt)". Parts are taken in pairs, so a last name
  // without a mask is dropped.
  const QStringList parts = filter.split(u'|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
  return out.join(QStringLiteral(";;"));
}

QString DefaultSaveName(QWidget *parent, const QString &title, const QString &initial, const QString &filter) {
  QFileDialog dlg(parent, title, initial, QtFilter(filter));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix(QStringLiteral("zip"));
  dlg.selectFile(initial);
  // An empty name stands for cancel, and ExportClicked then does nothing.
  return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
}

QString DefaultOpenName(QWidget *parent, const QString &title, const QString &dir, const QString &filter) {
  return QFileDialog::getOpenFileName(parent, title, dir, QtFilter(filter));
}

bool DefaultAskPrinter(QWidget *parent, QPrinter &printer) {
  QPrintDialog dlg(&printer, parent);
  return dlg.exec() == QDialog::Accepted;
}

QString FileOf(const QString &path) { return FileNameOfPath(path); }

}  // namespace

// ---- export ---------------------------------------------------------------------------------

QString ExportTextAsZip(const QString &textName, const QString &zipName) {
  // Exceptions are turned into their message here; an empty result means success.
  try {
    TZipWrite zip(zipName, QFileInfo(textName).absolutePath(), QString(), 0, 524288);
    zip.AddFile(textName, true);
    // The central directory of a zip lists the entries already written, so it has to follow
    // AddFile.
    zip.WriteDirectory();
    return {};
  } catch (const EZipError &e) {
    return e.Message();
  } catch (const Exception &e) {
    return e.Message();
  } catch (const std::exception &e) {
    return QString::fromLocal8Bit(e.what());
  }
}

// ---- find dialog ----------------------------------------------------------------------------

TFindDialog::TFindDialog(QWidget *parent) : QDialog(parent) {
  label_ = new QLabel(this);
  edit_ = new QLineEdit(this);
  label_->setBuddy(edit_);
  case_ = new QCheckBox(this);
  word_ = new QCheckBox(this);
  up_ = new QRadioButton(this);
  down_ = new QRadioButton(this);
  // Upwards is the preset, and LoadText returns to it after each successful load.
  up_->setChecked(true);
  next_ = new QPushButton(this);
  next_->setDefault(true);
  cancel_ = new QPushButton(this);
  auto *dir = new QGroupBox(this);
  dirBox_ = dir;
  auto *dirRow = new QHBoxLayout(dir);
  dirRow->addWidget(up_);
  dirRow->addWidget(down_);
  auto *row = new QHBoxLayout;
  row->addWidget(label_);
  row->addWidget(edit_, 1);
  auto *opts = new QHBoxLayout;
  auto *checks = new QVBoxLayout;
  checks->addWidget(case_);
  checks->addWidget(word_);
  opts->addLayout(checks);
  opts->addWidget(dir);
  auto *left = new QVBoxLayout;
  left->addLayout(row);
  left->addLayout(opts);
  auto *buttons = new QVBoxLayout;
  buttons->addWidget(next_);
  buttons->addWidget(cancel_);
  buttons->addStretch();
  auto *main = new QHBoxLayout(this);
  main->addLayout(left, 1);
  main->addLayout(buttons);
  // The dialog does not search itself; the viewer hooks in here and reads text and options back
  // through the getters.
  connect(next_, &QPushButton::clicked, this, [this] {
    if (OnFindNext) OnFindNext();
  });
  // Hiding instead of destroying keeps the search text and options for the next call.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::hide);
  Retranslate();
}

void TFindDialog::Retranslate() {
  setWindowTitle(DialogText("Search"));
  label_->setText(DialogText("Fi&nd:"));
  case_->setText(DialogText("Match &case"));
  word_->setText(DialogText("&Whole word"));
  // dirBox_ is the QGroupBox made in the constructor, which is what makes the static cast valid.
  static_cast<QGroupBox *>(dirBox_)->setTitle(DialogText("Direction"));
  up_->setText(DialogText("&Up"));
  down_->setText(DialogText("&Down"));
  next_->setText(DialogText("&Find next"));
  cancel_->setText(DialogText("Cancel"));
}

QString TFindDialog::FindText() const { return edit_->text(); }
void TFindDialog::SetFindText(const QString &text) { edit_->setText(text); }
bool TFindDialog::Down() const { return down_->isChecked(); }
// Both radio buttons sit in the same group box, so checking one unchecks the other.
void TFindDialog::SetDown(bool down) { (down ? down_ : up_)->setChecked(true); }
bool TFindDialog::MatchCase() const { return case_->isChecked(); }
bool TFindDialog::WholeWord() const { return word_->isChecked(); }

// ---- viewer ---------------------------------------------------------------------------------

TShowTextDialog::TShowTextDialog(QWidget *parent) : TDialogBase(parent) {
  // Presets only: they are members so that a caller can put its own answers in place of the
  // dialogs.
  AskSaveName = DefaultSaveName;
  AskOpenName = DefaultOpenName;
  AskPrinter = DefaultAskPrinter;
  printer_ = new QPrinter(QPrinter::HighResolution);

  auto button = [this](const char *glyph, bool captioned) {
    auto *b = new TImageButton(QStringLiteral("dialogs"), QLatin1String(glyph), this);
    // A click on a button does not take the focus, so the cursor keys go on working in the text.
    b->setFocusPolicy(Qt::TabFocus);
    b->setMinimumSize(captioned ? kCaptionedWidth : kIconWidth, kIconWidth);
    if (!captioned) b->setMaximumWidth(kIconWidth);
    return b;
  };
  close_ = button("close", true);
  open_ = button("doc-open", true);
  export_ = button("doc-save-zip", false);
  update_ = button("refresh", false);
  font_ = button("font", false);
  enc_ = button("codepage", false);
  print_ = button("printer", true);
  delete_ = button("doc-delete", true);
  search_ = button("doc-view", true);
  prevSect_ = button("goto-prev-sect", false);
  nextSect_ = button("goto-next-sect", false);
  prevErr_ = button("goto-prev-error", false);
  nextErr_ = button("goto-next-error", false);

  auto *top = new QHBoxLayout;
  top->setSpacing(0);
  for (QPushButton *b : {open_, export_, update_, font_, enc_, print_, delete_, search_, prevSect_, nextSect_, prevErr_,
                         nextErr_})
    top->addWidget(b);
  top->addStretch(1);
  top->addWidget(close_);

  memo_ = new QPlainTextEdit(this);
  memo_->setReadOnly(true);
  // Keyboard selection gives the read-only text a cursor that can be moved; the line display and
  // the start of a search depend on it.
  memo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Without wrapping one block is one line on screen, so block numbers serve as line numbers and
  // the scroll bar counts lines.
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono(QStringLiteral("Courier New"));
  mono.setStyleHint(QFont::TypeWriter);
  memo_->setFont(mono);
  // Keys arrive at the editor itself but mouse events at its viewport, so the filter is needed on
  // both.
  memo_->installEventFilter(this);
  memo_->viewport()->installEventFilter(this);

  auto *status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  status1_ = new QLabel(status);
  status1_->setMinimumWidth(200);
  status2_ = new QLabel(status);
  status2_->setMinimumWidth(50);
  status->addWidget(status1_);
  status->addWidget(status2_, 1);

  auto *main = new QVBoxLayout(this);
  main->setContentsMargins(2, 2, 2, 0);
  main->addLayout(top);
  main->addWidget(memo_, 1);
  main->addWidget(status);
  resize(973, 512);

  find_ = new TFindDialog(this);
  find_->OnFindNext = [this] { FindNext(false); };

  connect(close_, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(open_, &QPushButton::clicked, this, &TShowTextDialog::OpenClicked);
  connect(export_, &QPushButton::clicked, this, &TShowTextDialog::ExportClicked);
  connect(update_, &QPushButton::clicked, this, [this] { LoadText(); });
  connect(font_, &QPushButton::clicked, this, &TShowTextDialog::SelectFont);
  connect(enc_, &QPushButton::clicked, this, &TShowTextDialog::ShowCodePageList);
  // The pop-up is made anew at each opening, so it is asked for through a function instead of
  // being passed once.
  LinkPopupToButton(enc_, [this]() -> QWidget * { return codePagePopup_; });
  connect(print_, &QPushButton::clicked, this, &TShowTextDialog::PrintClicked);
  connect(delete_, &QPushButton::clicked, this, &TShowTextDialog::DeleteClicked);
  connect(search_, &QPushButton::clicked, this, [this] {
    find_->move(TopRightPos(search_));
    find_->show();
    find_->raise();
  });
  connect(prevSect_, &QPushButton::clicked, this, &TShowTextDialog::PrevSection);
  connect(nextSect_, &QPushButton::clicked, this, &TShowTextDialog::NextSection);
  connect(prevErr_, &QPushButton::clicked, this, &TShowTextDialog::PrevError);
  connect(nextErr_, &QPushButton::clicked, this, &TShowTextDialog::NextError);
  connect(memo_, &QPlainTextEdit::cursorPositionChanged, this, &TShowTextDialog::UpdateLineStatus);

  // Only a start value; LoadViewSettings may replace it with the folder stored in the settings
  // file.
  ExportPath = GetDocumentsDir();
  // Comes last because it touches the buttons, the find dialog and the status line, which must all
  // exist.
  Retranslate();
}

TShowTextDialog::~TShowTextDialog() {
  // Has to happen here, while memo_ still exists: its font is among the values saved. Child
  // widgets are destroyed only after this body.
  SaveViewSettings();
  delete printer_;
  // Keeps the global pointer from dangling when the window is deleted in another way than by
  // FreeTextViewer.
  if (ShowTextDialog == this) ShowTextDialog = nullptr;
}

void TShowTextDialog::Retranslate() {
  close_->setText(DialogText("Close"));
  open_->setText(DialogText("&Open"));
  print_->setText(DialogText("&Print"));
  delete_->setText(DialogText("&Delete"));
  search_->setText(DialogText("&Search"));
  update_->setToolTip(DialogText("Update"));
  font_->setToolTip(DialogText("Select font"));
  enc_->setToolTip(DialogText("Select codepage"));
  export_->setToolTip(DialogText("Save as zip"));
  // Execute may have set the caller's own captions on these four buttons, so only empty tool tips
  // are filled.
  if (prevSect_->toolTip().isEmpty()) prevSect_->setToolTip(DialogText("Go to previous section"));
  if (nextSect_->toolTip().isEmpty()) nextSect_->setToolTip(DialogText("Go to next section"));
  if (prevErr_->toolTip().isEmpty()) prevErr_->setToolTip(DialogText("Go to previous error"));
  if (nextErr_->toolTip().isEmpty()) nextErr_->setToolTip(DialogText("Go to next error"));
  find_->Retranslate();
  // The list is built once; its first entry, if it has code page 0, is the only one with a text
  // from the translation.
  if (!codePageList_.empty() && codePageList_.front().CodePage == 0) codePageList_.front().Text = DialogText("Automatic");
  UpdateLineStatus();
}

QString TShowTextDialog::NoSectionsText() const { return DialogText("No further sections!"); }
QString TShowTextDialog::NoErrorsText() const { return DialogText("No further errors!"); }

// Panel 1 is the line display; any other number gives the message panel on the right.
QString TShowTextDialog::StatusText(int panel) const { return panel == 1 ? status1_->text() : status2_->text(); }

// For sections and errors this is the "next" button; PrevButton gives its counterpart.
QPushButton *TShowTextDialog::Button(TShowDlgBtn b) const {
  switch (b) {
    case sbOpen: return open_;
    case sbErase: return delete_;
    case sbPrint: return print_;
    case sbSearch: return search_;
    case sbSection: return nextSect_;
    case sbError: return nextErr_;
    case sbFont: return font_;
    case sbCodepage: return enc_;
    case sbExport: return export_;
  }
  return nullptr;
}

QPushButton *TShowTextDialog::PrevButton(TShowDlgBtn b) const { return b == sbSection ? prevSect_ : prevErr_; }

// Buttons not asked for are hidden. "Update" has no flag of its own and goes with sbOpen, as the
// prev and next buttons go in pairs with theirs.
void TShowTextDialog::LayoutButtons(TShowDlgButtons buttons) {
  auto has = [buttons](TShowDlgBtn b) { return (buttons & ShowDlgButton(b)) != 0; };
  open_->setVisible(has(sbOpen));
  update_->setVisible(has(sbOpen));
  export_->setVisible(has(sbExport));
  font_->setVisible(has(sbFont));
  enc_->setVisible(has(sbCodepage));
  print_->setVisible(has(sbPrint));
  delete_->setVisible(has(sbErase));
  search_->setVisible(has(sbSearch));
  prevSect_->setVisible(has(sbSection));
  nextSect_->setVisible(has(sbSection));
  prevErr_->setVisible(has(sbError));
  nextErr_->setVisible(has(sbError));
}

void TShowTextDialog::Execute(const QString &title, const QString &textDatei, const QString &prevCap1,
                              const QString &nextCap1, const QString &srchText1, const QString &prevCap2,
                              const QString &nextCap2, const QString &srchText2, const QString &filter, QPoint aPos,
                              int line, TShowDlgType dlgType, TShowDlgButtons buttons,
                              const TPrinterSettings &prtSettings, int codePage) {
  // Has to be stored before the window opens, because showEvent picks the printer by this name.
  printerSettings_ = prtSettings;
  Execute(title, textDatei, prevCap1, nextCap1, srchText1, prevCap2, nextCap2, srchText2, filter, aPos, line, dlgType,
          buttons, codePage);
}

void TShowTextDialog::Execute(const QString &title, const QString &textDatei, const QString &prevCap1,
                              const QString &nextCap1, const QString &srchText1, const QString &prevCap2,
                              const QString &nextCap2, const QString &srchText2, const QString &filter, QPoint aPos,
                              int line, TShowDlgType dlgType, TShowDlgButtons buttons, int codePage) {
  // A window already open only takes over the new file, if that exists, and comes to the front;
  // the other arguments of this overload have no effect then.
  if (isVisible()) {
    if (PathIsFile(textDatei)) LoadText(textDatei);
    raise();
    activateWindow();
    return;
  }
  // A place read from the settings file takes precedence over the caller's position.
  if (!posFromIni_) PositionForm(this, aPos, false);
  title_ = title;
  setWindowTitle(title + QStringLiteral(" [") + textDatei + u']');
  filter_ = filter;
  lPos_ = line;
  LayoutButtons(buttons);
  // Marker and captions are taken over only together with their buttons; otherwise the earlier
  // values stay.
  if (buttons & ShowDlgButton(sbSection)) {
    SectText = srchText1;
    prevSect_->setToolTip(prevCap1);
    nextSect_->setToolTip(nextCap1);
  }
  if (buttons & ShowDlgButton(sbError)) {
    ErrText = srchText2;
    prevErr_->setToolTip(prevCap2);
    nextErr_->setToolTip(nextCap2);
  }
  if ((buttons & ShowDlgButton(sbCodepage)) && codePageList_.empty())
    GetCodePageList(codePageList_, DialogText("Automatic"));
  // 0 stands for automatic. A page the user has picked in this window stays in force over the
  // caller's.
  if (codePage_ == 0) codePage_ = codePage;
  dlgType_ = dlgType;
  // Checked before textName_ is set, so a missing file leaves the window closed and the former
  // name in place.
  if (!PathIsFile(textDatei)) {
    ErrorDialog(DialogText("File: ") + SafeFormat(DialogText("\"%s\" not found!"), {textDatei}));
    return;
  }
  textName_ = textDatei;
  // Tells showEvent to load; the text is not read here because showEvent first settles the size.
  loaded_ = false;
  if (dlgType == stModal) {
    // Blocks until the window is closed, so ShowTextViewer can delete it right after Execute
    // returns.
    exec();
  } else {
    show();
    raise();
    activateWindow();
  }
}

void TShowTextDialog::showEvent(QShowEvent *event) {
  TDialogBase::showEvent(event);
  // The name is replaced by the one SelectPrinter settled on; an empty one disables printing.
  printerSettings_.PrtName = SelectPrinter(*printer_, printerSettings_.PrtName);
  print_->setEnabled(!printerSettings_.PrtName.isEmpty());
  // Brings back the width that hideEvent or LoadViewSettings stored. Size and fit come before the
  // loading, as LoadText scrolls to a line and the result depends on the window's height.
  if (width() != lWidth_) resize(lWidth_, height());
  FitFormIntoWorkArea(this);
  // A further show event reloads only after Execute or a hide has cleared loaded_, so the cursor
  // is not lost for nothing.
  if (!loaded_) {
    loaded_ = true;
    LoadText();
  }
  memo_->setFocus();
}

void TShowTextDialog::hideEvent(QHideEvent *event) {
  lWidth_ = width();
  loaded_ = false;
  find_->hide();
  TDialogBase::hideEvent(event);
}

void TShowTextDialog::ReloadText() {
  // A hidden window needs no reload: hideEvent cleared loaded_, so the next showing reads the file
  // anyway.
  if (isVisible()) LoadText();
}

bool TShowTextDialog::ReadTextFile(const QString &fileName) {
  // An empty name means reading the current file again. A new name is kept even if the reading
  // fails; OpenClicked shows it in the title then.
  if (!fileName.isEmpty()) textName_ = fileName;
  QByteArray bytes;
  TFileStamp stamp;
  // On failure text, stamp and flags are still those of the former file, so the callers must set
  // lossy_ to keep DeleteSelection from writing.
  if (ReadViewerFile(textName_, bytes, &stamp) != 0) return false;
  const TDecodedText text = DecodeViewerText(bytes, codePage_);
  // Frees the raw bytes before the editor builds its own copy, which matters with large logs.
  bytes = QByteArray();
  stamp_ = stamp;
  lossy_ = text.Lossy;
  const qsizetype br = text.Text.indexOf(u'\n');
  // The first line break decides for the whole file: "a\r\nb" gives true, "a\nb" false, and a text
  // without any break counts as CR LF. It must be noted now, since the editor keeps only plain
  // line feeds and DeleteSelection has to put the old form back.
  crlf_ = br < 0 || (br > 0 && text.Text.at(br - 1) == u'\r');
  memo_->setPlainText(text.Text);
  if (text.CodePageFailed) {
    // Takes over the page that was really used, so the next reload does not fail and report again.
    codePage_ = text.CodePage;
    ExecuteMsgDialog(BottomRightPos(enc_), DialogText("Invalid code page - shown as Western European (CP1252)!"), 0, mdtError,
                     mbYes);
  }
  return true;
}

int TShowTextDialog::LineCount() const {
  // Lines as a list of lines counts them: a final line break ends the last line.
  const QTextDocument *doc = memo_->document();
  if (doc->isEmpty()) return 0;
  // "a\nb\n" makes three blocks with an empty last one and counts 2 lines; "a\nb" makes two blocks
  // and also counts 2.
  const int blocks = doc->blockCount();
  return doc->lastBlock().text().isEmpty() ? blocks - 1 : blocks;
}

void TShowTextDialog::LoadText(const QString &fileName) {
  if (!ReadTextFile(fileName)) {
    memo_->setPlainText(QStringLiteral("*** ") +
                        SafeFormat(DialogText("Error loading file: \"%s\""), {QFileInfo(textName_).absoluteFilePath()}));
    // The editor now holds an error message instead of the file. The empty stamp and lossy_ stop
    // DeleteSelection from writing that message over the file.
    stamp_ = TFileStamp();
    lossy_ = true;
    return;
  }
  const int n = LineCount();
  // A line number up to the last line goes to that line; any other value to the end.
  const int target = (lPos_ > 0 && lPos_ <= n) ? lPos_ - 1 : n;
  QTextCursor c(memo_->document());
  // With 10 lines, lPos_ 3 gives block 2, while -1 gives target 10. Block 10 exists only if the
  // file ends with a line break, as the empty one behind it; otherwise the cursor goes to the end
  // of the last line.
  if (target < memo_->document()->blockCount()) {
    c.setPosition(memo_->document()->findBlockByNumber(target).position());
  } else {
    c.movePosition(QTextCursor::End);
  }
  memo_->setTextCursor(c);
  if (target >= n) memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
  memo_->ensureCursorVisible();
  // Replaces what the cursor signal has just shown: a jump to the end of 10 lines reads "11 of 11"
  // even if the cursor stands in the last line.
  status1_->setText(SafeFormat(DialogText(" Line: %u of %u"), {target + 1, n + 1}));
  find_->SetDown(false);
}

void TShowTextDialog::UpdateLineStatus() {
  if (!memo_) return;
  // The total is one more than the lines, counting the position behind the last one, as in
  // LoadText.
  status1_->setText(SafeFormat(DialogText(" Line: %u of %u"), {memo_->textCursor().blockNumber() + 1, LineCount() + 1}));
}

bool TShowTextDialog::SearchMemo(bool scrollDown, const QString &text, bool reverse) {
  if (text.isEmpty() || memo_->document()->isEmpty()) return false;
  // reverse turns the dialog's direction round: with "Up" chosen, Shift+F3 searches down.
  const bool down = find_->Down() != reverse;
  QTextDocument::FindFlags flags;
  if (find_->MatchCase()) flags |= QTextDocument::FindCaseSensitively;
  if (find_->WholeWord()) flags |= QTextDocument::FindWholeWords;
  if (!down) flags |= QTextDocument::FindBackward;
  const QTextCursor cur = memo_->textCursor();
  QTextCursor from(memo_->document());
  // Starts at the edge of the selection that lies in the search direction, so the match selected
  // last is not found again.
  from.setPosition(down ? cur.selectionEnd() : cur.selectionStart());
  const QTextCursor found = memo_->document()->find(text, from, flags);
  // The search does not wrap round; at the end of the text it fails and cursor and selection stay.
  if (found.isNull()) return false;
  memo_->setTextCursor(found);
  memo_->ensureCursorVisible();
  // A match below the top visible line is moved up by two more lines, so that some of the text
  // after it comes into view.
  if (scrollDown && memo_->cursorForPosition(QPoint(0, 0)).blockNumber() < found.blockNumber()) {
    QScrollBar *bar = memo_->verticalScrollBar();
    bar->setValue(bar->value() + 2);
  }
  return true;
}

bool TShowTextDialog::FindNext(bool reverse) {
  if (SearchMemo(false, find_->FindText(), reverse)) {
    UpdateLineStatus();
    return true;
  }
  // The user asked for this search, so a miss gets a dialog; Navigate reports its own in the
  // status line.
  ErrorDialog(SafeFormat(DialogText("\"%s\" not found!"), {find_->FindText()}));
  return false;
}

void TShowTextDialog::Navigate(const QString &marker, bool next, const QString &notFound) {
  // Marker and direction go into the find dialog, so F3 continues with the same search after a
  // jump.
  find_->SetFindText(marker);
  find_->SetDown(next);
  if (SearchMemo(next, marker, false)) {
    status2_->clear();
  } else {
    // With no further match, or an empty marker, the cursor goes to the end or the start of the
    // text. A jump the other way then begins there and reaches the outermost match.
    QTextCursor c(memo_->document());
    c.movePosition(next ? QTextCursor::End : QTextCursor::Start);
    memo_->setTextCursor(c);
    memo_->ensureCursorVisible();
    status2_->setText(notFound);
  }
  UpdateLineStatus();
}

void TShowTextDialog::keyPressEvent(QKeyEvent *event) {
  // Other modifiers, such as the one for the numeric keypad, are masked out so that they do not
  // spoil the comparison.
  const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (event->key() == Qt::Key_F && mods == Qt::ControlModifier) {
    search_->click();
    return;
  }
  if (event->key() == Qt::Key_F3 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
    FindNext(mods == Qt::ShiftModifier);
    return;
  }
  TDialogBase::keyPressEvent(event);
}

bool TShowTextDialog::eventFilter(QObject *watched, QEvent *event) {
  if (watched == memo_ && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    // Without a selection the key is passed on and does not lead to deleting anything.
    if (key->key() == Qt::Key_Delete && memo_->textCursor().hasSelection()) {
      DeleteSelection();
      return true;
    }
    // The editor has the focus and would see these keys first; they are handed to the window's own
    // handler and count as used up.
    if (key->key() == Qt::Key_F3 || (key->key() == Qt::Key_F && key->modifiers() & Qt::ControlModifier) ||
        key->key() == Qt::Key_F11 || key->key() == Qt::Key_F1) {
      keyPressEvent(key);
      return true;
    }
  }
  // A key release arrives after the editor has moved the cursor, so the new line is already known.
  if ((watched == memo_ || watched == memo_->viewport()) &&
      (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonPress))
    UpdateLineStatus();
  return TDialogBase::eventFilter(watched, event);
}

void TShowTextDialog::DeleteClicked() {
  // With a selection the button deletes only the selected text, not the file.
  if (memo_->textCursor().hasSelection()) {
    DeleteSelection();
    return;
  }
  const QPoint at = pos() + QPoint(200, 100);
  if (ConfirmDialogPos(at, SafeFormat(DialogText("Delete file \"%s\"?"), {textName_}), mbYes)) {
    if (ForceDeleteFile(textName_)) {
      memo_->clear();
      // The file is gone, so the old stamp must no longer pass for that of the text shown.
      stamp_ = TFileStamp();
    } else {
      ErrorDialog(SafeFormat(DialogText("Error deleting file: \"%s\""), {textName_}));
    }
  }
  if (dlgType_ == stModal) done(mrCancel);
}

void TShowTextDialog::DeleteSelection() {
  const QPoint at = pos() + QPoint(200, 100);
  if (!ConfirmDialogPos(at, DialogText("Delete selected text?"), mbYes)) return;
  // The file is written anew from the text shown: refuse when that text is not the file's
  // content, or a run appended to the file since it was loaded (its lines would be lost).
  if (lossy_) {
    ErrorDialog(DialogText("The text shown does not hold the file's content exactly (code page or zero bytes); "
                           "deleting would change more than the selection."));
    return;
  }
  TFileStamp now;
  // A file whose stamp cannot be read, for instance because it was removed, is treated as changed.
  if (!GetFileStamp(textName_, now) || !(now == stamp_)) {
    ErrorDialog(DialogText("The file changed since it was loaded. Update the view and select the text again."));
    return;
  }
  QTextCursor cur = memo_->textCursor();
  QString text = memo_->toPlainText();
  // The cursor counts a block end as one character, just like the line feed in toPlainText, so its
  // positions fit this string: in "ab\ncd" the selection 3 to 5 is "cd". The CR LF conversion must
  // therefore come after the removal, as it shifts the positions.
  text.remove(cur.selectionStart(), cur.selectionEnd() - cur.selectionStart());
  if (crlf_) text.replace(u'\n', QStringLiteral("\r\n"));
  const QByteArray bytes = EncodeTextFile(text, TTextEncoding::Utf8Bom);
  struct stat st;
  // Carries the permission bits of the present file over to the new one; 0666 stands in if they
  // cannot be read.
  const uint32_t mode = sys::Stat(FileNameToBytes(textName_).constData(), &st) == 0 ? (st.st_mode & 07777) : 0666;
  TSafeFileWriter writer;
  uint32_t rc = writer.Open(textName_, mode);
  // Each step runs only while rc is 0, so the first error skips the rest and is the one reported.
  if (rc == 0) rc = writer.Write(bytes.constData(), bytes.size());
  if (rc == 0) rc = writer.Flush();
  // Compared again just before the commit, because the file may have grown while the new content
  // was being written. This relies on textName_ itself staying as it was until Commit.
  if (rc == 0 && (!GetFileStamp(textName_, now) || !(now == stamp_))) {
    writer.Abort();
    ErrorDialog(DialogText("The file changed since it was loaded. Update the view and select the text again."));
    return;
  }
  if (rc == 0) rc = writer.Commit();
  if (rc != 0) {
    ErrorDialog(SafeFormat(DialogText("Error writing file: \"%s\""), {textName_}) + QStringLiteral("\n") +
                SystemErrorMessage(rc));
    return;
  }
  // The view follows only after the commit, so a failed write leaves the selection in place for
  // another try.
  cur.removeSelectedText();
  // The file now has a new stamp; without it the next deletion would be refused until a reload.
  GetFileStamp(textName_, stamp_);
  UpdateLineStatus();
}

void TShowTextDialog::PrintClicked() {
  bool selectedOnly = false;
  // Any answer but yes prints the whole text.
  if (memo_->textCursor().hasSelection()) selectedOnly = ConfirmDialog(DialogText("Print selected lines?"));
  PrintText(false, selectedOnly);
  memo_->setFocus();
}

void TShowTextDialog::PrintText(bool noDialog, bool selectedOnly) {
  if (!noDialog && !AskPrinter(this, *printer_)) return;
  QStringList lines;
  const QTextDocument *doc = memo_->document();
  // The empty block behind a final line break is left out. For an empty text last is -1 and no
  // line is collected.
  int first = 0, last = LineCount() - 1;
  if (selectedOnly) {
    const QTextCursor c = memo_->textCursor();
    first = doc->findBlock(c.selectionStart()).blockNumber();
    const QTextBlock end = doc->findBlock(c.selectionEnd());
    // A selection of whole lines ends at the start of the next one, which is not selected.
    last = end.position() == c.selectionEnd() && end.blockNumber() > first ? end.blockNumber() - 1 : end.blockNumber();
  }
  for (QTextBlock b = doc->findBlockByNumber(first); b.isValid() && b.blockNumber() <= last; b = b.next())
    lines << b.text();
  // A long log takes a while: its pages are counted off and the print can be cancelled.
  QProgressDialog progress(DialogText("Printing ..."), DialogText("Cancel"), 0, int(lines.size()), this);
  // With a modal progress dialog setValue also processes events, which is how a click on "Cancel"
  // gets through during the printing.
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  QString error;
  // The callback runs as the printing advances and returns false once the user has canceled, which
  // asks PrintTextLines to stop.
  const bool ok = PrintTextLines(*printer_, windowTitle(), title_, textName_, lines, printerSettings_, &error,
                                 [&progress](int done, int) {
                                   progress.setValue(done);
                                   return !progress.wasCanceled();
                                 });
  progress.reset();
  if (!ok && !progress.wasCanceled()) ErrorDialog(error);
}

void TShowTextDialog::ExportClicked() {
  // Proposes the text file's own name, with the new extension, in the folder of the last export.
  const QString initial = AddPath(ExportPath, ReplaceFileExt(FileOf(textName_), QStringLiteral("zip")));
  const QString name = AskSaveName(this, DialogText("Save text file as zip archive"), initial,
                                   DialogText("Zip archives") + SafeFormat(QStringLiteral("|*%s"), {QStringLiteral(".zip")}));
  if (name.isEmpty()) return;
  // Kept for the next export, and SaveViewSettings stores it beyond the life of the window.
  ExportPath = QFileInfo(name).absolutePath();
  // Packs the file on disk, not the text shown, so code page and display have no influence on the
  // archive.
  const QString error = ExportTextAsZip(textName_, name);
  if (!error.isEmpty()) ErrorDialog(SafeFormat(DialogText("Error creating zip archive:\n%s"), {error}));
}

void TShowTextDialog::OpenClicked() {
  const QString dir = textName_.isEmpty() ? QString() : QFileInfo(textName_).absolutePath();
  const QString name = AskOpenName(this, title_, dir, filter_);
  if (name.isEmpty()) return;
  // Reads directly instead of through LoadText: the start line given to Execute belongs to the
  // former file, and the new text begins at its top.
  if (!ReadTextFile(name)) {
    memo_->setPlainText(QStringLiteral("*** ") +
                        SafeFormat(DialogText("Error loading file: \"%s\""), {QFileInfo(name).absoluteFilePath()}));
    // Keeps DeleteSelection from writing the error message shown into the file.
    lossy_ = true;
  }
  setWindowTitle(title_ + QStringLiteral(" [") + textName_ + u']');
}

void TShowTextDialog::SelectFont() {
  bool ok = false;
  const QFont f = QFontDialog::getFont(&ok, memo_->font(), this, QString(), QFontDialog::MonospacedFonts);
  if (ok) memo_->setFont(f);
}

void TShowTextDialog::ShowCodePageList() {
  // Execute fills the list only if the code page button was asked for; this covers the other case.
  if (codePageList_.empty()) GetCodePageList(codePageList_, DialogText("Automatic"));
  codePagePopup_ = ShowCodePagePopup(this, BottomLeftPos(enc_, QPoint(0, 2)), memo_->height(), codePageList_, codePage_,
                                     [this](int cp) { CodePageSelected(cp); });
  // The pop-up is null when the list has no entries.
  if (codePagePopup_) codePagePopup_->setAccessibleName(enc_->toolTip());
}

void TShowTextDialog::CodePageSelected(int codePage) {
  // Set before the reload, as ReadTextFile decodes the file's bytes afresh with this page and puts
  // another in its place if decoding fails.
  codePage_ = codePage;
  LoadText();
}

void TShowTextDialog::LoadViewSettings(const QString &iniName) {
  // iniName_ stays as it is here, so a window without a settings file saves nothing later either.
  if (iniName.isEmpty() || !PathIsFile(iniName)) return;
  iniName_ = iniName;
  // From now on Execute leaves the position alone, even if the file lacks some values: the present
  // geometry stands in for them.
  posFromIni_ = true;
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
  const QString s = QStringLiteral("View");
  const QRect g = geometry();
  const int top = ini.ReadInteger(s, QStringLiteral("Top"), g.top());
  const int left = ini.ReadInteger(s, QStringLiteral("Left"), g.left());
  const int h = ini.ReadInteger(s, QStringLiteral("Height"), g.height());
  const int w = ini.ReadInteger(s, QStringLiteral("Width"), g.width());
  setGeometry(left, top, w, h);
  // showEvent sets the width from lWidth_, so without this line the stored width would be lost at
  // the first showing.
  lWidth_ = w;
  ExportPath = ini.ReadString(s, QStringLiteral("ExportPath"), ExportPath);
  QFont f = memo_->font();
  f.setFamily(ini.ReadString(s, QStringLiteral("FontName"), f.family()));
  const int size = ini.ReadInteger(s, QStringLiteral("FontSize"), f.pointSize());
  // Qt gives a point size of -1 for a font sized in pixels, and setPointSize accepts only values
  // above 0.
  if (size > 0) f.setPointSize(size);
  const int style = ini.ReadInteger(s, QStringLiteral("FontStyle"), 0);
  // The style is a set of bits, one for each of the four attributes, put together in the same way
  // by SaveViewSettings.
  f.setBold(style & kFontBold);
  f.setItalic(style & kFontItalic);
  f.setUnderline(style & kFontUnderline);
  f.setStrikeOut(style & kFontStrikeOut);
  memo_->setFont(f);
}

void TShowTextDialog::SaveViewSettings() {
  if (iniName_.isEmpty() || !PathIsFile(iniName_)) return;
  // The destructor calls this, and an exception leaving a destructor would end the program.
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(iniName_, false);
    const QString s = QStringLiteral("View");
    const QRect g = geometry();
    ini.WriteInteger(s, QStringLiteral("Top"), g.top());
    ini.WriteInteger(s, QStringLiteral("Left"), g.left());
    ini.WriteInteger(s, QStringLiteral("Height"), g.height());
    // For a hidden window the width that hideEvent stored is the one to keep.
    ini.WriteInteger(s, QStringLiteral("Width"), isVisible() ? g.width() : lWidth_);
    ini.WriteString(s, QStringLiteral("ExportPath"), ExportPath);
    const QFont f = memo_->font();
    ini.WriteString(s, QStringLiteral("FontName"), f.family());
    ini.WriteInteger(s, QStringLiteral("FontSize"), f.pointSize());
    const int style = (f.bold() ? kFontBold : 0) | (f.italic() ? kFontItalic : 0) |
                      (f.underline() ? kFontUnderline : 0) | (f.strikeOut() ? kFontStrikeOut : 0);
    ini.WriteInteger(s, QStringLiteral("FontStyle"), style);
    ini.UpdateFile();
  } catch (...) {
    // The window closes anyway; its place is not worth an error at exit.
  }
}

// ---- module functions -----------------------------------------------------------------------

void FreeTextViewer() {
  // Deleting null does nothing, so a call without a window, such as at exit, does no harm.
  delete ShowTextDialog;
  ShowTextDialog = nullptr;
}

void ShowTextViewer(const QString &title, const QString &textDatei, const QString &prevCap1, const QString &nextCap1,
                    const QString &srchText1, const QString &prevCap2, const QString &nextCap2,
                    const QString &srchText2, const QString &filter, QPoint aPos, int line, TShowDlgType dlgType,
                    TShowDlgButtons buttons, const TPrinterSettings &prtSettings, int codePage) {
  if (!ShowTextDialog) {
    ShowTextDialog = new TShowTextDialog;
    // Widgets must be gone before the application object. The window is the context of the
    // connection, which therefore ends with it and does not fire for a window already deleted.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, ShowTextDialog, [] { FreeTextViewer(); });
    // The position (0, -1) asks for a window without stored settings; iniName_ then stays empty,
    // so nothing is saved at its end either.
    if (aPos != QPoint(0, -1)) ShowTextDialog->LoadViewSettings(ViewerIniName());
  }
  ShowTextDialog->Execute(title, textDatei, prevCap1, nextCap1, srchText1, prevCap2, nextCap2, srchText2, filter, aPos,
                          line, dlgType, buttons, prtSettings, codePage);
  // A modal viewer lives for one call; deleting it saves its settings, which the next one reads
  // again.
  if (dlgType == stModal) FreeTextViewer();
}

void ShowTextFile(const QString &title, const QString &textFile, QPoint aPos, TShowDlgType dlgType,
                  TShowDlgButtons buttons, const TPrinterSettings &prtSettings, bool atEnd, int codePage) {
  // -1 fails the test for a valid line in LoadText and so leads to the end of the text; 1 is the
  // first line.
  ShowTextViewer(title, textFile, QString(), QString(), QString(), QString(), QString(), QString(), QString(), aPos,
                 atEnd ? -1 : 1, dlgType, buttons, prtSettings, codePage);
}

TPrinterSettings LoadPrinterSettings(const QString &iniName, const QString &section) {
  // Noted even if the section is empty, because ShowTextViewer needs the name for the window's own
  // settings.
  ViewerIniName() = iniName;
  if (iniName.isEmpty() || section.isEmpty()) return {};
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
  return ReadPrinterSettings(ini, section);
}

void SavePrinterSettings(const QString &iniName, const QString &section, const TPrinterSettings &prtSettings) {
  // As in LoadPrinterSettings, the name is taken over before the early return.
  ViewerIniName() = iniName;
  if (iniName.isEmpty() || section.isEmpty()) return;
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(iniName, false);
  WritePrinterSettings(ini, section, prtSettings);
  ini.UpdateFile();
}

// A plain pop-up list until the shared list pop-up takes its place.
QWidget *ShowCodePagePopup(QWidget *owner, QPoint pos, int height, const std::vector<TCodePageItem> &items, int current,
                           const std::function<void(int)> &onSelect) {
  if (items.empty()) return nullptr;
  auto *popup = new TListSelectDialog(owner);
  // The pop-up deletes itself on closing, so the caller must not delete the pointer it gets.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->SetSorted(false);  // the list's own order: the common code pages first
  std::vector<TListSelectDialog::TItem> entries;
  int at = -1;
  for (const TCodePageItem &item : items) {
    // The index counts the entries collected so far, so it must be taken before the item is added;
    // it stays -1 if the current page is not in the list.
    if (item.CodePage == current) at = int(entries.size());
    entries.emplace_back(item.Text, item.CodePage);
  }
  popup->Assign(entries, at);
  // A quarter of the owner's width: at the viewer's initial 973 pixels that makes 243.
  popup->SetMinWidth(owner ? owner->width() / 4 : 200);
  popup->SetOnSelect(onSelect);
  popup->ShowList(pos, height);
  return popup;
}

}  // namespace arcavel
