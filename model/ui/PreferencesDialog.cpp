/*
 * Shows the program preferences on nine pages and applies what the user changed. EditSettings runs
 * the whole: it notes the old state, shows the dialog through a hook or ShowPrefsDialog, then
 * moves the settings files if their folder changed, saves, and offers a restart for a new icon
 * style. Inside the dialog, Load fills the controls from the settings and Store writes them back
 * after OK only. Values without a control of their own, such as colours, font and proxy password,
 * wait in members between the two. Widgets are created without text; Retranslate fills them from
 * the list texts_.
 */
#include "model/ui/PreferencesDialog.h"

#include "base/IniFileHelpers.h"
#include "base/MemIniFile.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "controls/FolderDialog.h"
#include "controls/Looks.h"
#include "controls/MessageBox.h"
#include "controls/NumberEdits.h"
#include "controls/PasswordDialog.h"
#include "controls/QtPrompts.h"
#include "controls/TextInputDialogs.h"
#include "model/PreferencesFile.h"
#include "model/StoredPassword.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

namespace arcavel {
namespace {

// Where the settings folder the user chose is kept: its path is filled in where shown.
const char kSettingsFolderNote[] = N_("Note: a user selected settings folder is stored in the settings file %s");

// The list entries, the captions below and the pages added to the stack in the constructor share
// one index, the page number. A new page needs its place in all three.
const char *const kPageEntries[ppCount] = {N_("View"), N_("Program start"), N_("Shutdown"),
                                           N_("Copy"), N_("Security copies"), N_("Log"),
                                           N_("Printer"), N_("Directories"), N_("Other")};
const char *const kPageCaptions[ppCount] = {
    N_("View settings"),  N_("Settings for program start"), N_("Settings for backups on shutdown"),
    N_("Copy settings"),  N_("Settings for security copies"), N_("Log settings"),
    N_("Printer settings"), N_("Directories"),              N_("Other settings")};
// Index 0 is the task folder, 1 the log folder, 2 the settings folder and 3 the temporary folder.
// kDirTitles, dirs_, and the start and home folders in BrowseFolder keep the same order.
const char *const kDirLabels[4] = {N_("Task directory"), N_("Directory for log files"), N_("Ini directory"),
                                   N_("Temporary directory")};
const char *const kDirTitles[4] = {N_("Select folder for backup tasks"), N_("Select log directory"),
                                   N_("Select folder for ini and log files"), N_("Select folder for temporary files")};
// The position is the value: the log mode is stored as this index, 0 to 3, and a deletion unit as
// its index plus one.
const char *const kLogModes[4] = {N_("Off"), N_("Short"), N_("Long"), N_("Verbose")};
const char *const kDelUnits[4] = {N_("day(s)"), N_("week(s)"), N_("month(s)"), N_("year(s)")};
const QString kNoExtension = QStringLiteral("<ohne>");
const QChar kPasswordDot(0x25CF);

// Takes one slash off the end for display, "/home/me/" becoming "/home/me". The length test keeps
// the root folder "/" from turning into an empty text, which elsewhere stands for "Default".
QString WithoutSlash(const QString &dir) {
  return dir.size() > 1 && dir.endsWith(u'/') ? dir.chopped(1) : dir;
}

// The slash at the end makes results comparable with each other: "/data/set/a.ini" and
// "/data/set/b.ini" both give "/data/set/". EditSettings tells by this whether the settings folder
// changed.
QString FolderOf(const QString &file) { return QFileInfo(file).absolutePath() + u'/'; }

// A number edit with its spin control and a unit behind.
QWidget *RangeRow(TRangeEdit *&edit, int64_t min, int64_t max, QLabel **unit = nullptr, int increment = 1) {
  // The edit is handed back through the reference, and the unit label through its pointer if the
  // caller wants one. The label comes without text, so the caller has to enter it in texts_
  // afterwards. The spin control is not part of the layout; it is tied to the edit at the end, and
  // 18 pixels are kept free behind the edit.
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  edit = new TRangeEdit(row);
  edit->SetRange(min, max);
  edit->SetValue(min);
  edit->setFixedWidth(70);
  auto *spin = new TNumUpDown(row);
  spin->SetIncrement(increment);
  layout->addWidget(edit);
  layout->addSpacing(18);
  if (unit) {
    *unit = new QLabel(row);
    layout->addWidget(*unit);
  }
  layout->addStretch();
  spin->SetAssociate(edit);
  return row;
}

QColor BgrColor(int bgr) { return ColorFromBgr(uint32_t(bgr)); }
// Red goes into the lowest byte, the order BgrColor reads back: red 255, green 128, blue 0 gives
// 255 + 128 * 256 = 33023.
int ColorBgr(const QColor &c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

}  // namespace

// Gathers what the dialog needs to know about its surroundings, so that it works without
// TPreferences itself. The folders and the printer list are a snapshot taken when the dialog is
// opened.
TPrefsContext PrefsContextOf(const TPreferences &prefs) {
  TPrefsContext c;
  c.IniName = prefs.IniName;
  c.DefaultSettingsDir = GetDefaultFolders().Settings;
  c.DefaultTaskDir = prefs.Env.DefaultTaskDir;
  c.CurrentTaskDir = prefs.TaskFolder;
  c.DefaultTempDir = prefs.Env.DefaultTempDir;
  c.DocumentsDir = prefs.Env.DocumentsDir;
  c.ProgramPath = QCoreApplication::applicationFilePath();
  c.Printers = QPrinterInfo::availablePrinterNames();
  return c;
}

TPrefsDialog::TPrefsDialog(const TPrefsContext &context, QWidget *parent) : TDialogBase(parent), ctx_(context) {
  // The user's questions go through the members set below, the pages follow, and Retranslate comes
  // last, because it touches widgets of several pages.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The page F1 opens (read by the help handler).
  setProperty("helpTopic", QStringLiteral("arcavel-prefs.html"));
  Prompts = std::make_shared<TQtPrompts>(iaPrompt);
  InputText = [](const QString &title, const QString &desc, QString &text) {
    // The namespace is needed: the plain name would find the member being assigned here.
    return arcavel::InputText(QCursor::pos(), title, desc, false, text);
  };
  Browse = [](const QString &title, const QString &startDir, const QString &homeDir, QString &dir) {
    // The start folder goes into the result first, as the browser takes its starting point from
    // the same variable it answers in.
    dir = startDir;
    return BrowseDirectory(title, true, true, homeDir, dir);
  };
  SelectTask = [this](QString &taskFile) {
    // An empty name means the file dialog was cancelled. The caller's text then stays as it was,
    // and false tells it so.
    const QString name = QFileDialog::getOpenFileName(this, _("Select default backup task"), ctx_.CurrentTaskDir,
                                                      _("Backup tasks") + QStringLiteral(" (*.buj)"));
    if (name.isEmpty()) return false;
    taskFile = name;
    return true;
  };

  lbSettings_ = new QListWidget(this);
  // The entries are empty until Retranslate names them. They must exist by then, since it
  // addresses each of them by page number.
  for (int i = 0; i < ppCount; ++i) lbSettings_->addItem(QString());
  lbSettings_->setFixedWidth(150);
  paTitle_ = new QLabel(this);
  QFont bold = paTitle_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  paTitle_->setFont(bold);
  pcSettings_ = new QStackedWidget(this);
  // The order of these calls decides the page numbers that ShowPage hands to the stack.
  pcSettings_->addWidget(MakeViewPage());
  pcSettings_->addWidget(MakeStartPage());
  pcSettings_->addWidget(MakeShutdownPage());
  pcSettings_->addWidget(MakeCopyPage());
  pcSettings_->addWidget(MakeSecCopyPage());
  pcSettings_->addWidget(MakeLogPage());
  pcSettings_->addWidget(MakePrinterPage());
  pcSettings_->addWidget(MakeDirPage());
  pcSettings_->addWidget(MakeOtherPage());

  version_ = new QLabel(this);
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *right = new QVBoxLayout;
  right->addWidget(paTitle_);
  right->addWidget(pcSettings_, 1);
  auto *top = new QHBoxLayout;
  top->addWidget(lbSettings_);
  top->addLayout(right, 1);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(version_);
  bottom->addStretch();
  bottom->addWidget(ok_);
  bottom->addWidget(cancel_);
  auto *main = new QVBoxLayout(this);
  main->addLayout(top, 1);
  main->addLayout(bottom);
  connect(lbSettings_, &QListWidget::currentRowChanged, this, [this](int row) { ShowPage(row); });
  Retranslate();
}

// ---- pages ---------------------------------------------------------------------------------

QWidget *TPrefsDialog::MakeViewPage() {
  auto *page = new QWidget;
  auto *col = new QVBoxLayout(page);
  // The pattern of all pages: a widget is made without text and entered in texts_ with its
  // untranslated text, so that a change of language needs no second list.
  toolTips_ = new QCheckBox(page);
  texts_.push_back({toolTips_, N_("Show tooltips")});
  col->addWidget(toolTips_);
  auto *progress = new QGroupBox(page);
  texts_.push_back({progress, N_("Total progress")});
  auto *pl = new QHBoxLayout(progress);
  // Radio buttons with the same parent exclude each other in Qt. Each set therefore sits in a
  // group box of its own; with the page as common parent, ticking an icon style would untick the
  // progress choice.
  fromCount_ = new QRadioButton(progress);
  fromSize_ = new QRadioButton(progress);
  texts_.push_back({fromCount_, N_("from file count")});
  texts_.push_back({fromSize_, N_("from file size")});
  pl->addWidget(fromCount_);
  pl->addWidget(fromSize_);
  col->addWidget(progress);
  auto *status = new QGroupBox(page);
  texts_.push_back({status, N_("Status window")});
  auto *sl = new QGridLayout(status);
  statusOnTop_ = new QCheckBox(status);
  playSound_ = new QCheckBox(status);
  notifications_ = new QCheckBox(status);
  texts_.push_back({statusOnTop_, N_("Show always on top")});
  texts_.push_back({playSound_, N_("Play sound")});
  texts_.push_back({notifications_, N_("Show desktop notifications")});
  sl->addWidget(statusOnTop_, 0, 0);
  sl->addWidget(playSound_, 0, 1);
  sl->addWidget(notifications_, 1, 0, 1, 2);
  auto *waitLabel = new QLabel(status);
  texts_.push_back({waitLabel, N_("Close on automatic backups after:")});
  QLabel *secs = nullptr;
  sl->addWidget(waitLabel, 2, 0);
  sl->addWidget(RangeRow(autoWait_, 1, 20, &secs), 2, 1);
  // Has to come after RangeRow, which creates the label; before that the pointer is null and
  // Retranslate would have no widget to write to.
  texts_.push_back({secs, N_("second(s)")});
  col->addWidget(status);
  auto *colors = new QGroupBox(page);
  texts_.push_back({colors, N_("Colors for comments in backup task list")});
  auto *cl = new QHBoxLayout(colors);
  sample_ = new QLabel(colors);
  sample_->setAutoFillBackground(true);
  sample_->setMargin(4);
  QFont f = sample_->font();
  f.setBold(true);
  sample_->setFont(f);
  bgColor_ = new QPushButton(colors);
  fgColor_ = new QPushButton(colors);
  texts_.push_back({bgColor_, N_("Background color")});
  texts_.push_back({fgColor_, N_("Font color")});
  cl->addWidget(sample_, 1);
  cl->addWidget(bgColor_);
  cl->addWidget(fgColor_);
  col->addWidget(colors);
  darkMode_ = new QCheckBox(page);
  texts_.push_back({darkMode_, N_("Allow dark mode")});
  col->addWidget(darkMode_);
  icons_ = new QGroupBox(page);
  texts_.push_back({icons_, N_("Icons:")});
  auto *il = new QHBoxLayout(icons_);
  iconDefault_ = new QRadioButton(icons_);
  iconPlain_ = new QRadioButton(icons_);
  texts_.push_back({iconDefault_, N_("default")});
  texts_.push_back({iconPlain_, N_("plain")});
  il->addWidget(iconDefault_);
  il->addWidget(iconPlain_);
  il->addStretch();
  col->addWidget(icons_);
  col->addStretch();
  connect(bgColor_, &QPushButton::clicked, this, [this] {
    // A cancelled colour dialog returns an invalid colour, and the old one stays. The new colour
    // lives in the member and the sample only until Store takes it over.
    const QColor c = QColorDialog::getColor(BgrColor(comBg_), this);
    if (c.isValid()) comBg_ = ColorBgr(c), ShowColors();
  });
  connect(fgColor_, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(BgrColor(comFg_), this);
    if (c.isValid()) comFg_ = ColorBgr(c), ShowColors();
  });
  return page;
}

QWidget *TPrefsDialog::MakeStartPage() {
  auto *page = new QWidget;
  auto *col = new QVBoxLayout(page);
  noSplash_ = new QCheckBox(page);
  failNote_ = new QCheckBox(page);
  scanOnStart_ = new QCheckBox(page);
  texts_.push_back({noSplash_, N_("Without splash screen")});
  texts_.push_back({failNote_, N_("Notification of failed backup on last logoff")});
  failNote_->setObjectName(QStringLiteral("cbFailNotification"));
  texts_.push_back({scanOnStart_, N_("Always scan directories on opening the task editor")});
  col->addWidget(noSplash_);
  col->addWidget(failNote_);
  col->addWidget(scanOnStart_);
  auto *autoBox = new QGroupBox(page);
  texts_.push_back({autoBox, N_("Automatic backups")});
  auto *al = new QHBoxLayout(autoBox);
  auto *delay = new QLabel(autoBox);
  texts_.push_back({delay, N_("Delay after start:")});
  QLabel *secs = nullptr;
  al->addWidget(delay);
  al->addWidget(RangeRow(startDelay_, 5, 3600, &secs), 1);
  startDelay_->setObjectName(QStringLiteral("edStartupDelay"));
  texts_.push_back({secs, N_("seconds")});
  col->addWidget(autoBox);
  checkUpdates_ = new QCheckBox(page);
  forceUpdate_ = new QCheckBox(page);
  texts_.push_back({checkUpdates_, N_("Check for updates")});
  checkUpdates_->setObjectName(QStringLiteral("cbCheckUpdates"));
  texts_.push_back({forceUpdate_, N_("Install update without confirmation")});
  forceUpdate_->hide();
  col->addWidget(checkUpdates_);
  col->addWidget(forceUpdate_);
  auto *updateRow = new QFormLayout;
  updateServer_ = new QLineEdit(page);
  updateServer_->setObjectName(QStringLiteral("edUpdateServer"));
  updateServer_->setPlaceholderText(QStringLiteral("https://"));
  auto *updateLabel = new QLabel(page);
  texts_.push_back({updateLabel, N_("Update server:")});
  updateRow->addRow(updateLabel, updateServer_);
  col->addLayout(updateRow);
  useProxy_ = new QCheckBox(page);
  texts_.push_back({useProxy_, N_("Use proxy for updates")});
  col->addWidget(useProxy_);
  auto *proxy = new QFormLayout;
  server_ = new QLineEdit(page);
  user_ = new QLineEdit(page);
  proxyPwdShown_ = new QLineEdit(page);
  // Shows dots, one for each character, and cannot be typed into: the password itself is in
  // proxyPwd_ and changes through the button alone.
  proxyPwdShown_->setReadOnly(true);
  proxyPwdBtn_ = new QPushButton(page);
  texts_.push_back({proxyPwdBtn_, N_("Specify password")});
  auto *serverLabel = new QLabel(page), *portLabel = new QLabel(page), *userLabel = new QLabel(page),
       *pwdLabel = new QLabel(page);
  texts_.push_back({serverLabel, N_("Server:")});
  texts_.push_back({portLabel, N_("Port:")});
  texts_.push_back({userLabel, N_("User name:")});
  texts_.push_back({pwdLabel, N_("Password:")});
  proxy->addRow(serverLabel, server_);
  proxy->addRow(portLabel, RangeRow(port_, 0, 65535));
  proxy->addRow(userLabel, user_);
  auto *pwdRow = new QHBoxLayout;
  pwdRow->addWidget(proxyPwdShown_, 1);
  pwdRow->addWidget(proxyPwdBtn_);
  proxy->addRow(pwdLabel, pwdRow);
  col->addLayout(proxy);
  eventLog_ = new QLabel(page);
  texts_.push_back({eventLog_, N_("Event logging enabled")});
  col->addWidget(eventLog_);
  col->addStretch();
  connect(proxyPwdBtn_, &QPushButton::clicked, this, [this] {
    QString pwd;
    if (!InputPasswordPos(proxyPwdBtn_->mapToGlobal(QPoint(0, proxyPwdBtn_->height())), windowTitle(),
                          _("Password:"), pwd))
      return;
    // Tested before anything is taken over, so a password too long to store leaves the former one
    // and its dots in place.
    if (!StoredPasswordFits(pwd)) {
      ErrorDialog(StoredPasswordTooLongText());
      return;
    }
    proxyPwd_ = pwd;
    ShowProxyPassword();
  });
  return page;
}

QWidget *TPrefsDialog::MakeShutdownPage() {
  auto *page = new QWidget;
  auto *col = new QVBoxLayout(page);
  auto *box = new QGroupBox(page);
  texts_.push_back({box, N_("Default action after backup")});
  auto *bl = new QVBoxLayout(box);
  powerOff_ = new QRadioButton(box);
  restart_ = new QRadioButton(box);
  hybrid_ = new QRadioButton(box);
  texts_.push_back({powerOff_, N_("Power off")});
  texts_.push_back({restart_, N_("Restart")});
  texts_.push_back({hybrid_, N_("Allow hybrid sleep")});
  bl->addWidget(powerOff_);
  bl->addWidget(restart_);
  bl->addWidget(hybrid_);
  col->addWidget(box);
  lockComputer_ = new QCheckBox(page);
  texts_.push_back({lockComputer_, N_("Lock computer during backups on logoff/shutdown")});
  col->addWidget(lockComputer_);
  auto *row = new QHBoxLayout;
  auto *delay = new QLabel(page);
  texts_.push_back({delay, N_("Delay after backup on logoff/shutdown")});
  QLabel *secs = nullptr;
  row->addWidget(delay);
  row->addWidget(RangeRow(shutdownDelay_, 0, 600, &secs), 1);
  texts_.push_back({secs, N_("second(s)")});
  col->addLayout(row);
  col->addStretch();
  connect(lockComputer_, &QCheckBox::toggled, this, [this](bool on) {
    // A locked session cannot go to hybrid sleep.
    hybrid_->setEnabled(!on);
    if (on && hybrid_->isChecked()) powerOff_->setChecked(true);
  });
  return page;
}

QWidget *TPrefsDialog::MakeCopyPage() {
  auto *page = new QWidget;
  auto *col = new QVBoxLayout(page);
  auto *types = new QGroupBox(page);
  texts_.push_back({types, N_("File types not to be compressed")});
  auto *tl = new QHBoxLayout(types);
  fileTypes_ = new QListWidget(types);
  fileTypes_->setFlow(QListView::TopToBottom);
  fileTypes_->setWrapping(true);
  fileTypes_->setResizeMode(QListView::Adjust);
  fileTypes_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fileTypes_->setMinimumHeight(140);
  auto *buttons = new QVBoxLayout;
  addType_ = new QPushButton(types);
  removeType_ = new QPushButton(types);
  changeType_ = new QPushButton(types);
  defaultTypes_ = new QPushButton(types);
  texts_.push_back({addType_, N_("Add")});
  texts_.push_back({removeType_, N_("Remove")});
  texts_.push_back({changeType_, N_("Change")});
  texts_.push_back({defaultTypes_, N_("Default")});
  for (QPushButton *b : {addType_, removeType_, changeType_, defaultTypes_}) buttons->addWidget(b);
  buttons->addStretch();
  tl->addWidget(fileTypes_, 1);
  tl->addLayout(buttons);
  col->addWidget(types, 1);
  auto *buffers = new QGroupBox(page);
  texts_.push_back({buffers, N_("Size of copy buffers:")});
  auto *bl = new QFormLayout(buffers);
  auto *local = new QLabel(buffers), *ftp = new QLabel(buffers);
  texts_.push_back({local, N_("Local files:")});
  texts_.push_back({ftp, N_("FTP transfer:")});
  QLabel *kib1 = nullptr, *kib2 = nullptr;
  // The fields count in KiB while the settings hold bytes; Load divides by 1024 and Store
  // multiplies. The upper limit of 16384 KiB is 16777216 bytes, well within the 32 bits of the
  // setting.
  bl->addRow(local, RangeRow(bufSize_, 64, 16384, &kib1, 64));
  bl->addRow(ftp, RangeRow(ftpBufSize_, 64, 16384, &kib2, 64));
  bufSize_->setObjectName(QStringLiteral("edBufferSize"));
  ftpBufSize_->setObjectName(QStringLiteral("edFtpBufferSize"));
  texts_.push_back({kib1, N_("KiB")});
  texts_.push_back({kib2, N_("KiB")});
  col->addWidget(buffers);
  auto *comp = new QGroupBox(page);
  texts_.push_back({comp, N_("Default setting for new tasks")});
  auto *cl = new QHBoxLayout(comp);
  compMode_ = new QButtonGroup(this);
  const char *modes[3] = {N_("No compression"), N_("Compress as zip"), N_("Compress as gz")};
  for (int i = 0; i < 3; ++i) {
    auto *r = new QRadioButton(comp);
    texts_.push_back({r, modes[i]});
    // The button's id is the stored compression mode, so the order of the texts above must not
    // change.
    compMode_->addButton(r, i);
    cl->addWidget(r);
  }
  col->addWidget(comp);
  connect(addType_, &QPushButton::clicked, this, &TPrefsDialog::AddFileType);
  connect(changeType_, &QPushButton::clicked, this, &TPrefsDialog::ChangeFileType);
  connect(removeType_, &QPushButton::clicked, this, &TPrefsDialog::RemoveFileTypes);
  connect(defaultTypes_, &QPushButton::clicked, this, &TPrefsDialog::ResetFileTypes);
  return page;
}

QWidget *TPrefsDialog::MakeSecCopyPage() {
  auto *page = new QWidget;
  auto *col = new QVBoxLayout(page);
  const char *groups[2] = {N_("Security copies during backups"), N_("Security copies during synchronization")};
  // Addresses of the members, so one loop can create both groups and still leave each edit in its
  // own member: first index the group, second prefix or suffix.
  QLineEdit **edits[2][2] = {{&bakPrefix_, &bakSuffix_}, {&syncPrefix_, &syncSuffix_}};
  for (int g = 0; g < 2; ++g) {
    auto *box = new QGroupBox(page);
    texts_.push_back({box, groups[g]});
    auto *form = new QFormLayout(box);
    auto *pl = new QLabel(box), *sl = new QLabel(box);
    texts_.push_back({pl, N_("Default directory prefix:")});
    texts_.push_back({sl, N_("Default filename suffix:")});
    *edits[g][0] = new QLineEdit(box);
    *edits[g][1] = new QLineEdit(box);
    form->addRow(pl, *edits[g][0]);
    form->addRow(sl, *edits[g][1]);
    col->addWidget(box);
  }
  col->addStretch();
  return page;
}

QWidget *TPrefsDialog::MakeLogPage() {
  auto *page = new QWidget;
  auto *col = new QVBoxLayout(page);
  auto *enable = new QGroupBox(page);
  texts_.push_back({enable, N_("Enable logging")});
  auto *el = new QGridLayout(enable);
  auto *modeLabel = new QLabel(enable);
  texts_.push_back({modeLabel, N_("Mode")});
  logMode_ = new QComboBox(enable);
  // Placeholders for the texts of kLogModes, which Retranslate sets by index. Their number must
  // match that table.
  for (int i = 0; i < 4; ++i) logMode_->addItem(QString());
  // Not entered in texts_, as its text depends on the log mode; LogModeChanged sets it, and
  // Retranslate calls that.
  logDetails_ = new QCheckBox(enable);
  logPrint_ = new QCheckBox(enable);
  logVerify_ = new QCheckBox(enable);
  logRestore_ = new QCheckBox(enable);
  logCleanup_ = new QCheckBox(enable);
  texts_.push_back({logPrint_, N_("Print automatically after backup")});
  texts_.push_back({logVerify_, N_("During verification")});
  texts_.push_back({logRestore_, N_("During restore")});
  texts_.push_back({logCleanup_, N_("During cleanup")});
  el->addWidget(modeLabel, 0, 0);
  el->addWidget(logMode_, 0, 1);
  el->addWidget(logDetails_, 1, 0, 1, 3);
  el->addWidget(logPrint_, 2, 0, 1, 3);
  el->addWidget(logVerify_, 3, 0);
  el->addWidget(logRestore_, 3, 1);
  el->addWidget(logCleanup_, 3, 2);
  col->addWidget(enable);
  logFileBox_ = new QGroupBox(page);
  auto *fl = new QVBoxLayout(logFileBox_);
  logDefaultFile_ = new QRadioButton(logFileBox_);
  logTaskFile_ = new QRadioButton(logFileBox_);
  logDelPrev_ = new QCheckBox(logFileBox_);
  texts_.push_back({logDefaultFile_, N_("Default log file")});
  texts_.push_back({logTaskFile_, N_("Task specific log file")});
  texts_.push_back({logDelPrev_, N_("Delete previous log entries")});
  fl->addWidget(logDefaultFile_);
  fl->addWidget(logTaskFile_);
  fl->addWidget(logDelPrev_);
  col->addWidget(logFileBox_);
  auto *form = new QFormLayout;
  auto *sizeLabel = new QLabel(page), *mailLabel = new QLabel(page);
  texts_.push_back({sizeLabel, N_("Maximum file size")});
  texts_.push_back({mailLabel, N_("Prefix for mail attachments")});
  // The unit label is a member and stays out of texts_: it reads kb or KiB, depending on the
  // choice of unit prefixes further down.
  form->addRow(sizeLabel, RangeRow(logSize_, 50, 10000, &logUnit_, 100));
  auto *units = new QGroupBox(page);
  texts_.push_back({units, N_("Unit prefixes for file sizes")});
  auto *ul = new QHBoxLayout(units);
  binary_ = new QRadioButton(units);
  decimal_ = new QRadioButton(units);
  texts_.push_back({binary_, N_("Binary (KiB, MiB)")});
  texts_.push_back({decimal_, N_("Decimal (kB, MB)")});
  ul->addWidget(binary_);
  ul->addWidget(decimal_);
  mailPrefix_ = new QLineEdit(page);
  form->addRow(mailLabel, mailPrefix_);
  col->addLayout(form);
  col->addWidget(units);
  auto *del = new QGroupBox(page);
  texts_.push_back({del, N_("Delete log files older than")});
  auto *dl = new QHBoxLayout(del);
  dl->addWidget(RangeRow(delCount_, 1, 999));
  delUnit_ = new QComboBox(del);
  for (int i = 0; i < 4; ++i) delUnit_->addItem(QString());
  delOnDemand_ = new QRadioButton(del);
  delAuto_ = new QRadioButton(del);
  texts_.push_back({delOnDemand_, N_("On demand")});
  texts_.push_back({delAuto_, N_("Automatically on startup")});
  dl->addWidget(delUnit_);
  dl->addWidget(delOnDemand_);
  dl->addWidget(delAuto_);
  dl->addStretch();
  col->addWidget(del);
  col->addStretch();
  // This signal comes only from the user's own choice. When Load sets the index nothing happens
  // here, and Load calls LogModeChanged with byUser false instead.
  connect(logMode_, &QComboBox::activated, this, [this](int mode) { LogModeChanged(mode, true); });
  connect(logTaskFile_, &QRadioButton::toggled, this, [this] { LogFileChanged(); });
  // One button of the pair is enough, since it reports both being ticked and being unticked.
  connect(decimal_, &QRadioButton::toggled, this, [this](bool on) { logUnit_->setText(on ? _("kb") : _("KiB")); });
  connect(delUnit_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0) delCount_->setToolTip(_("Number of ") + _(kDelUnits[i]));
  });
  return page;
}

