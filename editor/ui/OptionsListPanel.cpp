#include "editor/ui/OptionsListPanel.h"

#include "base/UserPrompts.h"
#include "controls/WindowPlacement.h"
#include "model/TaskTexts.h"
#include "model/ui/PlaceholderDialog.h"
#include "net/FtpParams.h"
#include "platform/Translate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace arcavel {

namespace {

QSpinBox *Number(QWidget *parent, int lo, int hi, int step = 1) {
  auto *s = new QSpinBox(parent);
  s->setRange(lo, hi);
  s->setSingleStep(step);
  return s;
}

QLabel *Note(QWidget *parent, const QString &text) {
  auto *l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

}  // namespace

TOptionsListPanel::TOptionsListPanel(IUserPrompts &prompts, QWidget *parent) : QWidget(parent), prompts_(prompts) {
  setObjectName(QStringLiteral("OptionsListPanel"));
  LogDir = GetLogDir();
  auto *h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  list_ = new QListWidget(this);
  for (int i = 0; i < kOptionsTopicCount; ++i) list_->addItem(_(OptionsTopicText(i)));
  // As wide as its longest topic (at most 170 pixels, longer topics wrap), never squeezed by the
  // pages beside it.
  list_->setWordWrap(true);
  list_->setFixedWidth(std::min(170, list_->sizeHintForColumn(0) + 2 * list_->frameWidth() + 4 * list_->spacing() +
                                         list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8));
  h->addWidget(list_);
  auto *right = new QVBoxLayout;
  pages_ = new QStackedWidget(this);
  right->addWidget(pages_, 1);
  auto *applyRow = new QHBoxLayout;
  applyRow->addStretch(1);
  apply_ = new QPushButton(_("Apply changes"), this);
  apply_->setEnabled(false);
  applyRow->addWidget(apply_);
  right->addLayout(applyRow);
  h->addLayout(right, 1);

  // 0 Task description
  desc_ = new QPlainTextEdit(pages_);
  desc_->setToolTip(_("Description for backup task:"));
  pages_->addWidget(Page(_(OptionsTopicCaption(otDescription)), desc_));
  // 1 Task security
  auto *sec = new QWidget(pages_);
  auto *sv = new QVBoxLayout(sec);
  sv->addWidget(Note(sec, _("Protect the task file from overwriting by unauthorized users")));
  pwd_ = new QLineEdit(sec);
  confirm_ = new QLineEdit(sec);
  pwd_->setEchoMode(QLineEdit::Password);
  confirm_->setEchoMode(QLineEdit::Password);
  sv->addWidget(new QLabel(_("Password:"), sec));
  sv->addWidget(pwd_);
  sv->addWidget(new QLabel(_("Confirm password:"), sec));
  sv->addWidget(confirm_);
  pages_->addWidget(Page(_(OptionsTopicCaption(otSecurity)), sec));
  // 2 Log file
  auto *lf = new QWidget(pages_);
  auto *lv = new QVBoxLayout(lf);
  defLog_ = new QRadioButton(_("Use default log file"), lf);
  taskLog_ = new QRadioButton(_("Use following log file for current task"), lf);
  logName_ = new QLineEdit(lf);
  logName_->setToolTip(_("Name of log file"));
  auto *ph = new QToolButton(lf);
  ph->setText(QStringLiteral("%"));
  ph->setToolTip(_("Insert placeholder"));
  auto *toTask = new QToolButton(lf);
  toTask->setText(QStringLiteral("T"));
  toTask->setToolTip(_("Set to name of task"));
  auto *nameRow = new QHBoxLayout;
  nameRow->addWidget(logName_, 1);
  nameRow->addWidget(ph);
  nameRow->addWidget(toTask);
  delLog_ = new QCheckBox(_("Delete previous log entries"), lf);
  logDir_ = new QLabel(lf);
  lv->addWidget(defLog_);
  lv->addWidget(taskLog_);
  lv->addLayout(nameRow);
  lv->addWidget(delLog_);
  lv->addWidget(logDir_);
  pages_->addWidget(Page(_(OptionsTopicCaption(otLogFile)), lf));
  connect(defLog_, &QRadioButton::clicked, this, [this] {
    ShowLogName(QString(), false);
    Enable();
  });
  connect(taskLog_, &QRadioButton::clicked, this, [this] {
    ShowLogName(logName_->text().isEmpty() ? DefaultTaskLogName(lkBackup) : logName_->text(), delLog_->isChecked());
    Enable();
  });
  connect(toTask, &QToolButton::clicked, this, [this] {
    ShowLogName(DefaultTaskLogName(lkBackup), delLog_->isChecked());
    logName_->setFocus();
    Enable();
  });
  connect(ph, &QToolButton::clicked, this, [this, ph] {
    const int page = task_ && task_->BuFtp ? phOtherLogs : phLog;
    const QString p = PickPlaceholder ? PickPlaceholder(BottomRightPos(ph), page) : SelectPlaceholder(BottomRightPos(ph), page);
    if (p.isEmpty() || !logName_->isEnabled()) return;
    logName_->insert(p);
    logName_->setFocus();
  });
  // 3 Log settings
  auto *ls = new QWidget(pages_);
  auto *lsv = new QHBoxLayout(ls);
  auto *modeBox = new QGroupBox(_("Mode:"), ls);
  auto *mv = new QVBoxLayout(modeBox);
  const char *levels[] = {N_("Off"), N_("Short"), N_("Long"), N_("Verbose")};
  for (size_t i = 0; i < levels_.size(); ++i) {
    levels_[i] = new QRadioButton(_(levels[i]), modeBox);
    mv->addWidget(levels_[i]);
    connect(levels_[i], &QRadioButton::clicked, this, [this, i] {
      ShowLogView(LogLevelChanged(LogView(), int(i), lkBackup, false));
      Enable();
    });
  }
  lsv->addWidget(modeBox);
  auto *optBox = new QGroupBox(_("Options:"), ls);
  logOptions_ = optBox;
  auto *ov = new QVBoxLayout(optBox);
  warning_ = new QCheckBox(optBox);
  print_ = new QCheckBox(_("Print automatically after backup"), optBox);
  summary_ = new QCheckBox(_("Error summary"), optBox);
  for (QCheckBox *b : {warning_, print_, summary_}) ov->addWidget(b);
  logReset_ = new QPushButton(_("Preferences"), optBox);
  logReset_->setToolTip(_("Set values to global preferences"));
  ov->addWidget(logReset_);
  lsv->addWidget(optBox, 1);
  connect(logReset_, &QPushButton::clicked, this, [this] {
    ShowLogView(LogOptionView(PrefsLogMode, lkBackup, false));
    Enable();
  });
  pages_->addWidget(Page(_(OptionsTopicCaption(otLogSettings)), ls));
  // 4 Filename processing
  auto *fn = new QWidget(pages_);
  auto *fv = new QVBoxLayout(fn);
  auto *illegal = new QGroupBox(_("Illegal characters in filenames"), fn);
  auto *iv = new QHBoxLayout(illegal);
  noRepl_ = new QRadioButton(_("Do not replace"), illegal);
  repl_ = new QRadioButton(_("Replace with"), illegal);
  replChar_ = new QLineEdit(illegal);
  replChar_->setMaxLength(1);
  replChar_->setMaximumWidth(40);
  iv->addWidget(noRepl_);
  iv->addWidget(repl_);
  iv->addWidget(replChar_);
  iv->addStretch(1);
  connect(noRepl_, &QRadioButton::clicked, this, [this] {
    replChar_->setEnabled(false);
    Enable();
  });
  connect(repl_, &QRadioButton::clicked, this, [this] {
    replChar_->setEnabled(true);
    Enable();
  });
  auto *change = new QGroupBox(_("Change filenames on backup"), fn);
  auto *cv = new QHBoxLayout(change);
  case_ = new QButtonGroup(this);
  const char *cases[] = {N_("No"), N_("To lower case"), N_("To UPPER CASE")};
  for (int i = 0; i < 3; ++i) {
    auto *b = new QRadioButton(_(cases[i]), change);
    case_->addButton(b, i);
    cv->addWidget(b);
  }
  fv->addWidget(illegal);
  fv->addWidget(change);
  pages_->addWidget(Page(_(OptionsTopicCaption(otFilenames)), fn));
  // 5 Junction points (symbolic links to folders on this system)
  auto *jp = new QWidget(pages_);
  auto *jv = new QVBoxLayout(jp);
  ignoreJ_ = Check(jp, _("Ignore links to folders"));
  useJ_ = Check(jp, _("Include files from linked folders"));
  followJ_ = Check(jp, _("Use link paths"));
  for (QCheckBox *b : {ignoreJ_, useJ_, followJ_}) jv->addWidget(b);
  jv->addWidget(Note(jp, _("Symbolic links to folders: select whether to include all files from linked folders in the "
                           "backup and whether to use the link paths for the destination.")));
  connect(ignoreJ_, &QCheckBox::clicked, this, [this](bool on) {
    useJ_->setEnabled(!on);
    useJ_->setChecked(false);
    followJ_->setChecked(false);
    followJ_->setEnabled(false);
  });
  connect(useJ_, &QCheckBox::clicked, this, [this](bool on) {
    if (task_) followJ_->setEnabled(JunctionStates(false, on, *task_).FollowEnabled);
    if (!followJ_->isEnabled()) followJ_->setChecked(false);
  });
  pages_->addWidget(Page(_(OptionsTopicCaption(otJunctions)), jp));
  // 6 Copy settings
  auto *cs = new QWidget(pages_);
  auto *csv = new QVBoxLayout(cs);
  bufferLabel_ = new QLabel(cs);
  buffer_ = Number(cs, 64, 16384);
  buffer_->setSuffix(QStringLiteral(" KiB"));
  buffer_->setToolTip(_("Size of the internal buffer used to copy files during backup."));
  restBuf_ = new QPushButton(_("Reset to default value"), cs);
  auto *br = new QHBoxLayout;
  br->addWidget(bufferLabel_);
  br->addWidget(buffer_);
  br->addWidget(restBuf_);
  br->addStretch(1);
  csv->addLayout(br);
  // Without the write cache every file is flushed to the disk before the next one.
  cache_ = Check(cs, _("Use write cache"));
  csv->addWidget(cache_);
  csv->addStretch(1);
  connect(restBuf_, &QPushButton::clicked, this, [this] {
    const bool ftp = task_ && task_->BuFtp;
    buffer_->setMaximum(BufferUpperKiB(ftp));
    buffer_->setValue((ftp ? Defaults.FTPBufferSize : Defaults.BufferSize) / 1024);
    Enable();
  });
  pages_->addWidget(Page(_(OptionsTopicCaption(otCopySettings)), cs));
  // 7 Copy time out
  auto *to = new QWidget(pages_);
  auto *tov = new QVBoxLayout(to);
  timeout_ = Number(to, 0, 3600, 10);
  timeout_->setSuffix(QStringLiteral(" s"));
  timeoutMax_ = Number(to, 1, 1000);
  tov->addWidget(new QLabel(_("Detect timeout while copying files after:"), to));
  tov->addWidget(timeout_);
  tov->addWidget(Note(to, _("Set to 0 for no timeout detection.")));
  tov->addWidget(new QLabel(_("Number of timeouts to be allowed:"), to));
  tov->addWidget(timeoutMax_);
  connect(timeout_, &QSpinBox::valueChanged, this, [this](int v) { timeoutMax_->setEnabled(v != 0); });
  pages_->addWidget(Page(_(OptionsTopicCaption(otTimeout)), to));
  // 8 Copy priority (the nice value of the run's threads)
  auto *pr = new QWidget(pages_);
  auto *prv = new QVBoxLayout(pr);
  prv->addWidget(new QLabel(_("Process priority for file copying:"), pr));
  priority_ = new QButtonGroup(this);
  const char *prios[] = {N_("Normal"), N_("Very low"), N_("Low"), N_("High"), N_("Very high")};
  for (int i = 0; i < 5; ++i) {
    auto *b = new QRadioButton(_(prios[i]), pr);
    priority_->addButton(b, i);
    prv->addWidget(b);
  }
  reduceLoad_ = Check(pr, _("Reduce CPU usage"));
  prv->addWidget(reduceLoad_);
  pages_->addWidget(Page(_(OptionsTopicCaption(otPriority)), pr));
  // 9 Transfer speed
  auto *sp = new QWidget(pages_);
  auto *spv = new QVBoxLayout(sp);
  speed_ = Number(sp, 0, 500000);
  speed_->setSuffix(QStringLiteral(" kByte/s"));
  spv->addWidget(new QLabel(_("Limit maximum transfer speed during backup to:"), sp));
  spv->addWidget(speed_);
  spv->addWidget(Note(sp, _("Set to 0 to use the maximum available speed.")));
  pages_->addWidget(Page(_(OptionsTopicCaption(otSpeed)), sp));
  // 10 - 14: one box with its explanation each
  const auto single = [this](int topic, QCheckBox *&box, const QString &text, const QString &note) {
    auto *w = new QWidget(pages_);
    auto *v = new QVBoxLayout(w);
    box = Check(w, text);
    v->addWidget(box);
    if (!note.isEmpty()) v->addWidget(Note(w, note));
    return Page(_(OptionsTopicCaption(topic)), w);
  };
  pages_->addWidget(single(otTimestamp, timestamp_, _("Create timestamp file in destination directory at all backup modes"),
                           _("By default, a timestamp file in the destination directory will only be created at "
                             "alternating schedules.")));
  pages_->addWidget(single(otSkipDirs, skipDir_, _("Skip directories on unavailable drives"),
                           _("Check this option to avoid the user being prompted to insert a medium if the drive with "
                             "the directory to be backed up is unavailable, or to establish a network connection if a "
                             "password is required.")));
  pages_->addWidget(single(otScanDirs, scanDirs_, _("Scan directories before backup"),
                           _("Check this option if you want to scan all directories every time before starting the "
                             "backup. This will count the files and recalculate the volume to be backed up to ensure a "
                             "reliable total progress bar.")));
  QWidget *power = single(otPower, noDisplay_, _("Allow the display to be switched off during backup"),
                          _("During backup operations, the program will by default prevent the computer from going "
                            "into idle mode and the display from being switched off."));
  errorList_ = Check(power, _("Show list of errors during backup"));
  power->layout()->addWidget(errorList_);
  pages_->addWidget(power);
  pages_->addWidget(single(otRemovable, noVolume_, _("Do not use volume names for source directories"),
                           _("Check this option if you do not wish the mount paths of source directories on removable "
                             "media to be replaced by the associated volume names.")));

  // Every change of a page only enables "Apply changes".
  connect(desc_, &QPlainTextEdit::textChanged, this, &TOptionsListPanel::Enable);
  for (QCheckBox *b : {delLog_, warning_, print_, summary_}) connect(b, &QCheckBox::clicked, this, &TOptionsListPanel::Enable);
  for (QLineEdit *e : {pwd_, confirm_, logName_, replChar_}) connect(e, &QLineEdit::textEdited, this, &TOptionsListPanel::Enable);
  for (QSpinBox *s : {buffer_, timeout_, timeoutMax_, speed_})
    connect(s, &QSpinBox::valueChanged, this, &TOptionsListPanel::Enable);
  connect(case_, &QButtonGroup::idClicked, this, &TOptionsListPanel::Enable);
  connect(priority_, &QButtonGroup::idClicked, this, &TOptionsListPanel::Enable);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!busy_ && row >= 0) ShowTopic(row);
  });
  connect(apply_, &QPushButton::clicked, this, &TOptionsListPanel::Apply);
  list_->setCurrentRow(0);
}

