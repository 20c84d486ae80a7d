#pragma once
// The page "Task settings": the backup method (separate files or zip archives, four layouts
// each), the backup mode with the archive-bit boxes, file processing (compression, archive
// name and split size) and the boxes of "Miscellaneous". Which box is enabled or shown comes
// from editor/OptionRules.

#include "editor/OptionRules.h"

#include <QStringList>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QToolButton;
class QRadioButton;

namespace arcavel {

class TMethodPage : public QWidget {
  Q_OBJECT
 public:
  explicit TMethodPage(QWidget *parent = nullptr);
  void Load(const TBackupTask &task);
  void Store(TBackupTask &task) const;
  void ApplyStates(const TOptionStates &states);

  QRadioButton *MethodButton(int destMode) const { return methods_[size_t(destMode)]; }
  QComboBox *ModeBox() const { return mode_; }
  QComboBox *SplitSize() const { return zipSize_; }
  QLineEdit *ZipName() const { return zipName_; }
  QCheckBox *Compress() const { return compress_; }
  QCheckBox *UseArch() const { return useArch_; }
  QCheckBox *ResetArch() const { return resetArch_; }
  // The types never compressed, and the button that edits them.
  QListWidget *NoCompList() const { return noCompList_; }
  QToolButton *NoCompButton() const { return noCompButton_; }
  // The program's list of types not compressed (comma list), which the dialog's default
  // button restores.
  void SetNoCompressDefault(const QString &list) { noCompressDefault_ = list; }
  // The type dialog: the types edited in it become the task's list.
  void EditNoCompTypes();
  // Reads the split-size field; an invalid size is refused with "Invalid size value!".
  void TakeSplitSize();

 signals:
  void Changed();
  // The user ticked or cleared "Delete source files after backup" (its questions are the
  // editor's).
  void DeleteSourceClicked(bool checked);

 private:
  QCheckBox *Box(QWidget *parent, const QString &text, bool *field);
  void ShowNoCompTypes();
  std::array<QRadioButton *, kBackupMethodCount> methods_{};
  QComboBox *mode_;
  QCheckBox *useArch_, *resetArch_, *onlyArch_;
  QCheckBox *compress_, *asZip_;
  QLineEdit *zipName_;
  QComboBox *zipSize_;
  QCheckBox *creationTime_, *summary_, *streams_, *permissions_, *noAttributes_, *verify_, *noArchive_, *emptyDirs_,
      *deleteSource_, *snapshot_;
  QWidget *zipBox_;
  QWidget *noCompBox_;
  QListWidget *noCompList_;
  QToolButton *noCompButton_;
  QStringList noComp_;  // the task's types not compressed, sorted, without duplicates
  QString noCompressDefault_;
  TBackupTask shown_;
  bool busy_ = false;
  TBackupMethod destMode_ = bmDriveFolders;
  int64_t maxZipSize_ = 0;
  QString userZipName_;
};

}  // namespace arcavel