QWidget *TPrefsDialog::MakePrinterPage() {
  auto *page = new QWidget;
  auto *col = new QVBoxLayout(page);
  printers_ = new QComboBox(page);
  printers_->addItems(ctx_.Printers);
  col->addWidget(printers_);
  auto *orient = new QGroupBox(page);
  texts_.push_back({orient, N_("Orientation")});
  auto *ol = new QHBoxLayout(orient);
  portrait_ = new QRadioButton(orient);
  landscape_ = new QRadioButton(orient);
  texts_.push_back({portrait_, N_("Portrait")});
  texts_.push_back({landscape_, N_("Landscape")});
  ol->addWidget(portrait_);
  ol->addWidget(landscape_);
  col->addWidget(orient);
  auto *margins = new QGroupBox(page);
  texts_.push_back({margins, N_("Page margins")});
  auto *ml = new QGridLayout(margins);
  const char *names[4] = {N_("Left:"), N_("Top:"), N_("Right:"), N_("Bottom:")};
  for (int i = 0; i < 4; ++i) {
    auto *l = new QLabel(margins), *cm = new QLabel(margins);
    texts_.push_back({l, names[i]});
    texts_.push_back({cm, N_("cm")});
    margins_[i] = new TFloatEdit(margins);
    margins_[i]->SetDecimal(2);
    margins_[i]->setFixedWidth(70);
    // Two margins to a row with three columns each, for label, edit and unit: the bottom margin, i
    // = 3, lands in row 1, columns 3 to 5.
    ml->addWidget(l, i / 2, (i % 2) * 3);
    ml->addWidget(margins_[i], i / 2, (i % 2) * 3 + 1);
    ml->addWidget(cm, i / 2, (i % 2) * 3 + 2);
  }
  col->addWidget(margins);
  auto *fontRow = new QHBoxLayout;
  fontSample_ = new QLabel(page);
  fontBtn_ = new QPushButton(page);
  texts_.push_back({fontBtn_, N_("Select font")});
  fontRow->addWidget(fontSample_, 1);
  fontRow->addWidget(fontBtn_);
  col->addLayout(fontRow);
  col->addStretch();
  connect(fontBtn_, &QPushButton::clicked, this, [this] {
    bool ok = false;
    QFont f(fontName_, fontSize_);
    // The style is a set of bits: 1 bold, 2 italic, 4 underlined, 8 struck out. Bold and italic
    // together make 3.
    f.setBold(fontStyle_ & 1);
    f.setItalic(fontStyle_ & 2);
    const QFont chosen = QFontDialog::getFont(&ok, f, this);
    if (!ok) return;
    fontName_ = chosen.family();
    // A font measured in pixels reports a point size of -1; the former size is kept then.
    fontSize_ = chosen.pointSize() > 0 ? chosen.pointSize() : fontSize_;
    fontStyle_ = uint8_t((chosen.bold() ? 1 : 0) | (chosen.italic() ? 2 : 0) | (chosen.underline() ? 4 : 0) |
                         (chosen.strikeOut() ? 8 : 0));
    ShowFont();
  });
  return page;
}

