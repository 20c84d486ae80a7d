// The program window's keyboard table. The window sees the keys typed in it before its
// controls; a popup (a drop-down list, a menu) or a dialog of its own keeps its keys. Every key
// calls the command its button or menu entry calls.

#include "app/ui/LinkLabel.h"
#include "app/ui/MainWindow.h"

#include <algorithm>
#include "app/ui/ToolsPage.h"
#include "controls/MessageBox.h"
#include "platform/Translate.h"
#include "schedule/ui/SchedulePage.h"
#include "schedule/ui/SchedulerPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace arcavel {

namespace {

// The digit key behind a shifted digit (Ctrl+Shift+1 arrives as "!" or whatever the layout
// puts there): the key's position in the digit row (evdev key codes 10..19 under X11 and
// Wayland), else the symbols of the US layout.
int ShiftedDigit(const QKeyEvent *event) {
  const quint32 code = event->nativeScanCode();
  if (code >= 10 && code <= 19) return code == 19 ? Qt::Key_0 : int(Qt::Key_1 + (code - 10));
  switch (event->key()) {
    case Qt::Key_Exclam: return Qt::Key_1;
    case Qt::Key_At: return Qt::Key_2;
    case Qt::Key_NumberSign: return Qt::Key_3;
    case Qt::Key_Dollar: return Qt::Key_4;
    case Qt::Key_Percent: return Qt::Key_5;
    case Qt::Key_AsciiCircum: return Qt::Key_6;
    default: return event->key();
  }
}

// The portable text of a key event as the table writes it ("Ctrl+Shift+1", "Alt+Num+3", "Esc").
QString KeyText(const QKeyEvent *event) {
  Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                                     Qt::KeypadModifier);
  int key = event->key();
  if (mods & Qt::ShiftModifier) key = ShiftedDigit(event);
  // The keypad counts only for digits: Enter and the arrows are the same keys either way.
  if (key < Qt::Key_0 || key > Qt::Key_9) mods &= ~Qt::KeypadModifier;
  if (key == Qt::Key_Enter) key = Qt::Key_Return;
  return QKeySequence(QKeyCombination(mods, Qt::Key(key))).toString(QKeySequence::PortableText);
}

QPushButton *ButtonWithText(QWidget *parent, const QString &text) {
  for (QPushButton *b : parent->findChildren<QPushButton *>())
    if (b->text() == text) return b;
  return nullptr;
}

void ClickIfEnabled(QAbstractButton *b) {
  if (b && b->isEnabled() && b->isVisibleTo(b->window())) b->click();
}

}  // namespace

void TMainWindow::BindKeys() { qApp->installEventFilter(this); }

bool TMainWindow::HandleKey(QKeyEvent *event) {
  if (QApplication::activePopupWidget()) return false;
  const QString key = KeyText(event);
  // Enter on the task's log line edits its log settings.
  if (key == QStringLiteral("Return")) {
    if (focusWidget() != log_) return false;
    EditTaskLogSettings();
    return true;
  }
  const TKeyBinding *binding = CommandOfKey(key);
  if (!binding) return false;
  Run(binding->Command, binding->Arg);
  return true;
}

void TMainWindow::Run(TMainCommand command, int arg) {
  const bool backupPage = CurrentPage() == 0;
  const bool toolsPage = tools_ && CurrentPage() == toolsPage_;
  const TToolKind shownTool = tools_ ? tools_->Shown() : tkRestore;
  const auto startTool = [&](TToolKind kind) {
    if (toolsPage && shownTool == kind) ClickIfEnabled(tools_->StartButton(kind));
  };
  switch (command) {
    case TMainCommand::ShowSchedule: ShowAutoBackups(arg - 1); break;
    case TMainCommand::MoveUp:
    case TMainCommand::MoveDown: {
      const bool up = command == TMainCommand::MoveUp;
      if (backupPage) MoveSelection(up);
      else if (toolsPage) tools_->Move(shownTool, up);
      break;
    }
    case TMainCommand::StartBackup:
      if (backupPage) ClickIfEnabled(start_);
      break;
    case TMainCommand::StartCleanup: startTool(tkCleanup); break;
    case TMainCommand::StartRestore: startTool(tkRestore); break;
    case TMainCommand::StartVerify: startTool(tkVerify); break;
    case TMainCommand::ShowTaskLog:
      if (backupPage) ClickIfEnabled(viewLog_);
      break;
    case TMainCommand::BackupsPage: SelectMainPage(0); break;
    case TMainCommand::ToolsPage: ShowToolsPage(arg); break;
    case TMainCommand::EditEntry: EditSelectedEntry(); break;
    case TMainCommand::TaskSchedulerPage:
      ShowTaskSchedulerPage();
      if (CurrentPage() == schedulerPageIndex_)
        if (QPushButton *create = ButtonWithText(schedulerPage_, _("New backup as scheduled task")); create && create->isVisible())
          create->setFocus(Qt::ShortcutFocusReason);
      break;
    case TMainCommand::ContextHelp: OpenHelpTopic(ContextHelpTopic()); break;
    case TMainCommand::HelpOverview: OpenHelpTopic(QString()); break;
    case TMainCommand::RefreshTaskScheduler:
      if (CurrentPage() == schedulerPageIndex_ && schedulerPage_)
        schedulerPage_->RefreshSchedTaskList(schedulerPage_->SelectedTask(), 0);
      break;
    case TMainCommand::OpenMainMenu: mainMenu_->popup(menuButton_->mapToGlobal(QPoint(menuButton_->width(), 0))); break;
    case TMainCommand::ShowHint: ShowHintOfFocus(); break;
    case TMainCommand::CloseWindow: close(); break;
  }
}

void TMainWindow::ShowAutoBackups(int index) {
  if (!schedulePage_ || schedulePageIndex_ < 0) return;
  ShowSchedulePage(std::max(index, 0));
}

void TMainWindow::ShowTaskSchedulerPage() {
  if (schedulerPageIndex_ >= 0) SelectMainPage(schedulerPageIndex_);
}

void TMainWindow::EditSelectedEntry() {
  if (CurrentPage() == 0) ClickIfEnabled(edit_);
  else if (tools_ && CurrentPage() == toolsPage_) ClickIfEnabled(tools_->EditButton(tools_->Shown()));
}

void TMainWindow::ShowHintOfFocus() {
  // The control that has (or last had) the focus in this window.
  QWidget *w = focusWidget();
  if (!w) return;
  QStringList lines;
  // A labelled edit: its label, its hint and its text; a list: its hint and the selected item.
  if (auto *edit = qobject_cast<QLineEdit *>(w)) {
    for (QLabel *l : findChildren<QLabel *>())
      if (l->buddy() == edit || (edit == destination_ && l == destinationLabel_)) lines << l->text();
    if (!edit->toolTip().isEmpty()) lines << edit->toolTip();
    lines << edit->text();
  } else if (auto *list = qobject_cast<QListWidget *>(w)) {
    if (!list->toolTip().isEmpty()) lines << list->toolTip();
    if (list->currentItem()) lines << list->currentItem()->text();
  } else {
    if (auto *b = qobject_cast<QAbstractButton *>(w); b && !b->text().isEmpty()) lines << b->text();
    else if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty()) lines << l->text();
    if (!w->toolTip().isEmpty()) lines << w->toolTip();
  }
  lines.removeAll(QString());
  if (lines.isEmpty()) return;
  Prompts->ShowMessage(mdtCustom, lines.join(QStringLiteral("\r\n")), mbYes, 0, windowTitle());
}

}  // namespace arcavel
