#pragma once
// The attribute and size groups of the "Files" sub-page: which attributes a file must have or
// lack ("Only" / "Not" per attribute) and the size range it must lie in. The shown folder's
// entry changes as the user clicks; a size text that cannot be read is refused and changes
// nothing.

#include "model/ExtensionList.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace arcavel {

class IUserPrompts;

class TFileConditionsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TFileConditionsPanel(IUserPrompts &prompts, QWidget *parent = nullptr);
  // Shows Entry's conditions (null: none, disabled).
  void ShowEntry(TExtensionList *entry);

  // Attribute boxes, attribute 0 archive, 1 read only, 2 hidden, 3 system.
  QCheckBox *OnlyBox(int attribute) const { return only_[size_t(attribute)]; }
  QCheckBox *NotBox(int attribute) const { return not_[size_t(attribute)]; }
  // Size buttons in the order of TSizeMode.
  QRadioButton *SizeButton(TSizeMode mode) const { return sizes_[size_t(mode)]; }
  QLineEdit *MinEdit() const { return min_; }
  QLineEdit *MaxEdit() const { return max_; }
  QGroupBox *AttributeGroup() const { return attrGroup_; }
  QGroupBox *SizeGroup() const { return sizeGroup_; }

 signals:
  void Changed();

 private:
  void AttributeClicked(int attribute, bool only);
  void SizeClicked(TSizeMode mode);
  // Reads the edit the size mode uses (Which: 1 maximum, 2 minimum, 3 either); false with a
  // message when its text is no size.
  bool ReadSize(int which);
  void LayoutSizes();
  TAttrMode &Mode(int attribute) const;
  IUserPrompts &prompts_;
  TExtensionList *entry_ = nullptr;
  bool busy_ = false;
  QGroupBox *attrGroup_, *sizeGroup_;
  std::array<QCheckBox *, 4> only_{}, not_{};
  std::array<QRadioButton *, 4> sizes_{};
  QLineEdit *min_, *max_;
  QLabel *and_;
};

}  // namespace arcavel
