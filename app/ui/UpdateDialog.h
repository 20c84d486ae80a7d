#pragma once
// The offer of a newer program version: download now ("Yes"), later, or never for this version
// ("No", automatic checks only); whether earlier downloads go and how the download is checked.
// An automatic offer closes itself after a while with "Later".

#include "controls/DialogBase.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QTimer;

namespace arcavel {

class TUpdateDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TUpdateDialog(QWidget *parent = nullptr);

  // The time after which an auto-closing dialog answers "Later" (10 s; tests shorten it).
  int AutoCloseMs = 10000;

  void Load(const QString &version, bool showNo, bool autoClose, bool cleanDownload, int checkHash);
  // mrYes download now, mrCancel later, mrNo never; on mrYes CleanDownload and CheckHash (0 no
  // check, 1 MD5, 2 SHA-256) take the dialog's choice, otherwise they stay.
  int Execute(const QString &version, bool showNo, bool autoClose, bool &cleanDownload, int &checkHash);

  QLabel *Message() const { return message_; }
  QCheckBox *DeleteOld() const { return delete_; }
  QButtonGroup *HashChoice() const { return hash_; }
  QPushButton *YesButton() const { return yes_; }
  QPushButton *LaterButton() const { return later_; }
  QPushButton *NoButton() const { return no_; }
  QTimer *AutoCloseTimer() const { return timer_; }

 protected:
  void Retranslate() override;

 private:
  QString version_;
  QLabel *message_, *question_;
  QCheckBox *delete_;
  QButtonGroup *hash_;
  QGroupBox *hashBox_;
  QPushButton *yes_, *later_, *no_;
  QTimer *timer_;
};

// Brings an open update dialog to the front (when the main window is restored).
void BringUpdateDialogToFront();

}  // namespace arcavel
