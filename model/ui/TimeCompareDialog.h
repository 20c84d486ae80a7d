#pragma once
// "Settings for file comparison": how a backup decides that a file changed (newer or differing
// time stamps, sizes) with the time tolerance and the one-hour rule; without the compare mode
// for restores.

#include "controls/DialogBase.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QRadioButton;
class QSpinBox;

namespace arcavel {

class TTimeCompareDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TTimeCompareDialog(QWidget *parent = nullptr);
  // IsBackup shows the compare modes; NoSizes hides the two size modes.
  void Load(bool isBackup, bool noSizes, int mode, int diff, bool ignoreHour);
  int Mode() const;
  int Diff() const;
  bool IgnoreHour() const;
  bool Execute(QPoint pos, bool above, bool isBackup, bool noSizes, int &mode, int &diff, bool &ignoreHour);

  QRadioButton *ModeButton(int mode) const { return modes_[size_t(mode & 3)]; }
  QGroupBox *ModeGroup() const { return modeGroup_; }
  QSpinBox *DiffEdit() const { return diff_; }
  QCheckBox *HourBox() const { return hour_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;

 private:
  QGroupBox *modeGroup_, *timeGroup_;
  std::array<QRadioButton *, 4> modes_{};
  QSpinBox *diff_;
  QCheckBox *hour_;
  QPushButton *ok_, *cancel_;
  bool backup_ = true;
};

// With the compare mode (a backup's settings).
bool EditTimeCompareSettings(QPoint pos, bool above, bool noSizes, int &mode, int &diff, bool &ignoreHour);
// Without it (a restore's settings).
bool EditTimeCompareSettings(QPoint pos, int &diff, bool &ignoreHour);

}  // namespace arcavel