QWidget *TPrefsDialog::MakeDirPage() {
  auto *page = new QWidget;
  auto *grid = new QGridLayout(page);
  for (int i = 0; i < 4; ++i) {
    TDirRow &r = dirs_[i];
    auto *box = new QGroupBox(page);
    texts_.push_back({box, kDirLabels[i]});
    auto *bl = new QGridLayout(box);
    r.def = new QRadioButton(box);
    r.sel = new QRadioButton(box);
    texts_.push_back({r.def, N_("Default")});
    texts_.push_back({r.sel, N_("Selected")});
    // The group pairs "Default" with "Selected" for this folder. Ticking one therefore unticks the
    // other, and FolderChoice hears about the one that was ticked.
    auto *group = new QButtonGroup(box);
    group->addButton(r.def);
    group->addButton(r.sel);
    r.edit = new QLineEdit(box);
    r.browse = new QPushButton(box);
    r.browse->setText(QStringLiteral("..."));
    r.note = new QLabel(box);
    texts_.push_back({r.note, N_("The path was specified in the command line and cannot be changed")});
    r.note->hide();
    bl->addWidget(r.def, 0, 0);
    bl->addWidget(r.sel, 0, 1);
    bl->addWidget(r.edit, 1, 0, 1, 3);
    bl->addWidget(r.browse, 1, 3);
    bl->addWidget(r.note, 2, 0, 1, 4);
    bl->setColumnStretch(2, 1);
    grid->addWidget(box, i, 0);
    // The state change, not the click: a screen reader ticks a choice without clicking it. The
    // dialog's own showing of a folder (SetFolderRow) asks for nothing.
    connect(r.def, &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) FolderChoice(i, false, true);
    });
    connect(r.sel, &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) FolderChoice(i, true, true);
    });
    connect(r.browse, &QPushButton::clicked, this, [this, i] { BrowseFolder(i); });
  }
  auto *note = new QLabel(page);
  note->setWordWrap(true);
  // Retranslate knows this entry by its pointer and fills in the file's path, so the constant
  // itself must be entered and not a copy of its text.
  texts_.push_back({note, kSettingsFolderNote});
  grid->addWidget(note, 4, 0);
  grid->setRowStretch(5, 1);
  return page;
}

