#pragma once
// The editor of the user's utility programs: add, remove, change and rename entries and change
// their order, on a copy that OK hands back.

#include "app/AppList.h"
#include "base/UserPrompts.h"
#include "controls/DialogBase.h"

#include <QPoint>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace arcavel {

class TAppListDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TAppListDialog(QWidget *parent = nullptr);

  // The program file chosen for "Add" and "Change" (start folder, preset file); empty: cancelled.
  std::function<QString(const QString &folder, const QString &file)> AskProgram;
  // The description of a program (preset in Text); false: cancelled.
  std::function<bool(const QString &title, QString &text)> AskDescription;
  // The dialog's questions and error messages (the host's prompts; tests script them).
  std::shared_ptr<IUserPrompts> Prompts;

  void Load(const QString &title, const QString &progPath, const TAppList &list);
  const TAppList &Result() const { return list_; }
  // On OK writes the edited list into List and returns true; Cancel leaves it.
  bool Execute(QPoint pos, const QString &title, const QString &progPath, TAppList &list);

  void Add();
  void RemoveSelected();
  void Change();
  void Rename();
  void Move(bool up);

  QListWidget *List() const { return listWidget_; }
  QLineEdit *PathField() const { return path_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;

 private:
  void Fill(int select);
  bool Describe(const QString &program, QString &caption);
  TAppList list_;
  QString progPath_;
  QListWidget *listWidget_;
  QLineEdit *path_;
  QLabel *pathLabel_;
  QGroupBox *appBox_, *orderBox_;
  QPushButton *add_, *remove_, *change_, *rename_, *up_, *down_, *ok_, *cancel_;
};

}  // namespace arcavel
