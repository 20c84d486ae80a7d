#pragma once
// "Mail delivery status": the outcome of a test mail with the SMTP communication log, which
// the user can read in the text viewer or delete.

#include "controls/DialogBase.h"

class QGroupBox;
class QLabel;

namespace arcavel {

class TMailTestDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TMailTestDialog(QWidget *parent = nullptr);

  // Type: 1 error icon, 2 information icon, 4 no icon (0 warning, 3 question, other: the OK icon).
  void Load(const QString &text, const QString &logFile, int type);
  void Execute(const QString &text, const QString &logFile, int type);

  void ShowLog();
  // Asks, then deletes the log; True when it was deleted.
  bool DeleteLog();

  QLabel *IconLabel() const { return imgIcon_; }
  QLabel *InfoLabel() const { return stInfo_; }
  QPushButton *ShowButton() const { return btbShowLog_; }
  QPushButton *DeleteButton() const { return btbDelLog_; }

 protected:
  void Retranslate() override;

 private:
  QString logFile_;
  QLabel *imgIcon_, *stInfo_;
  QGroupBox *gbLog_;
  QPushButton *btbShowLog_, *btbDelLog_, *ok_;
};

// Shows the outcome modally.
void ShowMailTestResult(const QString &text, const QString &logFile, int type, QWidget *parent = nullptr);

}  // namespace arcavel
