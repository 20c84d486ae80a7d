/*
 * Provides two modal start dialogs, each wrapped in a function that loads it, places it and
 * returns the result code of the button pressed. The larger one describes a backup task from
 * ReadStartDialogInfo, with a row of painted indicator icons; the smaller one offers a backup with
 * an optional standby or hibernate afterwards. Load must come before the dialog is placed, because
 * its content decides the size.
 */
#include "app/ui/StartDialog.h"

#include "app/ProgramStart.h"
#include "app/StartDialogInfo.h"
#include "base/SafeFormat.h"
#include "controls/MessageBox.h"
#include "controls/WindowPlacement.h"
#include "model/AutoTask.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace arcavel {

namespace {

// The drawing coordinates in StartIndicatorPixmap are written for a 20 by 20 square, so a change
// here needs new shapes too.
constexpr int kIconSize = 20;
constexpr int kTaskNameWidth = 380;  // the task name is shortened to this width
constexpr int kMaxNoteLines = 12;    // beyond this the note scrolls

}  // namespace

// The pixmap holds physical pixels while the painter works in logical ones: at a ratio of 2 it is
// 40 by 40, yet the shapes still use 0 to 20. An unknown kind falls to the default star.
QPixmap StartIndicatorPixmap(int kind, const QColor &color, qreal dpr) {
  QPixmap pm(QSize(kIconSize, kIconSize) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, 1.8);
  p.setPen(pen);
  const QRectF r(2, 2, kIconSize - 4, kIconSize - 4);
  switch (kind) {
    case 0:  // encrypt: a padlock
    case 2: {
      // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half circle of
      // the shackle.
      p.drawArc(QRectF(6, 2, 8, 9), 0, 180 * 16);
      p.drawLine(QPointF(6, 6.5), QPointF(6, 9));
      p.drawLine(QPointF(14, 6.5), QPointF(14, 9));
      p.fillRect(QRectF(4, 9, 12, 9), color);
      if (kind == 2) {  // and compress: a bar across
        p.setPen(QPen(Qt::transparent));
        // XOR with 0xff inverts each channel, for example 0x20 to 0xDF, so the bar shows up
        // against the body filled with the original color.
        p.fillRect(QRectF(6, 12.5, 8, 2), QColor(color.red() ^ 0xff, color.green() ^ 0xff, color.blue() ^ 0xff));
      }
      break;
    }
    case 1:  // compress: two arrows against a bar
      p.drawLine(QPointF(10, 2), QPointF(10, 8));
      p.drawLine(QPointF(7, 5), QPointF(10, 8));
      p.drawLine(QPointF(13, 5), QPointF(10, 8));
      p.drawLine(QPointF(3, 10), QPointF(17, 10));
      p.drawLine(QPointF(10, 18), QPointF(10, 12));
      p.drawLine(QPointF(7, 15), QPointF(10, 12));
      p.drawLine(QPointF(13, 15), QPointF(10, 12));
      break;
    case 3:  // schedule: a clock, filled when active
    case 4:
      // The filled clock needs its hands in the inverted color, or they would vanish into the
      // disc.
      if (kind == 4) {
        QPainterPath path;
        path.addEllipse(r);
        p.fillPath(path, color);
        p.setPen(QPen(QColor(color.red() ^ 0xff, color.green() ^ 0xff, color.blue() ^ 0xff), 1.8));
      } else {
        p.drawEllipse(r);
      }
      p.drawLine(QPointF(10, 10), QPointF(10, 5));
      p.drawLine(QPointF(10, 10), QPointF(14, 12));
      break;
    case 5:  // mail: an envelope
      p.drawRect(QRectF(2.5, 5, 15, 10));
      p.drawLine(QPointF(2.5, 5), QPointF(10, 11));
      p.drawLine(QPointF(17.5, 5), QPointF(10, 11));
      break;
    case 6:  // security copies: two sheets
      p.drawRect(QRectF(3, 3, 9, 11));
      p.fillRect(QRectF(8, 7, 9, 11), color);
      break;
    default:  // external programs: a gear-like star
      p.drawEllipse(QRectF(6, 6, 8, 8));
      // Eight spokes at 45 degree steps; save and restore keep one turn from adding to the next.
      for (int a = 0; a < 8; ++a) {
        p.save();
        p.translate(10, 10);
        p.rotate(a * 45);
        p.drawLine(QPointF(0, 4), QPointF(0, 8));
        p.restore();
      }
      break;
  }
  return pm;
}