QWidget *TPrefsDialog::MakeOtherPage() {
  auto *page = new QWidget;
  auto *col = new QVBoxLayout(page);
  auto *form = new QFormLayout;
  auto *pwdLabel = new QLabel(page), *waitLabel = new QLabel(page), *driveLabel = new QLabel(page);
  texts_.push_back({pwdLabel, N_("Minimum password length for encryption")});
  texts_.push_back({waitLabel, N_("Maximum retry time to repeat failed file operations")});
  texts_.push_back({driveLabel, N_("Volume identifier")});
  form->addRow(pwdLabel, RangeRow(minPwd_, 5, 64));
  QLabel *secs = nullptr;
  form->addRow(waitLabel, RangeRow(maxWait_, 1, 60, &secs));
  texts_.push_back({secs, N_("s")});
  col->addLayout(form);
  auto *ui = new QGroupBox(page);
  texts_.push_back({ui, N_("User interface")});
  auto *ul = new QVBoxLayout(ui);
  useWizard_ = new QCheckBox(ui);
  texts_.push_back({useWizard_, N_("Use wizard for new tasks")});
  ul->addWidget(useWizard_);
  col->addWidget(ui);
  auto *logs = new QGroupBox(page);
  texts_.push_back({logs, N_("Other logs")});
  auto *ll = new QHBoxLayout(logs);
  vssLog_ = new QCheckBox(logs);
  smtpLog_ = new QCheckBox(logs);
  texts_.push_back({vssLog_, N_("Create snapshot log")});
  texts_.push_back({smtpLog_, N_("Create SMTP log")});
  ll->addWidget(vssLog_);
  ll->addWidget(smtpLog_);
  col->addWidget(logs);
  contextMenu_ = new QCheckBox(page);
  texts_.push_back({contextMenu_, N_("Insert entry in folder context menu")});
  col->addWidget(contextMenu_);
  auto *taskLabel = new QLabel(page);
  texts_.push_back({taskLabel, N_("Default backup task")});
  col->addWidget(taskLabel);
  auto *taskRow = new QHBoxLayout;
  defaultTask_ = new QLineEdit(page);
  selectTask_ = new QPushButton(page);
  selectTask_->setText(QStringLiteral("..."));
  // A null text marks the one button that keeps its caption of three dots; Retranslate gives it a
  // tooltip instead.
  texts_.push_back({selectTask_, nullptr});
  taskRow->addWidget(defaultTask_, 1);
  taskRow->addWidget(selectTask_);
  col->addLayout(taskRow);
  auto *driveRow = new QFormLayout;
  driveId_ = new QLineEdit(page);
  driveRow->addRow(driveLabel, driveId_);
  auto *driveNote = new QLabel(page);
  texts_.push_back({driveNote, N_("Use ? as placeholder for the volume name")});
  col->addLayout(driveRow);
  col->addWidget(driveNote);
  col->addStretch();
  connect(selectTask_, &QPushButton::clicked, this, [this] {
    QString file = defaultTask_->text();
    if (SelectTask(file)) defaultTask_->setText(file);
  });
  connect(contextMenu_, &QCheckBox::toggled, this, &TPrefsDialog::ContextMenuClicked);
  return page;
}

