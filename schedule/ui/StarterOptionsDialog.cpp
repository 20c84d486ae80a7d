/*
 * Lets the user pick backup groups, a following action and some switches, and converts them from
 * and to the option text of a starter. EditStarterOptions is the whole path: Setup parses the text
 * into the widgets, the dialog runs, and on mrOk Options collects the widgets for
 * StarterCommandLine. The position in actions_ is the number of the action, which Retranslate,
 * Setup, Options and UpdateTerminate share. The ini path and the error actions cannot be changed
 * here; ini_ and errorActions_ carry them through.
 */
#include "schedule/ui/StarterOptionsDialog.h"

#include "base/CommaText.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace arcavel {

TStarterOptionsDialog::TStarterOptionsDialog(QWidget *parent) : TDialogBase(parent) {
  setObjectName(QStringLiteral("StarterOptionsDialog"));
  auto *v = new QVBoxLayout(this);
  configsLabel_ = new QLabel(this);
  configs_ = new QListWidget(this);
  configs_->setSelectionMode(QAbstractItemView::MultiSelection);
  configs_->setMaximumHeight(110);
  v->addWidget(configsLabel_);
  v->addWidget(configs_);
  actionGroup_ = new QGroupBox(this);
  auto *ag = new QGridLayout(actionGroup_);
  for (size_t i = 0; i < actions_.size(); ++i) {
    actions_[i] = new QRadioButton(actionGroup_);
    // Four buttons to a column: number 5, "Shutdown", lands in row 1 of column 1.
    ag->addWidget(actions_[i], int(i % 4), int(i / 4));
    // The state change, not the click: a screen reader ticks a choice without clicking it.
    connect(actions_[i], &QRadioButton::toggled, this, [this](bool on) {
      // A change of choice toggles two buttons; acting on the one switched on is enough.
      if (on) UpdateTerminate();
    });
  }
  v->addWidget(actionGroup_);
  term_ = new QCheckBox(this);
  writeLog_ = new QCheckBox(this);
  lockScreen_ = new QCheckBox(this);
  for (QCheckBox *b : {term_, writeLog_, lockScreen_}) v->addWidget(b);
  nameLabel_ = new QLabel(this);
  name_ = new QLineEdit(this);
  v->addWidget(nameLabel_);
  v->addWidget(name_);
  userHeading_ = new QLabel(this);
  QFont bold = userHeading_->font();
  bold.setBold(true);
  userHeading_->setFont(bold);
  iniCaption_ = new QLabel(this);
  iniPath_ = new QLabel(this);
  v->addWidget(userHeading_);
  v->addWidget(iniCaption_);
  v->addWidget(iniPath_);
  ok_ = AddResultButton("ok", mrOk);
  cancel_ = AddResultButton("cancel", mrCancel);
  v->addLayout(ButtonRow({ok_, cancel_}));
  Retranslate();
}

void TStarterOptionsDialog::Retranslate() {
  configsLabel_->setText(_("Select backup groups"));
  actionGroup_->setTitle(_("Action after backups"));
  const char *actions[] = {N_("None"), N_("Prompt"), N_("Standby"), N_("Hibernate"),
                           N_("Logoff"), N_("Shutdown"), N_("Restart")};
  for (size_t i = 0; i < actions_.size(); ++i) actions_[i]->setText(_(actions[i]));
  term_->setText(_("Terminate all running programs before starting backups"));
  writeLog_->setText(_("Write log file"));
  lockScreen_->setText(_("Lock screen during backup"));
  userHeading_->setText(_("Settings to start backups as different user"));
  iniCaption_->setText(_("Path for settings and log:"));
  // Set only while empty, so a change of language does not overwrite the label given to Setup.
  if (nameLabel_->text().isEmpty()) nameLabel_->setText(_("Name of shortcut:"));
}

void TStarterOptionsDialog::UpdateTerminate() {
  // Programs are ended only before an action that ends the session or suspends the computer.
  bool later = false;
  // Starts at 2 because "None" and "Prompt" come first.
  for (size_t i = 2; i < actions_.size(); ++i) later |= actions_[i]->isChecked();
  term_->setEnabled(later);
  // Unticked as well as disabled, so the tick does not come back when another action is chosen.
  if (!later) term_->setChecked(false);
}

void TStarterOptionsDialog::Setup(const QString &caption, const QString &label, bool showLockScreen,
                                  const QString &configs, const QString &name, const QString &options,
                                  const QString &okCaption) {
  setWindowTitle(caption);
  ok_->setText(okCaption.isEmpty() ? _("OK") : okCaption);
  if (!label.isEmpty()) nameLabel_->setText(label);
  name_->setText(name);
  const QStringList available = CommaTextToList(configs);
  configs_->clear();
  configs_->addItems(available);
  lockShown_ = showLockScreen;
  lockScreen_->setVisible(showLockScreen);
  const TStarterOptions o = ParseStarterOptions(options, available, showLockScreen);
  // Groups named in the options but missing from configs have no row, so they cannot be selected
  // and Options will not return them.
  for (int i = 0; i < configs_->count(); ++i) configs_->item(i)->setSelected(o.Configs.contains(configs_->item(i)->text()));
  // A number outside 0 to 6, such as 7, falls back to "None".
  actions_[size_t(o.Action >= 0 && o.Action <= 6 ? o.Action : 0)]->setChecked(true);
  writeLog_->setChecked(o.WriteLog);
  lockScreen_->setChecked(showLockScreen && o.LockScreen);
  term_->setChecked(o.Terminate);
  ini_ = o.IniPath;
  errorActions_ = o.ErrorActions;
  // The default folder is only displayed; ini_ stays empty, so Options does not turn the default
  // into an explicit path.
  const QString shown = ini_.isEmpty() ? GetDefaultFolders().Settings : ini_;
  iniPath_->setText(QFontMetrics(iniPath_->font()).elidedText(shown, Qt::ElideMiddle, configs_->sizeHint().width()));
  iniPath_->setToolTip(shown);
  // Needed after term_ is set, because the toggled signal of the action ran before that. Options
  // with "Prompt" and Terminate, for example, end up with the box clear and disabled.
  UpdateTerminate();
}

TStarterOptions TStarterOptionsDialog::Options() const {
  TStarterOptions o;
  for (int i = 0; i < configs_->count(); ++i)
    if (configs_->item(i)->isSelected()) o.Configs << configs_->item(i)->text();
  for (size_t i = 0; i < actions_.size(); ++i)
    if (actions_[i]->isChecked()) o.Action = int(i);
  o.Terminate = term_->isEnabled() && term_->isChecked();
  o.WriteLog = writeLog_->isChecked();
  // Asks lockShown_ and not the box's visibility: Options is read after the dialog has closed,
  // when isVisible() is false for all of its children.
  o.LockScreen = lockShown_ && lockScreen_->isChecked();
  o.IniPath = ini_;
  o.ErrorActions = errorActions_;
  return o;
}

QString TStarterOptionsDialog::Name() const { return name_->text(); }

bool EditStarterOptions(QWidget *parent, const QString &caption, const QString &label, bool showLockScreen,
                        const QString &configs, QString &name, QString &options, const QString &okCaption) {
  TStarterOptionsDialog dlg(parent);
  dlg.Setup(caption, label, showLockScreen, configs, name, options, okCaption);
  if (dlg.Execute() != mrOk) return false;
  // The caller's texts are written only from here on, so a cancelled dialog leaves both as they
  // were.
  name = dlg.Name();
  options = StarterCommandLine(dlg.Options());
  return true;
}

}  // namespace arcavel
