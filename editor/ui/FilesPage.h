#pragma once
// The sub-page "Files": the shown folder's attribute and size conditions, its file-name filter with "Settings" (the chosen files
// of an individual-files folder, else the filter's masks), "Copy settings from previous
// directory entry", the time slot, and the previews of what the selection takes and leaves out.

#include "model/ExtensionList.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace arcavel {

class IUserPrompts;
class TFileConditionsPanel;
class TTimeSlotPanel;

class TFilesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TFilesPage(IUserPrompts &prompts, QWidget *parent = nullptr);
  // Previous is the folder one line above (null for the first).
  void ShowEntry(TExtensionList *entry, const TExtensionList *previous);

  QLabel *FilterLabel() const { return filter_; }
  QPushButton *SettingsButton() const { return settings_; }
  QPushButton *CopyButton() const { return copy_; }
  QPushButton *PreviewButton() const { return preview_; }
  QPushButton *ExcludedButton() const { return excluded_; }
  QPushButton *UpdateButton() const { return update_; }
  // Mask text and mode of a whole-folder filter (the "Settings" of such a folder).
  QLineEdit *MaskEdit() const { return masks_; }
  QComboBox *ModeBox() const { return mode_; }
  TTimeSlotPanel *TimeSlot() const { return timeSlot_; }
  // The attribute and size groups.
  TFileConditionsPanel *Conditions() const { return conditions_; }
  void CopyFromPrevious();
  // "Settings" of a whole folder: the text filter dialog on its name filter (tests replace it);
  // false when cancelled.
  std::function<bool(TTextFilter &filter)> EditNameFilter;

 signals:
  void Changed();
  // The user asked for a preview (Excluded: of what is left out).
  void PreviewRequested(bool excluded);
  // "Update view".
  void UpdateRequested();

 private:
  void ShowFilter();
  void EditSettings();
  void ApplyMasks();
  TExtensionList *entry_ = nullptr;
  const TExtensionList *previous_ = nullptr;
  QLabel *filter_;
  QLineEdit *masks_;
  QComboBox *mode_;
  QPushButton *settings_, *copy_, *preview_, *excluded_, *update_;
  TTimeSlotPanel *timeSlot_;
  TFileConditionsPanel *conditions_;
  bool busy_ = false;
};

// The text of a name filter on the page: "All files", "only %s" or "all except %s".
QString FileFilterText(const TTextFilter &filter);

}  // namespace arcavel