void TPrefsDialog::Retranslate() {
  setWindowTitle(_("Program preferences"));
  for (int i = 0; i < ppCount; ++i) lbSettings_->item(i)->setText(_(kPageEntries[i]));
  // Each widget gets its text by its type. Labels, group boxes and buttons are covered; a widget
  // of another type entered in texts_ would silently stay without text.
  for (const auto &[w, id] : texts_) {
    if (!id) {
      w->setToolTip(_("Select default backup task"));
      continue;
    }
    // The note names the file where it is on this system.
    if (id == kSettingsFolderNote) qobject_cast<QLabel *>(w)->setText(SafeFormat(_(id), {UserRegistryFile()}));
    else if (auto *l = qobject_cast<QLabel *>(w)) l->setText(_(id));
    else if (auto *g = qobject_cast<QGroupBox *>(w)) g->setTitle(_(id));
    else if (auto *b = qobject_cast<QAbstractButton *>(w)) b->setText(_(id));
  }
  for (int i = 0; i < 4; ++i) logMode_->setItemText(i, _(kLogModes[i]));
  for (int i = 0; i < 4; ++i) delUnit_->setItemText(i, _(kDelUnits[i]));
  logFileBox_->setTitle(QString());
  sample_->setText(QStringLiteral("==> ") + _("Comment line"));
  version_->setText(ProgramVersionText(4));
  // No row is current while the constructor runs, so the title stays empty until the first page is
  // shown.
  if (lbSettings_->currentRow() >= 0) paTitle_->setText(_(kPageCaptions[lbSettings_->currentRow()]));
  // Refreshes the text of the details box, which depends on the mode. With byUser false its tick
  // is left alone; a mere change of language must not clear it.
  LogModeChanged(logMode_->currentIndex(), false);
}

// ---- behaviour -----------------------------------------------------------------------------

int TPrefsDialog::CurrentPage() const { return pcSettings_->currentIndex(); }

void TPrefsDialog::ShowPage(int index) {
  // The list reports row -1 when it has no current entry; that and anything past the last page is
  // ignored.
  if (index < 0 || index >= ppCount) return;
  if (index == ppPrinter && ctx_.Printers.isEmpty()) {
    Prompts->Info(_("No printers available on this system!"));
    // Goes back to the page shown before. Right after Load there is none, as oldPageIndex_ is -1,
    // and the view page is taken instead.
    const int back = oldPageIndex_ >= 0 && oldPageIndex_ != ppPrinter ? oldPageIndex_ : ppView;
    // Without the blocker, moving the list back would call this method again from within itself.
    QSignalBlocker block(lbSettings_);
    lbSettings_->setCurrentRow(back);
    index = back;
  }
  pcSettings_->setCurrentIndex(index);
  paTitle_->setText(_(kPageCaptions[index]));
  // Remove and Change act on the selected and the current entry, so the first one is offered when
  // nothing is selected yet.
  if (index == ppCopy && fileTypes_->count() > 0 && fileTypes_->selectedItems().isEmpty())
    fileTypes_->setCurrentRow(0);
  // Set last, since the printer branch above still needs the page that was showing before.
  oldPageIndex_ = index;
}

void TPrefsDialog::LogModeChanged(int mode, bool byUser) {
  const bool detail = mode == 1 || mode == 2;
  // One tick box serves two options: warnings and detailed errors for Short, skipped files for
  // Long. Off and Verbose have no such option and hide it.
  logDetails_->setText(mode == 1 ? _("Show warnings and detailed error messages") : _("Show skipped files in log"));
  logDetails_->setVisible(detail);
  // Loaded, printing shows disabled for Off; chosen by the user, it goes away with Off.
  if (byUser) logDetails_->setChecked(false);
  logPrint_->setVisible(!byUser || mode != 0);
  logDelPrev_->setVisible(!byUser || mode != 0);
  logPrint_->setEnabled(mode != 0);
  // The box holds the choice of log file together with the option to delete earlier entries, so
  // Off hides all of it at once.
  logFileBox_->setVisible(mode != 0);
}

void TPrefsDialog::LogFileChanged() {
  // Deleting previous entries is offered for a task's own log only. Going back to the default log
  // file clears the tick too, so it does not come back with the next change.
  logDelPrev_->setEnabled(logTaskFile_->isChecked());
  if (!logTaskFile_->isChecked()) logDelPrev_->setChecked(false);
}

void TPrefsDialog::ShowColors() {
  QPalette p = sample_->palette();
  p.setColor(QPalette::Window, BgrColor(comBg_));
  p.setColor(QPalette::WindowText, BgrColor(comFg_));
  sample_->setPalette(p);
}

void TPrefsDialog::ShowFont() {
  fontSample_->setText(fontName_ + QStringLiteral(" - ") + QString::number(fontSize_) + QStringLiteral("pt"));
  QFont f(fontName_);
  f.setPointSize(fontSize_);
  f.setBold(fontStyle_ & 1);
  f.setItalic(fontStyle_ & 2);
  fontSample_->setFont(f);
}

// As many dots as the password has characters; an empty password gives an empty field.
void TPrefsDialog::ShowProxyPassword() { proxyPwdShown_->setText(QString(proxyPwd_.size(), kPasswordDot)); }

void TPrefsDialog::SetFileTypes(const QString &commaText) {
  fileTypes_->clear();
  // Empty parts are skipped, so an empty setting gives an empty list and "zip,,gz" gives two
  // entries. Store joins the entries with commas again.
  for (const QString &t : commaText.split(u',', Qt::SkipEmptyParts)) fileTypes_->addItem(t.trimmed());
}

void TPrefsDialog::AddFileType() {
  QString text;
  if (!InputText(_("Add file type"), _("File types not to be compressed"), text)) return;
  const QString type = NormalizedFileType(text);
  fileTypes_->addItem(type);
  fileTypes_->clearSelection();
  // The list takes extended selection: the old selection is cleared first so that only the new
  // entry ends up selected.
  fileTypes_->setCurrentRow(fileTypes_->count() - 1);
}

void TPrefsDialog::ChangeFileType() {
  QListWidgetItem *item = fileTypes_->currentItem();
  // Nothing is current in an empty list, and there is nothing to change then.
  if (!item) return;
  QString text = item->text();
  if (InputText(_("Edit file type"), _("File types not to be compressed"), text)) item->setText(text);
}

void TPrefsDialog::RemoveFileTypes() {
  const QList<QListWidgetItem *> selected = fileTypes_->selectedItems();
  if (selected.isEmpty()) return;
  const QString head = _("File types not to be compressed") + QStringLiteral("\r\n");
  if (selected.size() == 1) {
    const int row = fileTypes_->row(selected.first());
    if (!Prompts->Confirm(head + _("Remove file type \"%s\" from list?").replace(QStringLiteral("%s"), selected.first()->text()),
                          mbNo))
      return;
    // takeItem only takes the entry out of the list; it then belongs to the caller and has to be
    // deleted.
    delete fileTypes_->takeItem(row);
    // Keeps the place in the list, so that several entries can be removed one after another. With
    // the last of five removed, row 4 is gone and row 3 becomes current.
    if (fileTypes_->count() > 0) fileTypes_->setCurrentRow(std::min(row, fileTypes_->count() - 1));
  } else {
    if (!Prompts->Confirm(head + _("Remove all selected file types from list?"), mbNo)) return;
    // The row is looked up anew for each entry, because each removal moves the entries behind it
    // up by one.
    for (QListWidgetItem *item : selected) delete fileTypes_->takeItem(fileTypes_->row(item));
    if (fileTypes_->count() > 0) fileTypes_->setCurrentRow(0);
  }
}

void TPrefsDialog::ResetFileTypes() {
  if (Prompts->Confirm(_("File types not to be compressed") + QStringLiteral("\r\n") + _("Reset to default values?"), mbNo))
    SetFileTypes(kDefaultNoCompress);
}

void TPrefsDialog::ContextMenuClicked() {
  // Removing the tick asks nothing, and neither does setting it while the default task is an
  // existing file. The first test also ends the second call that the setChecked(false) below sets
  // off.
  if (!contextMenu_->isChecked() || PathIsFile(defaultTask_->text())) return;
  // The verb backs up with the default task: there must be one.
  QString file = defaultTask_->text();
  // Cancelling, or naming something that is no file, takes the tick back, so the box is not left
  // ticked by the user without a task to run.
  if (SelectTask(file) && PathIsFile(file))
    defaultTask_->setText(file);
  else
    contextMenu_->setChecked(false);
}

