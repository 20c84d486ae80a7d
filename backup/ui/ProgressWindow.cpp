#include "backup/ui/ProgressWindow.h"

#include "backup/EngineText.h"
#include "controls/ElidedLabel.h"
#include "controls/MessageBox.h"
#include "controls/WindowPlacement.h"
#include "model/TaskSummaries.h"
#include "platform/Translate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

namespace arcavel {

namespace {

// Texts that come from the run never widen the window: paths and names are shortened in the
// middle; the status lines keep their counts and results whole.
using TRunTextLabel = TElidedLabel;

TRunTextLabel *RunText(QLabel *label) { return static_cast<TRunTextLabel *>(label); }

// Room for the longest text of a label whose text changes with the run, so that it is never cut
// and never widens the window.
void ReserveWidth(QLabel *label, const QString &longest) {
  // Fixed: a minimum beside an ignored hint made the layouts overrun the window's edge.
  label->setFixedWidth(label->fontMetrics().horizontalAdvance(longest) + 8);
}

int DefaultAskCancel(QWidget *owner, QPushButton *button, bool autoTask) {
  if (!autoTask) {
    const QPoint pos = button->mapToGlobal(QPoint(button->width() + 10, -100));
    return ConfirmDialogPos(pos, _("Do you really want to cancel the action?"), mbNo) ? TProgressWindow::caCurrent
                                                                                        : TProgressWindow::caGoOn;
  }
  QMessageBox box(QMessageBox::Question, owner->windowTitle(),
                  _("An automatic backup is running!\r\nDo you really want to cancel?").replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                  QMessageBox::NoButton, owner);
  QPushButton *current = box.addButton(_("Only current"), QMessageBox::AcceptRole);
  QPushButton *all = box.addButton(_("Cancel all"), QMessageBox::DestructiveRole);
  QPushButton *goOn = box.addButton(_("Continue"), QMessageBox::RejectRole);
  box.setEscapeButton(goOn);
  box.move(button->mapToGlobal(QPoint(button->width() + 10, button->height() + 50)));
  box.exec();
  if (box.clickedButton() == current) return TProgressWindow::caCurrent;
  if (box.clickedButton() == all) return TProgressWindow::caAll;
  return TProgressWindow::caGoOn;
}

}  // namespace

TProgressWindow::TProgressWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("ProgressWindow"));
  auto *grid = new QGridLayout(this);
  auto bold = [](QLabel *l) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
  };
  desc_ = bold(new QLabel(_("Dest.:"), this));
  dest_ = new TRunTextLabel(this);
  subject_ = bold(new QLabel(this));
  action_ = bold(new TRunTextLabel(this, Qt::ElideRight));
  speed_ = new QLabel(this);
  speed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ReserveWidth(speed_, QStringLiteral("999.9 MB/s - 000:00:00"));
  item_ = new TRunTextLabel(this);
  item_->setMinimumWidth(200);
  filePercent_ = new QLabel(this);
  filePercent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const QString amount = QStringLiteral("100% ") + _("of") + QStringLiteral(" 9,999.9 MB");
  ReserveWidth(filePercent_, amount);
  single_ = new QProgressBar(this);
  total_ = bold(new QLabel(_("Total:"), this));
  status1_ = new TRunTextLabel(this, Qt::ElideMiddle, TElidedLabel::fitKeepWhole);
  status2_ = new TRunTextLabel(this, Qt::ElideMiddle, TElidedLabel::fitKeepWhole);
  totalPercent_ = new QLabel(this);
  totalPercent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ReserveWidth(totalPercent_, amount);
  totalBar_ = new QProgressBar(this);
  for (QProgressBar *bar : {single_, totalBar_}) {
    bar->setRange(0, 100);
    bar->setTextVisible(false);
  }
  repeat_ = new QCheckBox(_("Repeat"), this);

  auto *head = new QHBoxLayout;
  head->addWidget(desc_);
  head->addWidget(dest_, 1);
  grid->addLayout(head, 0, 0, 1, 2);
  auto *itemHead = new QHBoxLayout;
  itemHead->addWidget(subject_);
  itemHead->addWidget(action_, 1);
  itemHead->addWidget(speed_);
  grid->addLayout(itemHead, 1, 0, 1, 2);
  grid->addWidget(item_, 2, 0);
  grid->addWidget(filePercent_, 2, 1);
  grid->addWidget(single_, 3, 0, 1, 2);
  // The first status line runs over the amount's column: the amount stands on the second line,
  // so that neither shortens the other's count. "Repeat" shares the first line only, so that the
  // final status's second line keeps the room beside the amount.
  auto *statusRow = new QGridLayout;
  statusRow->addWidget(total_, 0, 0);
  auto *firstLine = new QHBoxLayout;
  firstLine->addWidget(status1_, 1);
  firstLine->addWidget(repeat_);
  statusRow->addLayout(firstLine, 0, 1);
  auto *secondLine = new QHBoxLayout;
  secondLine->addWidget(status2_, 1);
  secondLine->addWidget(totalPercent_);
  statusRow->addLayout(secondLine, 1, 1);
  statusRow->setColumnStretch(1, 1);
  grid->addLayout(statusRow, 4, 0, 1, 2);
  grid->addWidget(totalBar_, 5, 0, 1, 2);

  actions_ = new QGroupBox(_("Subsequent action"), this);
  actionGroup_ = new QButtonGroup(this);
  actionGrid_ = new QGridLayout(actions_);
  const QString names[] = {_("None"), _("Shutdown"), _("Logoff"), _("Standby"), _("Hibernate")};
  for (int i = 0; i < 5; ++i) {
    auto *r = new QRadioButton(names[i], actions_);
    actionGroup_->addButton(r, i);
  }
  LayoutActions(5);
  actionGroup_->button(0)->setChecked(true);
  grid->addWidget(actions_, 6, 0, 1, 2);

  auto *buttons = new QHBoxLayout;
  button_ = new QPushButton(_("Cancel"), this);
  viewLog_ = new QPushButton(_("Log"), this);
  minimize_ = new QPushButton(_("Minimize"), this);
  pause_ = new QPushButton(_("Pause"), this);
  buttons->addStretch(1);
  buttons->addWidget(button_);
  buttons->addStretch(1);
  buttons->addWidget(viewLog_);
  buttons->addWidget(minimize_);
  buttons->addWidget(pause_);
  grid->addLayout(buttons, 7, 0, 1, 2);

  update_ = new QTimer(this);
  update_->setInterval(100);
  wait_ = new QTimer(this);
  wait_->setInterval(1000);
  // The countdown shows whole seconds: a coarse timer could end each one 5 % early.
  wait_->setTimerType(Qt::PreciseTimer);
  connect(update_, &QTimer::timeout, this, &TProgressWindow::UpdateView);
  connect(wait_, &QTimer::timeout, this, &TProgressWindow::CountdownTick);
  connect(button_, &QPushButton::clicked, this, &TProgressWindow::ButtonClick);
  connect(pause_, &QPushButton::clicked, this, &TProgressWindow::PauseClick);
  connect(minimize_, &QPushButton::clicked, this, [this] {
    if (control_ && control_->LockStatus() == 0) showMinimized();
  });
  connect(viewLog_, &QPushButton::clicked, this, [this] { CloseFinal(true); });
  // The state change, not the click: a screen reader picks an action without clicking it.
  connect(actionGroup_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on && model_) model_->SelectAction(id);
  });
  viewLog_->hide();
  repeat_->hide();
  actions_->hide();
}