// Edit ends the dialog with mrYes and Control Panel with mrNo, so callers must map these codes to
// the buttons.
TStartDialog::TStartDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto *top = new QHBoxLayout;
  caption_ = new QLabel(this);
  taskName_ = new QLabel(this);
  taskName_->setMinimumWidth(kTaskNameWidth);
  QFont bold = taskName_->font();
  bold.setBold(true);
  taskName_->setFont(bold);
  top->addWidget(caption_);
  top->addWidget(taskName_, 1);
  for (auto &icon : icons_) {
    icon = new QLabel(this);
    icon->setFixedSize(kIconSize, kIconSize);
    icon->hide();
    top->addWidget(icon);
  }
  note_ = new QPlainTextEdit(this);
  note_->setReadOnly(true);
  note_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto *info = new QFormLayout;
  dest_ = new QLineEdit(this);
  dest_->setReadOnly(true);
  destCaption_ = new QLabel(this);
  info->addRow(destCaption_, dest_);
  method_ = new QLabel(this);
  mode_ = new QLabel(this);
  lastRun_ = new QLabel(this);
  info->addRow(method_);
  info->addRow(mode_);
  info->addRow(lastRun_);
  start_ = AddResultButton("ok", mrOk);
  start_->setDefault(true);
  edit_ = AddResultButton("doc-open", mrYes);
  panel_ = AddResultButton("computer", mrNo);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(note_);
  layout->addLayout(info);
  layout->addLayout(ButtonRow({start_, edit_, panel_, cancel_}));
  // The window follows its layout's size hint, so it shrinks or grows as Load hides or shows the
  // note and the icons, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  Retranslate();
}

void TStartDialog::Retranslate() {
  caption_->setText(_("Backup task:"));
  destCaption_->setText(_("Destination:"));
  start_->setText(_("Start backup"));
  edit_->setText(_("Edit"));
  panel_->setText(_("Control Panel"));
  cancel_->setText(_("Cancel"));
}