QWidget *TOptionsListPanel::Page(const QString &caption, QWidget *content) {
  auto *box = new QGroupBox(caption, pages_);
  auto *v = new QVBoxLayout(box);
  v->addWidget(content);
  v->addStretch(1);
  return box;
}

QCheckBox *TOptionsListPanel::Check(QWidget *parent, const QString &text) {
  auto *b = new QCheckBox(text, parent);
  connect(b, &QCheckBox::clicked, this, &TOptionsListPanel::Enable);
  return b;
}

void TOptionsListPanel::Enable() {
  if (!busy_) apply_->setEnabled(true);
}

void TOptionsListPanel::ShowLogView(const TLogOptionView &v) {
  const bool was = busy_;
  busy_ = true;
  levels_[size_t(v.Level)]->setChecked(true);
  logOptions_->setVisible(v.OptionsVisible);
  warning_->setText(v.WarningIsSkipped ? _("Show skipped files in log") : _("Show warnings and detailed error messages"));
  warning_->setVisible(v.WarningVisible);
  warning_->setChecked(v.Warning);
  print_->setChecked(v.Print);
  summary_->setVisible(v.SummaryVisible);
  summary_->setChecked(v.Summary);
  busy_ = was;
}

TLogOptionView TOptionsListPanel::LogView() const {
  TLogOptionView v = LogOptionView(0, lkBackup, false);
  for (size_t i = 0; i < levels_.size(); ++i)
    if (levels_[i]->isChecked()) v = LogLevelChanged(v, int(i), lkBackup, false);
  v.Warning = warning_->isChecked() && v.WarningVisible;
  v.Print = print_->isChecked();
  v.Summary = summary_->isChecked() && v.SummaryVisible;
  return v;
}

