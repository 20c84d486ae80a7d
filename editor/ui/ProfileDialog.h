#pragma once
// "Multiple profiles found": picks one of the mail-client profiles found (double-click or OK).

#include "controls/DialogBase.h"
#include "controls/WindowPlacement.h"
#include "editor/MailProfiles.h"

#include <QPoint>

#include <vector>

class QLabel;
class QListWidget;

namespace arcavel {

class TSelectProfileDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TSelectProfileDialog(QWidget *parent = nullptr);
  // Lists the profiles and selects Preset (else the first).
  void Setup(QPoint pos, const std::vector<TMailProfileChoice> &found, int preset);
  // The index chosen, or -1 on Cancel.
  int Execute(QPoint pos, const std::vector<TMailProfileChoice> &found, int preset);
  QListWidget *List() const { return list_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  QLabel *label_;
  QListWidget *list_;
  QPushButton *ok_, *cancel_;
  QPoint pos_ = kCentreOnMainWindow;
};

// The chooser of NewMailProfileTask with this dialog, centred on the main window.
int ChooseMailProfile(const std::vector<TMailProfileChoice> &found, int preset);

}  // namespace arcavel
