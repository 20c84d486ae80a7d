#pragma once
// "Text filter dialog": edits one name filter (mode, expressions, AND or OR, regular
// expressions) of any task kind, with a history of expressions in the preferences file. It
// works on a copy: the caller's filter changes only on an accepted OK.

#include "base/TextFilter.h"
#include "base/UserPrompts.h"
#include "controls/DialogBase.h"
#include "model/FilterText.h"

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace arcavel {

class TFilterDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TFilterDialog(QWidget *parent = nullptr);
  // Writes the history back when one was loaded.
  ~TFilterDialog() override;
  // The expression history of the file's section (at most 15 entries).
  void LoadFromIni(const QString &iniName, const QString &section);
  void Load(const QString &title, const QString &desc, bool showRegular, bool showListBtn, const TTextFilter &filter);
  TFilterEdit Edit() const;
  // True on OK with Filter updated; an invalid expression keeps the dialog open.
  bool Execute(QPoint pos, const QString &title, const QString &desc, bool showRegular, bool showListBtn,
               TTextFilter &filter);
  // "Edit expressions": the list of the expressions (a seam for tests).
  using TEditList = std::function<bool(QPoint pos, const QString &title, const QString &desc, QStringList &items)>;
  static void SetEditList(TEditList edit);
  void EditExpressions();
  // Shows a refused OK's error (the window prompts; tests script them).
  std::shared_ptr<IUserPrompts> Prompts;

  QRadioButton *IncludeButton() const { return inc_; }
  QRadioButton *ExcludeButton() const { return exc_; }
  QRadioButton *AllButton() const { return all_; }
  QComboBox *FilterCombo() const { return combo_; }
  QRadioButton *OrButton() const { return or_; }
  QRadioButton *AndButton() const { return and_; }
  QCheckBox *RegularBox() const { return regExp_; }
  QPushButton *EditButton() const { return editMask_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void done(int result) override;

 private:
  void ModeClicked();
  void RegularClicked(bool on);
  void EvalClicked();
  TTextFilter filter_{true, true};
  QString iniName_, section_;
  QGroupBox *group_, *eval_;
  QRadioButton *inc_, *exc_, *all_, *or_, *and_;
  QLabel *maskLabel_;
  QComboBox *combo_;
  QPushButton *editMask_, *ok_, *cancel_;
  QCheckBox *regExp_;
};

// The dialog with the history of the file and section last set by SetFilterDialogIni; true on
// OK with Filter updated. A null Pos centres it on the main window.
void SetFilterDialogIni(const QString &iniName, const QString &section);
bool EditFileFilter(QPoint pos, const QString &title, const QString &desc, bool showRegular, bool showListBtn,
                    TTextFilter &filter);

}  // namespace arcavel