void TOptionsListPanel::ShowLogName(const QString &name, bool deletePrevious) {
  const bool task = !name.isEmpty();
  taskLog_->setChecked(task);
  defLog_->setChecked(!task);
  logName_->setText(name);
  logName_->setEnabled(task);
  delLog_->setEnabled(task);
  delLog_->setChecked(task && deletePrevious);
  const bool folder = LogNameInLogFolder(name);
  logDir_->setText(folder ? _("Directory:") + u' ' + LogDir : QString());
  logDir_->setVisible(folder);
}

void TOptionsListPanel::Load(const TBackupTask &task) { ShowTopic(topic_); (void)task; }

void TOptionsListPanel::LoadPage(const TBackupTask &t) {
  switch (topic_) {
    case otDescription: desc_->setPlainText(t.TaskNote); break;
    case otSecurity:
      pwd_->setText(t.TaskPwd);
      confirm_->setText(t.TaskPwd);
      break;
    case otLogFile: ShowLogName(t.TaskLogName, (t.TaskProtMode & kLogDeletePrevious) != 0); break;
    case otLogSettings: ShowLogView(LogOptionView(t.TaskProtMode, lkBackup, false)); break;
    case otFilenames: {
      int mode = t.FnMode;
      if (t.BuFtp) {
        TFtpParams p;
        ReadFtpParams(t.Ftp, t.Proxy, p);
        mode = p.CaseMode;
      }
      case_->button(mode == 1 || mode == 2 ? mode : 0)->setChecked(true);
      repl_->setChecked(t.ReplMode == cpSimple);
      noRepl_->setChecked(t.ReplMode != cpSimple);
      replChar_->setText(QString(t.ReplChar));
      replChar_->setEnabled(t.ReplMode == cpSimple);
      break;
    }
    case otJunctions: {
      const TJunctionStates s = JunctionStates(t.IgnoreJunctions, t.UseJunctions, t);
      ignoreJ_->setChecked(t.IgnoreJunctions);
      useJ_->setEnabled(s.IncludeEnabled);
      useJ_->setChecked(t.UseJunctions);
      followJ_->setEnabled(s.FollowEnabled);
      followJ_->setChecked(s.FollowEnabled && t.FollowJunctions);
      break;
    }
    case otCopySettings:
      bufferLabel_->setText(t.BuFtp ? _("Size of FTP buffer:") : _("Size of copy buffer:"));
      buffer_->setMaximum(BufferUpperKiB(t.BuFtp));
      buffer_->setValue(BufferShownKiB(t.TaskBufferSize, t.BuFtp));
      cache_->setVisible(!t.BuFtp);
      cache_->setChecked(!t.NoWriteCache);
      break;
    case otTimeout:
      timeout_->setValue(t.CopyTimeout);
      timeoutMax_->setValue(t.TimeOutMax);
      timeoutMax_->setEnabled(t.CopyTimeout != 0);
      break;
    case otPriority:
      priority_->button(PriorityIndexOf(t.TaskPriority))->setChecked(true);
      reduceLoad_->setChecked(!t.FullSpeed);
      break;
    case otSpeed: speed_->setValue(t.MaxRate); break;
    case otTimestamp: timestamp_->setChecked(t.WriteTsFile); break;
    case otSkipDirs: skipDir_->setChecked(t.SkipDir); break;
    case otScanDirs: scanDirs_->setChecked(t.ScanDirs); break;
    case otPower:
      noDisplay_->setChecked(t.DisplayOff);
      errorList_->setChecked((t.TaskProtMode & kLogErrorList) != 0);
      break;
    case otRemovable: noVolume_->setChecked(t.NoVolCheck); break;
    default: break;
  }
}

