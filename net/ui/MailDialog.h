#pragma once
// "E-Mail configuration": the report mail of a task (SMTP account, addresses, recipients with
// their states, subject, attached log and other files) and when it is sent. It keeps the
// recently used SMTP servers, user names and subjects ("SmtpServer", "MailUser", "Subjects")
// and the 50 most recent mail addresses ("MailTo") in the preferences file, and can send a
// test mail with the values it shows.

#include "controls/DialogBase.h"
#include "net/MailData.h"

#include <memory>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace arcavel {

class THistoryCombo;
class THistoryList;

class TMailDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TMailDialog(QWidget *parent = nullptr);
  ~TMailDialog() override;

  // Binds the histories and the address list to the preferences file (once per dialog).
  void Init(const QString &iniName);
  void Load(const QString &task, const TMailData &data, TMailMode mode);
  TMailData Result(const TMailData &base) const;
  TMailMode Mode() const;
  // True on OK with Data and Mode updated (and the addresses remembered); Cancel changes nothing.
  bool Execute(const QString &task, TMailData &data, TMailMode &mode);

  // The buttons' actions (tests drive them).
  void AddRecipient();
  void EditRecipient();
  void RemoveRecipient();
  // Files chosen in the file dialog (a selection that would pass the limit is refused whole).
  bool AddAttachments(const QStringList &files);
  void SendTestMail();
  // "Edit list ..." of the sender and reply-to boxes: they share one address list, and both
  // get the edited list, each keeping its text.
  void EditAddressList(QComboBox *from);

  // Shortest zip password (the program's setting).
  int MinPwdLength = 6;

  THistoryCombo *ServerCombo() const { return edServer_; }
  THistoryCombo *UserCombo() const { return edUsername_; }
  QLineEdit *PasswordField() const { return edtSmtpPwd_; }
  QSpinBox *PortEdit() const { return edPort_; }
  QComboBox *SecureCombo() const { return cbSecure_; }
  QComboBox *SenderCombo() const { return edSender_; }
  QComboBox *ReplyCombo() const { return edReply_; }
  QListWidget *Recipients() const { return lbRecipients_; }
  QListWidget *Attachments() const { return lbAttach_; }
  THistoryCombo *SubjectCombo() const { return edSubject_; }
  QButtonGroup *ZipGroup() const { return rgZip_; }
  QButtonGroup *LogGroup() const { return rgLog_; }
  QButtonGroup *SendGroup() const { return rgSend_; }
  QPushButton *TestButton() const { return btnTest_; }
  QPushButton *OkButton() const { return ok_; }
  const QStringList &Addresses() const;
  const QString &CryptKey() const { return cryptPwd_; }
  // A test mail is under way.
  bool Sending() const { return sending_; }

 protected:
  void Retranslate() override;
  void done(int result) override;

 private:
  QWidget *BuildAccount();
  QWidget *BuildAddresses();
  QWidget *BuildContents();
  bool CheckSettings();
  int RecipientCount() const;
  bool RecipientListed(const QString &address, const QListWidgetItem *except) const;
  void ZipChosen(int index);
  void UpdateZipEnabled();
  void EditAttachment();
  void RemoveAttachments();

  QString iniName_;
  QString action_;
  QString mailPwd_, cryptPwd_;
  int secureMode_ = 0;
  int zipMode_ = 0;
  bool sending_ = false;
  std::unique_ptr<THistoryList> addresses_;

  QLabel *lbTask_;
  QGroupBox *gbAccount_, *gbSecure_, *gbAddresses_, *gbLog_, *gbZip_, *gbSend_;
  QLabel *laServer_, *laUser_, *laPort_, *laPwd_, *laSender_, *laReply_, *laRecipients_, *laNote_, *laSubject_,
      *laAttach_;
  THistoryCombo *edServer_, *edUsername_, *edSubject_;
  QSpinBox *edPort_;
  QLineEdit *edtSmtpPwd_;
  QToolButton *bbPassword_, *btnPhSubject_;
  QComboBox *cbSecure_, *edSender_, *edReply_;
  QListWidget *lbRecipients_, *lbAttach_;
  QToolButton *btnAddRec_, *btnRemRec_, *btnEditRec_, *btnAddAtt_, *btnRemAtt_, *btnEditAtt_;
  QButtonGroup *rgLog_, *rgZip_, *rgSend_;
  QRadioButton *rbLog_[3], *rbZip_[3], *rbSend_[3];
  QPushButton *btnTest_, *ok_, *cancel_;
};

// The dialog for one task's mail settings; Task: the task's name, or a kind word, ": " and the
// task file's name. True on OK.
bool EditMailSettings(const QString &task, TMailData &data, TMailMode &mode, const QString &iniName,
                      QWidget *parent = nullptr);

}  // namespace arcavel