void TPrefsDialog::SetFolderRow(int i, const QString &dir, bool fixed) {
  TDirRow &r = dirs_[i];
  r.fixed = fixed;
  // A folder remembered from an earlier choice must not survive a new loading.
  r.kept.clear();
  r.note->setVisible(fixed);
  r.def->setVisible(!fixed);
  r.sel->setVisible(!fixed);
  r.browse->setVisible(!fixed);
  // Both are blocked because either may be the one ticked below. Otherwise "Selected" would reach
  // FolderChoice while the edit is still read-only, and the folder browser would open during
  // loading.
  const QSignalBlocker quietDef(r.def), quietSel(r.sel);
  // A folder given on the command line is only shown. Neither button is ticked here, so Store must
  // not read the choice of such a row; its tests of UseTaskDir and the like see to that.
  if (fixed) {
    r.edit->setReadOnly(true);
    r.edit->setText(dir);
    return;
  }
  if (dir.isEmpty()) {
    r.def->setChecked(true);
    r.edit->setReadOnly(true);
    // Needs defaultDir, which Load therefore sets for all four rows before it calls this.
    r.edit->setText(r.defaultDir);
  } else {
    r.sel->setChecked(true);
    r.edit->setReadOnly(false);
    r.edit->setText(dir);
  }
}

void TPrefsDialog::FolderChoice(int i, bool selected, bool byUser) {
  TDirRow &r = dirs_[i];
  // Read-only is the row's mark for "Default". When a writable edit goes back to it, its text is
  // kept first, as the default folder replaces it on screen; a later "Selected" brings the text
  // back without a browser.
  if (!selected) {
    if (!r.edit->isReadOnly()) r.kept = r.edit->text();
    r.edit->setReadOnly(true);
    r.edit->setText(r.defaultDir);
    return;
  }
  // The edit is writable already, so "Selected" is in force and its text must not be overwritten.
  if (!r.edit->isReadOnly()) return;
  if (!r.kept.isEmpty()) {
    r.edit->setReadOnly(false);
    r.edit->setText(r.kept);
    return;
  }
  if (!byUser) return;
  // No folder is kept at this point, so anything found in kept afterwards was chosen in the
  // browser just now. Ticking "Default" runs this method again for the other branch, which finds a
  // read-only edit and keeps nothing.
  BrowseFolder(i);
  if (r.kept.isEmpty()) r.def->setChecked(true);  // Cancel in the browser keeps "Default"
}

void TPrefsDialog::BrowseFolder(int i) {
  TDirRow &r = dirs_[i];
  const QString settingsDir = FolderOf(ctx_.IniName);
  // Where the browser starts when no folder was chosen yet, by row; homes is the second table,
  // handed both to GetExistingDir and to the browser itself.
  const QString starts[4] = {ctx_.CurrentTaskDir, settingsDir, ctx_.DocumentsDir, ctx_.CurrentTaskDir};
  const QString homes[4] = {ctx_.DocumentsDir, settingsDir, settingsDir, ctx_.DefaultTempDir};
  QString start;
  // The order matters: a kept folder comes first, then the row's start folder while "Default"
  // shows, and last the text standing in the edit.
  if (!r.kept.isEmpty())
    start = r.kept;
  else if (r.edit->isReadOnly())
    start = starts[i];
  else
    start = r.edit->text();
  start = GetExistingDir(start, homes[i]);
  QString dir;
  if (!Browse(_(kDirTitles[i]), start, homes[i], dir) || dir.isEmpty()) return;
  // Must be set before the tick: setChecked runs FolderChoice at once, and only a kept folder
  // stops that from opening a second browser. The two lines after the tick are still needed for a
  // row that was on "Selected" already, where no signal comes.
  r.kept = dir;
  r.sel->setChecked(true);
  r.edit->setReadOnly(false);
  r.edit->setText(dir);
}

// ---- loading and storing -------------------------------------------------------------------

void TPrefsDialog::Load(int index, const TArcavelSettings &s) {
  // A copy of the settings as they came in. Its context menu value is replaced further down by
  // what is really registered, and Store compares the tick with that.
  loaded_ = s;
  // View
  toolTips_->setChecked(s.ViewSettings.ShowToolTips);
  (s.ViewSettings.SizeProgress ? fromSize_ : fromCount_)->setChecked(true);
  statusOnTop_->setChecked(s.ViewSettings.StatusOnTop);
  playSound_->setChecked(s.ViewSettings.PlaySound);
  notifications_->setChecked(s.ViewSettings.ShowNotifications);
  autoWait_->SetValue(s.ViewSettings.AutoWaitTime);
  comBg_ = s.ViewSettings.ComBgCol;
  comFg_ = s.ViewSettings.ComFgCol;
  ShowColors();
  darkMode_->setChecked(s.ViewSettings.DarkMode);
  ((s.ViewSettings.ViewStyle & 15) == 1 ? iconPlain_ : iconDefault_)->setChecked(true);
  // The lowest four bits of the style hold the icon set, and 1 means plain. With bit 16 set the
  // choice is locked, and Store then leaves the style alone.
  icons_->setEnabled((s.ViewSettings.ViewStyle & 16) == 0);
  // Start
  const TArcavelStartSettings &st = s.StartSettings;
  noSplash_->setChecked(st.NoSplashScreen);
  failNote_->setChecked(st.FailNotification);
  scanOnStart_->setChecked(st.ScanOnStart);
  startDelay_->SetValue(st.StartupDelay);
  checkUpdates_->setChecked(st.CheckUpdates);
  updateServer_->setText(st.UpdateServer);
  if (!forceUpdate_->isHidden()) forceUpdate_->setChecked(st.ForceUpdate);
  useProxy_->setChecked(st.ProxySettings.UseProxy);
  server_->setText(st.ProxySettings.Server);
  port_->SetValue(st.ProxySettings.Port);
  user_->setText(st.ProxySettings.Username);
  proxyPwd_ = st.ProxySettings.Password;
  ShowProxyPassword();
  eventLog_->setVisible(ctx_.EventLogging);
  // Shutdown
  lockComputer_->setChecked(s.ShutdownSettings.LockComputer);
  // Set here as well, since the tick above sends no signal when it does not change. A stored
  // hybrid sleep together with locking shows as power off, the same rule the lock box applies.
  hybrid_->setEnabled(!s.ShutdownSettings.LockComputer);
  switch (s.ShutdownSettings.DownMode) {
    case dmRestart: restart_->setChecked(true); break;
    case dmHybrid: (s.ShutdownSettings.LockComputer ? powerOff_ : hybrid_)->setChecked(true); break;
    default: powerOff_->setChecked(true); break;
  }
  shutdownDelay_->SetValue(s.ShutdownSettings.ShutdownDelay);
  // Copy
  SetFileTypes(s.CopySettings.NoCompress);
  // Whole KiB only: 100000 bytes show as 97, and OK stores 97 * 1024 = 99328.
  bufSize_->SetValue(s.CopySettings.BufferSize / 1024);
  ftpBufSize_->SetValue(s.CopySettings.FTPBufferSize / 1024);
  // A mode without a button ticks none; Store then meets the id -1 and writes 0.
  if (QAbstractButton *b = compMode_->button(s.CopySettings.CompMode)) b->setChecked(true);
  // Security copies
  bakPrefix_->setText(s.SecCopySettings.BakPrefix);
  bakSuffix_->setText(s.SecCopySettings.BakSuffix);
  syncPrefix_->setText(s.SecCopySettings.SyncPrefix);
  syncSuffix_->setText(s.SecCopySettings.SyncSuffix);
  // Log
  const int32_t lm = s.LogSettings.LogMode;
  const int mode = lm & lmLevelMask;
  logMode_->setCurrentIndex(mode);
  // Comes before the ticks are set, because it decides which boxes are shown and enabled for this
  // mode. byUser is false, so the stored options are not treated as a new choice.
  LogModeChanged(mode, false);
  logDetails_->setChecked((lm & lmDetails) != 0);
  logPrint_->setChecked((lm & lmPrint) != 0);
  logVerify_->setChecked((lm & lmVerify) != 0);
  logRestore_->setChecked((lm & lmRestore) != 0);
  logCleanup_->setChecked((lm & lmCleanup) != 0);
  (lm & lmTaskLog ? logTaskFile_ : logDefaultFile_)->setChecked(true);
  logDelPrev_->setChecked((lm & lmDeletePrevious) != 0);
  // The task log button sends no signal when it already had its state, so the rule is applied
  // directly. It also drops a stored delete flag that has no task log with it.
  LogFileChanged();
  logSize_->SetValue(s.LogSettings.LogSize);
  (s.LogSettings.DecimalSizes ? decimal_ : binary_)->setChecked(true);
  logUnit_->setText(s.LogSettings.DecimalSizes ? _("kb") : _("KiB"));
  mailPrefix_->setText(s.LogSettings.MailLogPrefix);
  delCount_->SetValue(s.LogSettings.LogDelSettings.Count);
  // Stored units run from 1 to 4, the list from 0 to 3: a 2 selects weeks. A value outside is
  // brought to the nearest end, so 0 shows as days and is saved as 1.
  delUnit_->setCurrentIndex(std::clamp(s.LogSettings.LogDelSettings.Mode - 1, 0, 3));
  (s.LogSettings.LogDelSettings.Auto == 2 ? delAuto_ : delOnDemand_)->setChecked(true);
  // Printer
  const TPrinterSettings &p = s.PrinterSettings;
  // A stored printer that is not in the list gives index -1, which becomes the first printer.
  if (!ctx_.Printers.isEmpty()) printers_->setCurrentIndex(int(std::max<qsizetype>(0, ctx_.Printers.indexOf(p.PrtName))));
  // Margins are stored in hundredths of a centimetre: 254 shows as 2.54.
  margins_[0]->SetValue(p.Margins.Left / 100.0);
  margins_[1]->SetValue(p.Margins.Top / 100.0);
  margins_[2]->SetValue(p.Margins.Right / 100.0);
  margins_[3]->SetValue(p.Margins.Bottom / 100.0);
  fontName_ = p.FontName;
  fontSize_ = p.FontSize;
  fontStyle_ = p.FontStyle;
  ShowFont();
  (p.Orientation == poPortrait ? portrait_ : landscape_)->setChecked(true);
  // Other
  minPwd_->SetValue(s.OtherSettings.MinPwdLength);
  maxWait_->SetValue(s.OtherSettings.MaxWaitTime);
  useWizard_->setChecked(s.OtherSettings.UseWizard);
  vssLog_->setChecked(s.OtherSettings.VssLog);
  smtpLog_->setChecked(s.OtherSettings.SMTPLog);
  defaultTask_->setText(s.OtherSettings.DefaultTask);
  driveId_->setText(s.OtherSettings.DefDriveId);
  // Taken from what is registered and not from the stored setting. The entry counts only together
  // with an existing default task, because that is the task it starts.
  loaded_.OtherSettings.ContextMenu = UserFolderVerbExists() && PathIsFile(s.OtherSettings.DefaultTask);
  // An entry registered for the whole machine is not the user's to change here: the box is
  // disabled and shown without a tick.
  contextMenu_->setEnabled(!MachineFolderVerbExists());
  {
    // The stored state asks for no default task.
    const QSignalBlocker quiet(contextMenu_);
    contextMenu_->setChecked(contextMenu_->isEnabled() && loaded_.OtherSettings.ContextMenu);
  }
  // Folders
  const TArcavelDirectories &d = s.Directories;
  const QString settingsDir = FolderOf(ctx_.IniName);
  // The defaults go in first; SetFolderRow shows them for each row that has no folder of its own.
  dirs_[0].defaultDir = ctx_.DefaultTaskDir;
  dirs_[1].defaultDir = settingsDir;
  dirs_[2].defaultDir = settingsDir;
  dirs_[3].defaultDir = ctx_.DefaultTempDir;
  // A folder from the command line is not in the settings as a choice, so the row shows the task
  // folder in use.
  SetFolderRow(0, d.UseTaskDir ? d.TaskDir : ctx_.CurrentTaskDir, !d.UseTaskDir);
  SetFolderRow(1, d.LogDir, !d.UseLogDir);
  SetFolderRow(3, d.TempDir, !d.UseTempDir);
  if (d.IniLoc == ilCommand) {
    SetFolderRow(2, WithoutSlash(settingsDir), true);
    oldIniText_.clear();
  } else {
    QString chosen = d.IniLoc == ilRegistry ? ReadIniPath() : QString();
    // A chosen folder that no longer exists is treated as none, and the row shows "Default".
    if (!chosen.isEmpty() && !PathIsFolder(chosen)) chosen.clear();
    SetFolderRow(2, chosen, false);
    oldIniText_ = chosen;
  }
  // Stays empty unless Store changes the folder, so after Cancel the caller sees that there is
  // nothing to move.
  newIniName_.clear();

  oldPageIndex_ = -1;
  const int page = std::clamp(index, 0, int(ppCount) - 1);
  // The list sends no signal when the row is already current, so the page is shown directly then;
  // otherwise the change of row does it.
  if (lbSettings_->currentRow() == page)
    ShowPage(page);
  else
    lbSettings_->setCurrentRow(page);
}

