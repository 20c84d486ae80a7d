#pragma once
// The dialogs of the security copies: how a backup names and keeps old versions ("Security
// copies during backups"), how synchronisation renames what it would delete ("Security copies
// during synchronization"), and which copies a restore, verify or cleanup respects (with an
// import of the names from a backup task). Each edits a view of model/SecCopyDialogRules and
// changes the caller's record only on OK.

#include "base/UserPrompts.h"
#include "controls/DialogBase.h"
#include "model/SecCopyDialogRules.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace arcavel {

// "Security copies during backups".
class TSuffixDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TSuffixDialog(QWidget *parent = nullptr);

  void Load(TBakOptions options, bool sepDrives, const TSecSettings &settings);
  // What OK stores on top of Base.
  TSecSettings Result(const TSecSettings &base) const;
  // Shows the dialog; on OK writes the result into Settings and returns true.
  bool Execute(TBakOptions options, bool sepDrives, TSecSettings &settings);

  // The refusal of OK is shown here.
  std::shared_ptr<IUserPrompts> Prompts;

  QLineEdit *SuffixEdit() const { return suffix_; }
  QPushButton *PlaceholderButton(int i) const { return placeholders_[size_t(i)]; }  // 0 fdate, 1 bdate, 2 btime
  QRadioButton *LocationButton(TSecLocation l) const { return locations_[l]; }
  QLineEdit *PrefixEdit() const { return prefix_; }
  QLineEdit *DirSuffixField() const { return dirSuffix_; }
  QCheckBox *ByDateBox() const { return byDate_; }
  QCheckBox *ByDriveBox() const { return byDrive_; }
  QGroupBox *SuffixGroup() const { return suffixGroup_; }
  QGroupBox *AgeGroup() const { return ageGroup_; }
  QGroupBox *HistoryGroup() const { return histGroup_; }
  QSpinBox *AgeEdit() const { return age_; }
  QSpinBox *MaxEdit() const { return max_; }
  QSpinBox *MinEdit() const { return min_; }
  QPushButton *OkButton() const { return ok_; }
  QPushButton *CancelButton() const { return cancel_; }

 protected:
  void Retranslate() override;
  void done(int result) override;

 private:
  void Show();
  void Insert(const QString &placeholder);

  TBakSecView view_;
  TBakOptions options_ = boDefault;
  bool sepDrives_ = false;
  bool busy_ = false;
  QGroupBox *suffixGroup_, *locGroup_, *ageGroup_, *histGroup_;
  QLabel *suffixLabel_, *prefixLabel_, *weeksLabel_, *ageNote_, *maxLabel_, *minLabel_, *histNote_;
  QLineEdit *suffix_, *prefix_, *dirSuffix_;
  std::array<QPushButton *, 3> placeholders_{};
  std::array<QRadioButton *, 4> locations_{};
  QCheckBox *byDate_, *byDrive_;
  QSpinBox *age_, *max_, *min_;
  QPushButton *ok_, *cancel_;
};

// "Security copies during synchronization".
class TSyncSuffixDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TSyncSuffixDialog(QWidget *parent = nullptr);

  void Load(bool isFtp, bool sepDrives, const TSecSettings &settings);
  TSecSettings Result(const TSecSettings &base) const;
  bool Execute(bool isFtp, bool sepDrives, TSecSettings &settings);

  std::shared_ptr<IUserPrompts> Prompts;

  QLineEdit *DirPrefixEdit() const { return dirPrefix_; }
  QLineEdit *DirSuffixEdit() const { return dirSuffix_; }
  QLineEdit *FileSuffixEdit() const { return fileSuffix_; }
  QPushButton *DirPlaceholderButton(int i) const { return dirButtons_[size_t(i)]; }
  QPushButton *FilePlaceholderButton(int i) const { return fileButtons_[size_t(i)]; }
  QRadioButton *LocationButton(TSecLocation l) const { return locations_[l]; }
  QLineEdit *PrefixEdit() const { return prefix_; }
  QLineEdit *FolderSuffixField() const { return folderSuffix_; }
  QCheckBox *ByDriveBox() const { return byDrive_; }
  QPushButton *OkButton() const { return ok_; }
  QPushButton *CancelButton() const { return cancel_; }

 protected:
  void Retranslate() override;
  void done(int result) override;

 private:
  void Show();

  TSyncSecView view_;
  bool ftp_ = false;
  bool sepDrives_ = false;
  bool busy_ = false;
  QGroupBox *dirGroup_, *fileGroup_, *locGroup_;
  QLabel *dirPrefixLabel_, *dirSuffixLabel_, *fileSuffixLabel_, *prefixLabel_;
  QLineEdit *dirPrefix_, *dirSuffix_, *fileSuffix_, *prefix_, *folderSuffix_;
  std::array<QPushButton *, 3> dirButtons_{}, fileButtons_{};
  std::array<QRadioButton *, 4> locations_{};
  QCheckBox *byDrive_;
  QPushButton *ok_, *cancel_;
};

