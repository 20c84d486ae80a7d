#pragma once
// Dialogs for entering text: one line in an edit field (EnterString), one line in a combo box
// with a history and a character table (InputText, InputTextWithHistory), several lines or a
// comma list (EditMemoText, EditCommaText), and the character table itself (SelectCharacter).

#include "controls/DialogBase.h"
#include "controls/WindowPlacement.h"

#include <QPoint>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

namespace arcavel {

class TInputStringDialog : public TDialogBase {
  Q_OBJECT
 public:
  static constexpr int kDefWidth = 311;
  explicit TInputStringDialog(QWidget *parent = nullptr);
  // Caption: Title, or "Edit text" when it is empty; the window grows to the text + 20 pixels.
  void Setup(QPoint pos, const QString &title, const QString &desc, const QString &text);
  QString Text() const;
  QLineEdit *Field() const { return field_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  QLabel *desc_;
  QLineEdit *field_;
  QPushButton *ok_, *cancel_;
  QString title_;
  QPoint pos_ = kCentreOnMainWindow;
};

class TInputTextDialog : public TDialogBase {
  Q_OBJECT
 public:
  static constexpr int kDefWidth = 311;
  explicit TInputTextDialog(QWidget *parent = nullptr);
  void Setup(QPoint pos, const QString &title, const QString &desc, bool showTable, const QString &fontName,
             const QString &text);
  QComboBox *Field() const { return field_; }
  QPushButton *OkButton() const { return ok_; }
  QPushButton *TableButton() const { return table_; }
  // Appends the character chosen in the table (code 0 appends nothing).
  void AppendCharacter(int code);

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  QLabel *desc_;
  QComboBox *field_;
  QPushButton *ok_, *cancel_, *table_;
  QString title_;
  QPoint pos_ = kCentreOnMainWindow;
};

class TMemoDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TMemoDialog(QWidget *parent = nullptr);
  // With UseCommaText the lines are the items of Text read as a comma list.
  void Setup(QPoint pos, const QString &title, const QString &desc, const QString &text, bool useCommaText);
  QString Text() const;
  QPlainTextEdit *Memo() const { return memo_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  QLabel *desc_;
  QPlainTextEdit *memo_;
  QPushButton *ok_, *cancel_;
  bool commaText_ = false;
  int neededWidth_ = 0;
  QPoint pos_ = kCentreOnMainWindow;
};

// The cell (row, column, both from 1) of character Code in the 16 x 16 table, and back.
QPoint CharTableCell(int code);
int CharTableCode(int row, int column);

class TCharTableDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TCharTableDialog(QWidget *parent = nullptr);
  void Setup(QPoint pos, const QString &fontName);
  // The code of the current cell (0 .. 255).
  int CurrentCode() const;
  QTableWidget *Grid() const { return grid_; }
  QLineEdit *HexValue() const { return hex_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;

 private:
  QTableWidget *grid_;
  QLabel *hexLabel_;
  QLineEdit *hex_;
  QPushButton *ok_, *cancel_;
  QPoint pos_ = kCentreOnMainWindow;
};

bool EnterString(QPoint pos, const QString &title, const QString &desc, QString &text);
bool InputText(QPoint pos, const QString &title, const QString &desc, bool showTable, QString &text);
// With History the combo offers it (sorted when asked); after OK History holds the combo's
// entries with the new text first. A cancelled call leaves History as it was.
bool InputTextWithHistory(QPoint pos, const QString &title, const QString &desc, bool showTable,
                          const QString &fontName, QStringList *history, bool sorted, QString &text);
bool EditCommaText(QPoint pos, const QString &title, const QString &desc, QString &text);
bool EditMemoText(QPoint pos, const QString &title, const QString &desc, QString &text);
// The chosen character's code; 0 on Cancel.
int SelectCharacter(QPoint pos, const QString &fontName);

}  // namespace arcavel