void TPrefsDialog::Store(TArcavelSettings &s) {
  // Copy
  QStringList types;
  // The reverse of SetFileTypes: the entries are joined with commas in the order they have in the
  // list.
  for (int i = 0; i < fileTypes_->count(); ++i) types << fileTypes_->item(i)->text();
  s.CopySettings.NoCompress = types.join(u',');
  s.CopySettings.BufferSize = int32_t(bufSize_->Value() * 1024);
  s.CopySettings.FTPBufferSize = int32_t(ftpBufSize_->Value() * 1024);
  s.CopySettings.CompMode = std::max(0, compMode_->checkedId());
  // Security copies: an emptied name takes its default back.
  auto orDefault = [](const QLineEdit *e, const QString &def) { return e->text().isEmpty() ? def : e->text(); };
  s.SecCopySettings.BakPrefix = orDefault(bakPrefix_, kDefaultBakPrefix);
  s.SecCopySettings.SyncPrefix = orDefault(syncPrefix_, kDefaultSyncPrefix);
  s.SecCopySettings.BakSuffix = orDefault(bakSuffix_, kDefaultBakSuffix);
  s.SecCopySettings.SyncSuffix = orDefault(syncSuffix_, kDefaultSyncSuffix);
  // View
  TArcavelViewSettings &v = s.ViewSettings;
  // Cleared first, so that only changes made in this run are reported to the caller. The
  // comparison on the next line needs the old value and must stay before the assignment.
  v.WindowActions = {};
  if (toolTips_->isChecked() != v.ShowToolTips) v.WindowActions.Include(waToolTips);
  v.ShowToolTips = toolTips_->isChecked();
  v.SizeProgress = fromSize_->isChecked();
  v.StatusOnTop = statusOnTop_->isChecked();
  v.PlaySound = playSound_->isChecked();
  v.ShowNotifications = notifications_->isChecked();
  v.AutoWaitTime = int32_t(autoWait_->Value());
  v.ComBgCol = comBg_;
  v.ComFgCol = comFg_;
  v.DarkMode = darkMode_->isChecked();
  // Replaces the lowest four bits and keeps the others: 33 becomes 32 when the default icons are
  // chosen. A locked choice leaves the whole value untouched.
  if (icons_->isEnabled()) v.ViewStyle = (v.ViewStyle & ~15) | (iconPlain_->isChecked() ? 1 : 0);
  // Start
  TArcavelStartSettings &st = s.StartSettings;
  TProxyParams &px = st.ProxySettings;
  // Compares the controls with the old values, so it has to run before the assignments below;
  // after them nothing would differ.
  st.UpdateChg = useProxy_->isChecked() != px.UseProxy || checkUpdates_->isChecked() != st.CheckUpdates ||
                 server_->text() != px.Server || port_->Value() != px.Port || user_->text() != px.Username ||
                 proxyPwd_ != px.Password;
  st.NoSplashScreen = noSplash_->isChecked();
  st.FailNotification = failNote_->isChecked();
  st.ScanOnStart = scanOnStart_->isChecked();
  st.StartupDelay = int32_t(startDelay_->Value());
  st.CheckUpdates = checkUpdates_->isChecked();
  st.UpdateServer = updateServer_->text().trimmed();
  px.UseProxy = useProxy_->isChecked();
  px.Server = server_->text();
  px.Port = int32_t(port_->Value());
  px.Username = user_->text();
  px.Password = proxyPwd_;
  // Shutdown
  s.ShutdownSettings.DownMode = restart_->isChecked() ? dmRestart : hybrid_->isChecked() ? dmHybrid : dmShutdown;
  s.ShutdownSettings.LockComputer = lockComputer_->isChecked();
  s.ShutdownSettings.ShutdownDelay = int32_t(shutdownDelay_->Value());
  // Printer: a name the system does not know any more is dropped.
  TPrinterSettings &p = s.PrinterSettings;
  p.PrtName = ctx_.Printers.contains(printers_->currentText()) ? printers_->currentText() : QString();
  // Rounded and not cut: 0.29 * 100 comes out just below 29 in floating point and would lose a
  // hundredth each time the dialog is confirmed. The stored margin is handed over as the value to
  // fall back on.
  p.Margins.Left = int32_t(std::lround(margins_[0]->ValueOr(p.Margins.Left / 100.0) * 100));
  p.Margins.Top = int32_t(std::lround(margins_[1]->ValueOr(p.Margins.Top / 100.0) * 100));
  p.Margins.Right = int32_t(std::lround(margins_[2]->ValueOr(p.Margins.Right / 100.0) * 100));
  p.Margins.Bottom = int32_t(std::lround(margins_[3]->ValueOr(p.Margins.Bottom / 100.0) * 100));
  p.FontName = fontName_;
  p.FontSize = fontSize_;
  p.FontStyle = fontStyle_;
  p.Orientation = portrait_->isChecked() ? poPortrait : poLandscape;
  // Log
  const int mode = logMode_->currentIndex();
  // The level is the start, and each option adds its flag at most once. Adding the same flag twice
  // would carry over into another bit.
  int32_t lm = mode;
  if (logRestore_->isChecked()) lm += lmRestore;
  if (logCleanup_->isChecked()) lm += lmCleanup;
  if (logVerify_->isChecked()) lm += lmVerify;
  // The two file flags are left out with Off, although the hidden buttons may still be ticked.
  if (logTaskFile_->isChecked() && mode != 0) {
    lm += lmTaskLog;
    if (logDelPrev_->isChecked()) lm += lmDeletePrevious;
  }
  if (logPrint_->isEnabled() && logPrint_->isChecked()) lm += lmPrint;
  // isHidden and not isVisible: the dialog is closed by now and the log page may never have been
  // shown, so isVisible would be false in any case. A tick left over from loading does not count
  // for modes that hide the box.
  if (!logDetails_->isHidden() && logDetails_->isChecked()) lm += lmDetails;
  s.LogSettings.LogMode = lm;
  s.LogSettings.LogSize = int32_t(logSize_->Value());
  s.LogSettings.DecimalSizes = decimal_->isChecked();
  s.LogSettings.MailLogPrefix = mailPrefix_->text();
  s.LogSettings.LogDelSettings.Count = int32_t(delCount_->Value());
  s.LogSettings.LogDelSettings.Mode = delUnit_->currentIndex() + 1;
  s.LogSettings.LogDelSettings.Auto = delAuto_->isChecked() ? 2 : 1;
  // Other
  TArcavelOtherSettings &o = s.OtherSettings;
  o.MinPwdLength = int32_t(minPwd_->Value());
  o.MaxWaitTime = int32_t(maxWait_->Value());
  o.UseWizard = useWizard_->isChecked();
  o.VssLog = vssLog_->isChecked();
  o.SMTPLog = smtpLog_->isChecked();
  o.DefaultTask = defaultTask_->text();
  o.DefDriveId = StoredDriveId(driveId_->text());
  if (contextMenu_->isEnabled() && contextMenu_->isChecked() != loaded_.OtherSettings.ContextMenu)
    RegisterContextMenu(loaded_.OtherSettings.ContextMenu, ctx_.ProgramPath);
  o.ContextMenu = contextMenu_->isChecked();
  // Folders
  TArcavelDirectories &d = s.Directories;
  // Empty text stands for "Default". The default folder shown in the edit is not written, so the
  // setting keeps following the default.
  auto folder = [this](int i) { return dirs_[i].sel->isChecked() ? dirs_[i].edit->text() : QString(); };
  // A folder fixed by the command line stays out of the settings: it holds for this run, and the
  // row's buttons say nothing about it.
  if (d.UseTaskDir) d.TaskDir = folder(0);
  if (d.UseLogDir) d.LogDir = folder(1);
  if (d.UseTempDir) d.TempDir = folder(3);
  if (d.IniLoc != ilCommand) {
    const QString ini = folder(2);
    // "Selected" with an empty edit counts as "Default" here too.
    d.IniLoc = ini.isEmpty() ? ilNormal : ilRegistry;
    if (ini.compare(oldIniText_, Qt::CaseInsensitive) != 0) newIniName_ = SetIniPath(ini, ctx_.DefaultSettingsDir);
  }
}