// The security copies a restore, verify or cleanup respects.
class TRestBakDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TRestBakDialog(QWidget *parent = nullptr);

  // BuTask: the backup task file the calling task came from (may be empty), where the import
  // starts.
  void Load(TAction action, const QString &title, const TSecSettings &bak, const TSecSettings &sync,
            const QString &buTask);
  TSecSettings BakResult(const TSecSettings &base) const;
  TSecSettings SyncResult(const TSecSettings &base) const;
  bool Execute(TAction action, const QString &title, TSecSettings &bak, TSecSettings &sync, const QString &buTask);
  // "Import settings from backup task": the names of a chosen backup task file go into the
  // edits; false when nothing was chosen or the file could not be read (said through Prompts).
  bool Import();

  std::shared_ptr<IUserPrompts> Prompts;
  // Chooses the backup task file (Start: a file or a folder); empty when cancelled.
  std::function<QString(const QString &start)> ChooseTaskFile;

  // Side 0: copies of backups, 1: of synchronisation.
  QRadioButton *IncludeFilesButton(int side) const { return sides_[size_t(side)].FilesInclude; }
  QRadioButton *IncludeDirsButton(int side) const { return sides_[size_t(side)].DirsInclude; }
  QGroupBox *FilesChoice(int side) const { return sides_[size_t(side)].FilesGroup; }
  QGroupBox *DirsChoice(int side) const { return sides_[size_t(side)].DirsGroup; }
  QLineEdit *PrefixEdit(int side) const { return sides_[size_t(side)].Prefix; }
  QLineEdit *SuffixEdit(int side) const { return sides_[size_t(side)].Suffix; }
  QLabel *HintLine() const { return hint_; }
  QPushButton *ImportButton() const { return import_; }
  QPushButton *OkButton() const { return ok_; }
  QPushButton *CancelButton() const { return cancel_; }

 protected:
  void Retranslate() override;
  // A labelled edit without a hint of its own tells its label.
  QString HintFor(QWidget *control) const override;

 private:
  struct TSide {
    QGroupBox *Group = nullptr, *FilesGroup = nullptr, *DirsGroup = nullptr;
    QRadioButton *FilesIgnore = nullptr, *FilesInclude = nullptr, *DirsIgnore = nullptr, *DirsInclude = nullptr;
    QLabel *PrefixLabel = nullptr, *SuffixLabel = nullptr;
    QLineEdit *Prefix = nullptr, *Suffix = nullptr;
    std::vector<QPushButton *> Buttons;
  };
  TRestoreSecView View(int side) const;
  void ShowView(int side, const TRestoreSecView &view);

  TAction action_ = taRestore;
  QString buTask_;
  std::array<TSide, 2> sides_;
  QLabel *hint_;
  QPushButton *import_, *ok_, *cancel_;
};

// The dialogs for one record each; true on OK.
bool EditBakSecSettings(TBakOptions options, bool sepDrives, TSecSettings &bakSec);
bool EditSyncSecSettings(bool isFtp, bool sepDrives, TSecSettings &syncSec);
bool EditRestoreSecSettings(TAction action, const QString &title, TSecSettings &bakSec, TSecSettings &syncSec,
                            const QString &buTask);

}  // namespace arcavel