void TOptionsListPanel::ShowTopic(int topic) {
  topic_ = ValidOptionsTopic(topic);
  busy_ = true;
  list_->setCurrentRow(topic_);
  pages_->setCurrentIndex(topic_);
  if (task_) LoadPage(*task_);
  busy_ = false;
  apply_->setEnabled(false);
}

bool TOptionsListPanel::Apply() {
  if (!task_) return false;
  TBackupTask &t = *task_;
  switch (topic_) {
    case otDescription: t.TaskNote = desc_->toPlainText(); break;
    case otSecurity:
      if (const QString e = ApplyTaskPassword(t, pwd_->text(), confirm_->text(), prompts_); !e.isEmpty()) {
        prompts_.Error(e);
        pwd_->setFocus();
        return false;
      }
      break;
    case otLogFile:
      if (defLog_->isChecked()) {
        t.TaskLogName.clear();
        t.TaskProtMode &= ~kLogDeletePrevious;
      } else {
        t.TaskLogName = StoredLogName(logName_->text(), LogDir);
        if (delLog_->isChecked())
          t.TaskProtMode |= kLogDeletePrevious;
        else
          t.TaskProtMode &= ~kLogDeletePrevious;
      }
      break;
    case otLogSettings: t.TaskProtMode = MergeLogMode(t.TaskProtMode, LogView()); break;
    case otFilenames: {
      const int mode = std::max(0, case_->checkedId());
      if (t.BuFtp) {
        TFtpParams p;
        ReadFtpParams(t.Ftp, t.Proxy, p);
        p.CaseMode = TTextChange(mode);
        WriteFtpParams(p, t.Ftp, t.Proxy);
      } else {
        t.FnMode = mode;
      }
      t.ReplMode = repl_->isChecked() ? cpSimple : cpNot;
      if (repl_->isChecked()) t.ReplChar = ReplacementChar(replChar_->text());
      break;
    }
    case otJunctions:
      t.IgnoreJunctions = ignoreJ_->isChecked();
      t.UseJunctions = !t.IgnoreJunctions && useJ_->isChecked();
      t.FollowJunctions = followJ_->isEnabled() && followJ_->isChecked();
      break;
    case otCopySettings:
      t.TaskBufferSize = buffer_->value() * 1024;
      t.NoWriteCache = !cache_->isChecked();
      break;
    case otTimeout:
      t.CopyTimeout = timeout_->value();
      t.TimeOutMax = timeoutMax_->value();
      break;
    case otPriority:
      t.TaskPriority = PriorityOfIndex(priority_->checkedId());
      t.FullSpeed = !reduceLoad_->isChecked();
      break;
    case otSpeed: t.MaxRate = speed_->value(); break;
    case otTimestamp: t.WriteTsFile = timestamp_->isChecked(); break;
    case otSkipDirs: t.SkipDir = skipDir_->isChecked(); break;
    case otScanDirs: t.ScanDirs = scanDirs_->isChecked(); break;
    case otPower:
      t.DisplayOff = noDisplay_->isChecked();
      ApplyErrorList(t, errorList_->isChecked());
      break;
    case otRemovable: t.NoVolCheck = noVolume_->isChecked(); break;
    default: break;
  }
  apply_->setEnabled(false);
  emit TaskEdited();
  return true;
}

}  // namespace arcavel