bool TPrefsDialog::Execute(int index, TArcavelSettings &settings) {
  Load(index, settings);
  // Anything but OK leaves the caller's settings untouched, since the controls are read only
  // afterwards.
  if (TDialogBase::Execute() != mrOk) return false;
  Store(settings);
  return true;
}

bool ShowPrefsDialog(int index, TArcavelSettings &settings, const TPrefsContext &context, QString *newIniName) {
  TPrefsDialog dialog(context, QApplication::activeWindow());
  const bool ok = dialog.Execute(index, settings);
  // Filled in on Cancel as well, with empty text, so the caller never keeps an old name.
  if (newIniName) *newIniName = dialog.NewIniName();
  return ok;
}

// ---- applying ------------------------------------------------------------------------------

bool EditSettings(int index, TPreferences &prefs, const TEditSettingsHooks &hooks) {
  // Noted before the dialog runs: on OK it writes straight into prefs.Settings, and a new settings
  // folder is registered at that moment too. The old values are needed to find out what changed
  // and to go back.
  const QString oldIni = prefs.IniName;
  const int32_t oldStyle = prefs.Settings.ViewSettings.ViewStyle;
  const TIniLoc oldIniLoc = prefs.Settings.Directories.IniLoc;
  const QString oldIniPath = ReadIniPath();
  QString newIni;
  // A hook shown instead of the dialog has to do the same: change the settings in place, give the
  // new settings file's name, and return false for Cancel.
  const bool ok = hooks.ShowDialog ? hooks.ShowDialog(index, prefs.Settings, newIni)
                                   : ShowPrefsDialog(index, prefs.Settings, PrefsContextOf(prefs), &newIni);
  const QString cfg = prefs.Env.ConfigFileName;
  auto writeStyle = [&](bool always) {
    if (cfg.isEmpty()) return;
    try {
      TMemIniFile config(cfg);
      // With always false an existing value wins, and only a missing one is written. With always
      // true the value is written in any case, and the key ImageStyle is removed along with it.
      if (!always && config.ValueExists(QStringLiteral("Config"), QStringLiteral("IconStyle"))) return;
      if (always) config.DeleteKey(QStringLiteral("Config"), QStringLiteral("ImageStyle"));
      config.WriteInteger(QStringLiteral("Config"), QStringLiteral("IconStyle"), prefs.Settings.ViewSettings.ViewStyle & 15);
      config.UpdateFile();
    } catch (const EIniError &e) {
      if (hooks.Prompts) hooks.Prompts->Error(e.Message());
    }
  };
  if (!ok) {
    // The start-up question about the icon style is not asked again.
    writeStyle(false);
    return false;
  }
  // Only a change of folder moves files. An empty name says the dialog left the settings folder
  // alone.
  if (!newIni.isEmpty() && FolderOf(newIni) != FolderOf(oldIni)) {
    const QString newCfg = cfg.isEmpty() ? QString() : QFileInfo(newIni).path() + u'/' + BaseNameOfPath(newIni) + QStringLiteral(".cfg");
    QStringList errors;
    // Settings files someone left in the new folder are replaced only when the user says so.
    const auto replace = [&hooks](const QStringList &existing) {
      // With no one to ask, the answer is no, and the files already in the new folder remain.
      return hooks.Prompts && hooks.Prompts->Confirm(_("These settings files already exist in the new folder:") +
                                                         QStringLiteral("\r\n") + existing.join(QStringLiteral("\r\n")) +
                                                         QStringLiteral("\r\n\r\n") + _("Replace them?"),
                                                     mbNo);
    };
    if (MoveSettingsFiles({oldIni, newIni, cfg, newCfg}, replace, errors)) {
      // Errors can be reported although the move as a whole succeeded. The new names are taken
      // over all the same, so that saving below goes to the new folder.
      if (!newCfg.isEmpty()) prefs.Env.ConfigFileName = newCfg;
      if (!errors.isEmpty() && hooks.Prompts) hooks.Prompts->Error(errors.join(QStringLiteral("\r\n")));
      prefs.IniName = newIni;
    } else {
      // The files there are kept: the settings stay where they were, also at the next start.
      SetIniPath(oldIniLoc == ilRegistry ? oldIniPath : QString(), GetDefaultFolders().Settings);
      // The dialog has already written the new kind of location; the old one goes back together
      // with the registered path, as the two must agree.
      prefs.Settings.Directories.IniLoc = oldIniLoc;
    }
  }
  prefs.UpdateServerUrl = prefs.Settings.StartSettings.UpdateServer;
  // A failed write is shown but does not stop the rest: the new settings still apply to the
  // running program, and the result is true.
  try {
    if (prefs.Settings.StartSettings.UpdateChg) prefs.SaveUpdateSettings();
    prefs.SaveToIni();
  } catch (const EIniError &e) {
    if (hooks.Prompts) hooks.Prompts->Error(e.Message());
  }
  const TArcavelDirectories &d = prefs.Settings.Directories;
  prefs.TempFolder = d.TempDir;
  // An empty task folder means the default one. The setting itself stays empty; only the folder in
  // use is filled in, and mkpath then creates it with its parents where it is missing.
  prefs.TaskFolder = AddPathDelimiter(d.TaskDir.isEmpty() ? prefs.Env.DefaultTaskDir : d.TaskDir);
  QDir().mkpath(prefs.TaskFolder);
  // Called when the settings are saved and the folders in use are set, but before the question
  // about a restart, so the caller sees the finished state.
  if (hooks.Applied) hooks.Applied();
  const int32_t newStyle = prefs.Settings.ViewSettings.ViewStyle;
  // A style locked by bit 16 could not be changed in the dialog, so there is neither a write nor a
  // question.
  if ((oldStyle & 16) == 0 && newStyle != oldStyle) {
    writeStyle(true);
    if (hooks.Prompts &&
        hooks.Prompts->Confirm(_("The program must be restarted for the change to the view style to take effect!\r\n\r\n"
                                 "Restart immediately?"))) {
      // Uses the name as it stands after a move, so the new instance gets the current settings
      // file.
      const QStringList args = RestartArguments(d.IniLoc == ilCommand, prefs.IniName);
      // The program closes only if the new instance was started; otherwise it goes on running with
      // the old icons.
      if (RestartProgram(QCoreApplication::applicationFilePath(), args, hooks.ReleaseLock) && hooks.Close)
        hooks.Close();
    }
  }
  return true;
}

}  // namespace arcavel