TProgressWindow::~TProgressWindow() {
  // A window that goes while its final status waits still answers the one who waits.
  if (done_) {
    auto done = std::move(done_);
    done_ = nullptr;
    done(FinalStatusResult(finalMode_, SelectedAction(), false, false));
  }
}

void TProgressWindow::Attach(std::shared_ptr<TProgressModel> model, std::shared_ptr<TRunControl> control,
                             bool showActions, const QString &taskName, int preselected) {
  model_ = std::move(model);
  taskName_ = taskName;
  control_ = std::move(control);
  lastChange_ = ~uint64_t(0);
  final_ = false;
  wait_->stop();
  closeCount_ = 0;
  total_->setText(_("Total:"));
  button_->setText(_("Cancel"));
  button_->setEnabled(true);
  button_->setDefault(false);
  item_->show();
  viewLog_->hide();
  repeat_->hide();
  repeat_->setChecked(false);
  pause_->show();
  minimize_->show();
  SetPausedLook(false);
  actions_->setVisible(showActions);
  if (preselected <= 0 && model_) preselected = model_->Snapshot().SelectedAction;
  preselected_ = showActions ? std::clamp(preselected, 0, 4) : 0;
  if (QAbstractButton *b = actionGroup_->button(preselected_)) b->setChecked(true);
  status1_->setStyleSheet(QString());
  status2_->setStyleSheet(QString());
  UpdateView();
  update_->start();
  // The size is settled once, before the window shows: it keeps it while it runs.
  if (!isVisible()) {
    FitSize();
    if (instance_ > 0) TakeTile();
  }
  if (!StayHidden) show();
}