// False means that the task does not exist. By then only the window title and the full name are
// set, so the dialog should not be shown.
bool TStartDialog::Load(const QString &title, const QString &taskName, const std::array<TAutoTask, 16> *schedules) {
  setWindowTitle(title);
  fullName_ = taskName;
  const TStartDialogInfo info = ReadStartDialogInfo(taskName, schedules);
  if (!info.Exists) return false;
  // The name is cut in the middle, keeping the start of the path and the file name visible; the
  // tooltip holds it whole.
  taskName_->setText(taskName_->fontMetrics().elidedText(taskName, Qt::ElideMiddle, kTaskNameWidth));
  taskName_->setToolTip(taskName);
  const QColor ink = palette().color(QPalette::WindowText);
  const qreal dpr = devicePixelRatioF();
  // The slot is the place in the icon row, the kind is the picture drawn; the two numberings are
  // independent.
  auto show = [&](int slot, int kind, const QString &hint) {
    icons_[size_t(slot)]->setPixmap(StartIndicatorPixmap(kind, ink, dpr));
    icons_[size_t(slot)]->setToolTip(hint);
    icons_[size_t(slot)]->show();
  };
  // Icons left from an earlier Load must go first, since the lines below only show and do not
  // hide.
  for (QLabel *icon : icons_) icon->hide();
  if (info.ModeIcon >= 0) show(0, info.ModeIcon, info.ModeHint);
  if (info.SecurityCopies) show(1, 6, _("Security copies"));
  if (info.SendMail) show(2, 5, _("Send mail after backup"));
  // Slot 3 is the system scheduler's: its tasks are not known here.
  if (info.Schedule > 0) show(4, info.ScheduleActive ? 4 : 3, info.ScheduleHint);
  if (info.ExternalPrograms) show(5, 7, _("External programs"));
  dest_->setText(info.Destination);
  // Puts the cursor at the start so that a long destination shows its beginning, not its end.
  dest_->setCursorPosition(0);
  dest_->setToolTip(info.DestinationHint);
  method_->setText(info.MethodLine);
  mode_->setText(info.ModeLine);
  lastRun_->setText(info.LastRunLine);
  lastRun_->setVisible(!info.LastRunLine.isEmpty());
  if (info.NoteLines.isEmpty()) {
    note_->hide();
  } else {
    note_->setPlainText(info.NoteLines.join(u'\n'));
    // Lines do not wrap, so the count gives the height. With a line spacing of 16, three lines
    // give 3 * 18 + 19 = 73 pixels; twenty are capped at twelve, giving 235.
    const int lines = std::min<int>(int(info.NoteLines.size()), kMaxNoteLines);
    note_->setFixedHeight(lines * (note_->fontMetrics().lineSpacing() + 2) + 19);
    note_->show();
  }
  return true;
}

// A missing task file is reported in an error dialog and then counts as a cancel, so the caller
// needs no separate case for it.
int ShowStartDialog(const QString &title, const QString &taskName, const std::array<TAutoTask, 16> *schedules) {
  TStartDialog dialog;
  if (!dialog.Load(title, taskName, schedules)) {
    ErrorDialog(QStringLiteral("Arcavel\r\n") + SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {taskName}));
    return mrCancel;
  }
  // The size must be settled before the move, because centering subtracts half of it.
  dialog.adjustSize();
  if (QScreen *screen = QGuiApplication::primaryScreen())
    dialog.move(screen->availableGeometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
  return dialog.Execute();
}

// mrYes and mrNo mean standby and hibernate here, unlike in TStartDialog, so a result is only
// meaningful together with the dialog that gave it.
TStartImmDialog::TStartImmDialog(QWidget *parent) : TDialogBase(parent) {
  perform_ = AddResultButton("ok", mrOk);
  perform_->setDefault(true);
  standby_ = AddResultButton("arrow-rev-green", mrYes);
  hibernate_ = AddResultButton("arrow-rev-green", mrNo);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *layout = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  for (QPushButton *b : {perform_, standby_, hibernate_, cancel_}) row->addWidget(b);
  layout->addLayout(row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  Retranslate();
}

// Load calls this again because the window title contains the task name, which is still empty when
// the constructor runs it.
void TStartImmDialog::Retranslate() {
  setWindowTitle(_("Backup task: ") + taskName_);
  perform_->setText(_("Perform backup"));
  // The line break is replaced after the translation lookup; changing it in the source text would
  // alter the lookup key.
  standby_->setText(_("Perform backup,\r\nthen standby").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  hibernate_->setText(_("Perform backup,\r\nthen hibernate").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  cancel_->setText(_("Cancel"));
}

void TStartImmDialog::Load(const QString &taskName) {
  taskName_ = taskName;
  Retranslate();
}

// A position outside every screen falls back to the primary one, and without any screen to a 1024
// by 768 area. The proposed position is then fitted into that area using the adjusted size.
int ShowStartImmDialog(QPoint pos, const QString &taskName) {
  TStartImmDialog dialog;
  dialog.Load(taskName);
  dialog.adjustSize();
  QScreen *screen = QGuiApplication::screenAt(pos);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  dialog.move(FitIntoWorkArea(area, StartImmPosition(pos, dialog.size(), area), dialog.size()));
  return dialog.Execute();
}

}  // namespace arcavel
