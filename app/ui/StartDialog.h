#pragma once
// The start dialog of a backup task (shown by a start with a task file, in the running program
// or in a second start before any window exists) and the immediate-start dialog of the
// notification menu's "Start backups".

#include "controls/DialogBase.h"

#include <QPoint>
#include <QString>

#include <array>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace arcavel {

class TAutoTask;
struct TStartDialogInfo;

class TStartDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TStartDialog(QWidget *parent = nullptr);
  // Fills the dialog from the task file; false when the file does not exist.
  bool Load(const QString &title, const QString &taskName, const std::array<TAutoTask, 16> *schedules);
  QLabel *TaskLabel() const { return taskName_; }
  QPlainTextEdit *Note() const { return note_; }
  QLineEdit *DestinationField() const { return dest_; }
  QLabel *Indicator(int i) const { return icons_[size_t(i)]; }  // mode, sec, mail, sched, auto, exec

 protected:
  void Retranslate() override;

 private:
  QLabel *caption_ = nullptr, *taskName_ = nullptr, *destCaption_ = nullptr;
  QLabel *method_ = nullptr, *mode_ = nullptr, *lastRun_ = nullptr;
  std::array<QLabel *, 6> icons_{};
  QLineEdit *dest_ = nullptr;
  QPlainTextEdit *note_ = nullptr;
  QPushButton *start_ = nullptr, *edit_ = nullptr, *panel_ = nullptr, *cancel_ = nullptr;
  QString fullName_;
};

// The dialog for the task file TaskName (a full path); mrCancel (after an error message) when
// the file does not exist. Schedules: the automatic tasks for the schedule icon.
int ShowStartDialog(const QString &title, const QString &taskName, const std::array<TAutoTask, 16> *schedules);

class TStartImmDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TStartImmDialog(QWidget *parent = nullptr);
  void Load(const QString &taskName);

 protected:
  void Retranslate() override;

 private:
  QString taskName_;
  QPushButton *perform_ = nullptr, *standby_ = nullptr, *hibernate_ = nullptr, *cancel_ = nullptr;
};

// mrOk back up only, mrYes back up then standby, mrNo back up then hibernate, mrCancel.
int ShowStartImmDialog(QPoint pos, const QString &taskName);

// The indicator images of the start dialog, drawn by the program: 0 encrypt, 1 compress,
// 2 both, 3 schedule (inactive), 4 schedule (active), 5 mail, 6 security copies, 7 programs.
QPixmap StartIndicatorPixmap(int kind, const QColor &color, qreal dpr);

}  // namespace arcavel