void TProgressWindow::LayoutActions(int columns) {
  if (actionColumns_ == columns) return;
  actionColumns_ = columns;
  for (int i = 0; i < 5; ++i) {
    QAbstractButton *b = actionGroup_->button(i);
    actionGrid_->removeWidget(b);
    actionGrid_->addWidget(b, i / columns, i % columns);
  }
}

void TProgressWindow::FitSize() {
  const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // Room for the window manager's frame, which is not known before the window is framed.
  const int room = screen ? screen->availableGeometry().width() - 40 : 100000;
  // The after-run choices go in 3 columns where 5 do not fit.
  LayoutActions(5);
  if (actions_->isVisibleTo(this) && layout()->minimumSize().width() > room) LayoutActions(3);
  layout()->activate();
  const QSize least = layout()->minimumSize();
  const int width = std::min(std::max(kDesignWidth, least.width()), std::max(least.width(), room));
  resize(width, std::max(least.height(), layout()->sizeHint().height()));
}

int TProgressWindow::SelectedAction() const {
  return actions_->isVisibleTo(this) ? std::max(0, actionGroup_->checkedId()) : 0;
}

void TProgressWindow::SelectAction(int index) {
  if (QAbstractButton *b = actionGroup_->button(index)) b->click();
}

void TProgressWindow::UpdateView() {
  if (!model_) return;
  const TProgressSnapshot s = model_->Snapshot();
  if (s.Change == lastChange_) return;
  lastChange_ = s.Change;
  const QString caption = QStringLiteral("Arcavel => ") + (s.Title.isEmpty() ? taskName_ : s.Title);
  if (windowTitle() != caption) setWindowTitle(caption);
  desc_->setText(s.Description.isEmpty() ? _("Dest.:") : s.Description);
  RunText(dest_)->SetFullText(s.Destination);
  // The layout's spacing parts subject and action: a blank of the text's own would double it.
  subject_->setText(ProgressSubjectText(s.Item.Source).trimmed());
  RunText(action_)->SetFullText(ProgressActionLine(s.Item));
  const QString speed = s.BytesPerSecond > 0 ? FormatSize(s.BytesPerSecond, true) + QStringLiteral("/s") : QString();
  const QString elapsed = s.ElapsedMs > 0 ? ElapsedText(s.ElapsedMs) : QString();
  speed_->setText(elapsed.isEmpty() ? speed : speed.isEmpty() ? elapsed : speed + QStringLiteral(" - ") + elapsed);
  single_->setValue(std::clamp(s.Item.Percent, 0, 100));
  // An item's amount shows with a real action only: not while scanning or under the engine's hint.
  const bool amount = s.Item.Size > 0 && s.Item.ActionCode != paNone && s.Item.ActionCode != paScan && s.Item.Hint.isEmpty();
  filePercent_->setText(amount
                            ? QString::number(s.Item.Percent) + QStringLiteral("% ") + _("of") + u' ' +
                                  (s.Item.ActionCode == paZipVerify ? FileCountText(int32_t(s.Item.Size), false)
                                                                    : FormatSize(s.Item.Size, true))
                            : QString());
  totalBar_->setValue(std::clamp(s.TotalPercent, 0, 100));
  totalPercent_->setText(s.TotalAmount.isEmpty() ? QString()
                                                 : QString::number(s.TotalPercent) + QStringLiteral("% ") + _("of") +
                                                       u' ' + s.TotalAmount);
  RunText(item_)->SetFullText(s.Item.Name);
  RunText(status1_)->SetFullText(s.Status1);
  RunText(status2_)->SetFullText(s.Status2);
  pause_->setEnabled(s.PauseEnabled);
}

void TProgressWindow::SetPausedLook(bool paused) {
  pause_->setText(paused ? _("Continue") : _("Pause"));
  pause_->setToolTip(pause_->text());
  // The display holds still while paused; cancel waits for "Continue".
  button_->setEnabled(!paused);
  if (paused) update_->stop();
  else if (!final_) update_->start();
}

void TProgressWindow::PauseClick() {
  if (!control_ || final_ || control_->LockStatus() != 0) return;
  const bool paused = !control_->Paused();
  control_->SetPaused(paused);
  SetPausedLook(paused);
}

void TProgressWindow::ButtonClick() {
  if (final_) {
    CloseFinal(false);
    return;
  }
  if (!control_) return;
  const int lock = control_->LockStatus();
  if (lock == 1) return;  // a question of the run is open
  if (lock == 2) {        // an external program runs: stop waiting for it, ask nothing
    control_->CancelProgram();
    return;
  }
  const bool autoTask = model_ && (model_->Snapshot().Options & poAutoTask);
  // The work holds while the user decides.
  control_->SetPaused(true);
  update_->stop();
  const int answer = AskCancel ? AskCancel(autoTask) : DefaultAskCancel(this, button_, autoTask);
  if (answer > caGoOn) control_->Cancel(answer == caAll);  // also opens the pause gate
  else control_->SetPaused(false);
  SetPausedLook(false);
}

