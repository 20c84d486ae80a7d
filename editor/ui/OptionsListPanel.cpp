/*
 * Shows one settings page per topic and moves values between the pages and a task. The constructor
 * hands the pages to Add, which files them in pages_ and in the stack, so one topic number serves
 * as list row, stack index and array index. Selecting a row runs ShowTopic, which reloads that
 * page from the task given to Bind; Apply stores the visible page back and emits TaskEdited. While
 * busy_ is set, row changes and page edits caused by the panel itself are ignored.
 */
#include "editor/ui/OptionsListPanel.h"

#include "platform/Translate.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace arcavel {

TOptionsListPanel::TOptionsListPanel(IUserPrompts &prompts, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OptionsListPanel"));
  auto *h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  list_ = new QListWidget(this);
  for (int i = 0; i < kOptionsTopicCount; ++i) list_->addItem(_(OptionsTopicText(i)));
  // As wide as its longest topic, never squeezed by the pages beside it, and at most 170 pixels
  // so that the editor keeps within the screen: longer topics wrap at their blanks (a topic is
  // worded so that no single word is longer).
  list_->setWordWrap(true);
  // The topics must already be in the list, since the column hint measures them. A hint of 120
  // with frames of 1, no spacing and a scroll bar of 17 gives 120 + 2 + 0 + 17 + 8 = 147; a hint
  // of 160 gives 187 and is cut to 170.
  list_->setFixedWidth(std::min(170, list_->sizeHintForColumn(0) + 2 * list_->frameWidth() + 4 * list_->spacing() +
                                         list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8));
  h->addWidget(list_);
  auto *right = new QVBoxLayout;
  stack_ = new QStackedWidget(this);
  right->addWidget(stack_, 1);
  auto *applyRow = new QHBoxLayout;
  applyRow->addStretch(1);
  apply_ = new QPushButton(_("Apply changes"), this);
  apply_->setEnabled(false);
  applyRow->addWidget(apply_);
  right->addLayout(applyRow);
  h->addLayout(right, 1);

  // These calls must follow the order of the topic numbers, because ShowTopic uses the number as
  // the stack index. Load calls through every slot of pages_, so each topic needs its page here.
  Add(otDescription, desc_ = new TDescriptionPage);
  Add(otSecurity, security_ = new TSecurityPage(prompts));
  Add(otLogFile, logFile_ = new TLogFilePage);
  Add(otLogSettings, logSettings_ = new TLogSettingsPage);
  Add(otFilenames, new TFilenamesPage);
  Add(otJunctions, junctions_ = new TJunctionsPage);
  Add(otCopySettings, copy_ = new TCopySettingsPage);
  Add(otTimeout, timeout_ = new TTimeoutPage);
  Add(otPriority, priority_ = new TPriorityPage);
  Add(otSpeed, new TSpeedPage);
  // The member pointer tells the shared TSwitchPage which setting of the task it serves.
  Add(otTimestamp, new TSwitchPage(&TBackupTask::WriteTsFile,
                                   _("Create timestamp file in destination directory at all backup modes"),
                                   _("By default, a timestamp file in the destination directory will only be created at "
                                     "alternating schedules.")));
  Add(otSkipDirs, new TSwitchPage(&TBackupTask::SkipDir, _("Skip directories on unavailable drives"),
                                  _("Check this option to avoid the user being prompted to insert a medium if the drive "
                                    "with the directory to be backed up is unavailable, or to establish a network "
                                    "connection if a password is required.")));
  Add(otScanDirs, new TSwitchPage(&TBackupTask::ScanDirs, _("Scan directories before backup"),
                                  _("Check this option if you want to scan all directories every time before starting the "
                                    "backup. This will count the files and recalculate the volume to be backed up to "
                                    "ensure a reliable total progress bar.")));
  Add(otPower, power_ = new TPowerPage);
  Add(otRemovable, new TSwitchPage(&TBackupTask::NoVolCheck, _("Do not use volume names for source directories"),
                                   _("Check this option if you do not wish the mount paths of source directories on "
                                     "removable media to be replaced by the associated volume names.")));

  // ShowTopic moves the row itself and would be entered again from here without the busy_ test;
  // row is -1 when no item is current.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!busy_ && row >= 0) ShowTopic(row);
  });
  connect(apply_, &QPushButton::clicked, this, &TOptionsListPanel::Apply);
  // Comes after the connects so that it runs ShowTopic(0); no task is bound yet, so no values are
  // loaded.
  list_->setCurrentRow(0);
}

void TOptionsListPanel::Add(int topic, TOptionPage *page) {
  pages_[size_t(topic)] = page;
  auto *box = new QGroupBox(_(OptionsTopicCaption(topic)), stack_);
  auto *v = new QVBoxLayout(box);
  page->setParent(box);
  // The page now belongs to its group box, and the stretch below keeps it at the top.
  v->addWidget(page);
  v->addStretch(1);
  stack_->addWidget(box);
  // Every change of a page only enables "Apply changes".
  connect(page, &TOptionPage::Edited, this, [this] {
    if (!busy_) apply_->setEnabled(true);
  });
}

void TOptionsListPanel::Load(const TBackupTask &task) {
  busy_ = true;
  for (TOptionPage *page : pages_) page->Load(task);
  busy_ = false;
  apply_->setEnabled(false);
}

// Calling it for the topic already shown reloads the page too and drops its unapplied changes.
// Without a bound task it only switches the page.
void TOptionsListPanel::ShowTopic(int topic) {
  topic_ = ValidOptionsTopic(topic);
  busy_ = true;
  list_->setCurrentRow(topic_);
  stack_->setCurrentIndex(topic_);
  if (task_) pages_[size_t(topic_)]->Load(*task_);
  busy_ = false;
  apply_->setEnabled(false);
}

bool TOptionsListPanel::Apply() {
  if (!task_) return false;
  // A refused Store leaves the button enabled and sends no signal, so the user can correct the
  // page and apply again.
  if (!pages_[size_t(topic_)]->Store(*task_)) return false;
  apply_->setEnabled(false);
  emit TaskEdited();
  return true;
}

}  // namespace arcavel