void TProgressWindow::ShowFinal(TResultStatus mode, const QString &status1, int wait,
                                std::function<void(int)> done) {
  // An action the user picked during the run (not the caller's) counts down.
  const TFinalStatusDecision d =
      DecideFinalStatus(mode, wait, actions_->isVisibleTo(this), SelectedAction(), preselected_, AutoWaitTime);
  update_->stop();
  finalMode_ = mode;
  lastChange_ = ~uint64_t(0);
  UpdateView();
  if (!d.Show) {
    hide();
    done(FinalStatusResult(mode, SelectedAction(), false, false));
    return;
  }
  final_ = true;
  done_ = std::move(done);
  total_->setText(_("Status:"));
  item_->hide();
  if (!status1.isEmpty()) RunText(status1_)->SetFullText(status1);
  // A failure reads in red, light enough on a dark look.
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  const QString colour =
      mode == psOK ? QString() : dark ? QStringLiteral("color: #ff8a80;") : QStringLiteral("color: #c00000;");
  status1_->setStyleSheet(colour);
  status2_->setStyleSheet(colour);
  pause_->hide();
  minimize_->hide();
  button_->setEnabled(true);
  button_->setDefault(true);
  viewLog_->setVisible(d.ShowLog);
  repeat_->setVisible(d.ShowRepeat);
  closeCount_ = d.Countdown;
  if (closeCount_ > 0) {
    button_->setText(_("Done") + QStringLiteral(" (") + QString::number(closeCount_) + QStringLiteral(" s)"));
    wait_->start();
  } else {
    button_->setText(_("Done"));
  }
  show();
  if (closeCount_ == 0) raise();
  emit FinalShown();
}

void TProgressWindow::CountdownTick() {
  --closeCount_;
  button_->setText(_("Done") + QStringLiteral(" (") + QString::number(closeCount_) + QStringLiteral(" s)"));
  if (closeCount_ <= 0) CloseFinal(false);
}

void TProgressWindow::CloseFinal(bool showLog) {
  wait_->stop();
  if (!final_) return;
  final_ = false;
  const int code = FinalStatusResult(finalMode_, SelectedAction(), repeat_->isVisible() && repeat_->isChecked(), showLog);
  hide();
  if (auto done = std::move(done_)) {
    done_ = nullptr;
    done(code);
  }
}

void TProgressWindow::PlaceForInstance(int instance, const QRect &workArea) {
  if (instance < 1) return;
  instance_ = instance;
  tileArea_ = workArea;
  // A window not shown yet is placed as it shows, with its settled size: moved once it is
  // mapped, before the window manager's frame is known, the frame would stand above the tile.
  if (isVisible()) TakeTile();
}

void TProgressWindow::TakeTile() {
  // The tiles are frames: title bar and borders included (estimated until the window is framed).
  const QMargins m = FrameMarginsOf(this);
  const QSize frame = size().grownBy(m);
  const TTilePoint p = TiledWindowPosition(instance_, frame.width(), frame.height(), tileArea_.height());
  move(tileArea_.left() + p.X, tileArea_.top() + p.Y);
}

void TProgressWindow::showEvent(QShowEvent *event) {
  // Shown, not yet mapped: the tile follows the size the window shows with.
  if (instance_ > 0) TakeTile();
  QWidget::showEvent(event);
}

void TProgressWindow::closeEvent(QCloseEvent *event) {
  if (final_) {
    CloseFinal(false);
    event->accept();
    return;
  }
  // During a run the close box asks like "Cancel": the window stays with its run.
  event->ignore();
  ButtonClick();
}

void TProgressWindow::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    ButtonClick();
    return;
  }
  // The final status's "Done" is the window's default button (a plain window has none of its own).
  if (final_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    ButtonClick();
    return;
  }
  if (event->key() == Qt::Key_F11) {
    if (final_) {
      QString text = _("Backup completed") + QStringLiteral(": ") + RunText(status1_)->FullText();
      if (!RunText(status2_)->FullText().isEmpty()) text += QStringLiteral("\r\n") + RunText(status2_)->FullText();
      InfoDialog(text);
    } else {
      InfoDialog(_("Total progress") + QStringLiteral(": ") + totalPercent_->text());
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace arcavel
