/*
 * Gives dialogs shared handling of result codes, help and hint keys, language changes and
 * placement on screen. Result buttons, EndWith and reject all finish through done, whose code
 * Execute returns. The help and hint handlers are shared by every dialog and can be set before one
 * exists.
 */
#include "controls/DialogBase.h"

#include "controls/ImageButtons.h"
#include "controls/WindowPlacement.h"
#include "platform/Translate.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace arcavel {

namespace {
// A local static is built on first use, so a handler can be installed during static initialisation
// too.
TDialogBase::HelpHandler &Help() {
  static TDialogBase::HelpHandler handler;
  return handler;
}

TDialogBase::HintHandler &Hint() {
  static TDialogBase::HintHandler handler;
  return handler;
}
}  // namespace

// Retranslate is not called here, since a virtual call in this constructor would not reach the
// derived class; that class must set its own texts.
TDialogBase::TDialogBase(QWidget *parent) : QDialog(parent) {}

void TDialogBase::SetHelpHandler(HelpHandler handler) { Help() = std::move(handler); }

void TDialogBase::SetHintHandler(HintHandler handler) { Hint() = std::move(handler); }

int TDialogBase::Execute() { return exec(); }

QString TDialogBase::HintFor(QWidget *control) const {
  // There is no control when nothing in the dialog has the focus.
  if (!control) return {};
  if (auto *edit = qobject_cast<QLineEdit *>(control); edit && !edit->placeholderText().isEmpty())
    return edit->placeholderText();
  return control->toolTip();
}

QPushButton *TDialogBase::AddResultButton(const char *glyph, int result) {
  auto *b = new TImageButton(QStringLiteral("dialogs"), QLatin1String(glyph), this);
  // Without a caption the button is named by what it answers.
  static const struct {
    int Result;
    const char *Name;
  } names[] = {{mrOk, N_("OK")}, {mrCancel, N_("Cancel")}, {mrYes, N_("Yes")}, {mrNo, N_("No")}, {mrIgnore, N_("Ignore")}};
  // The glyph's own name wins, and the table fills in only when that is empty. A result outside
  // the table, such as mrRetry, then leaves the name empty.
  QString spoken = GlyphSpokenName(QLatin1String(glyph));
  for (const auto &n : names)
    if (spoken.isEmpty() && n.Result == result) spoken = DialogText(n.Name);
  b->SetSpokenName(spoken);
  connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
  return b;
}

QHBoxLayout *TDialogBase::ButtonRow(std::initializer_list<QWidget *> buttons) {
  // The row has no parent, so the caller must add it to a layout, which then owns it.
  auto *row = new QHBoxLayout;
  row->addStretch();
  for (QWidget *b : buttons) row->addWidget(b);
  return row;
}

void TDialogBase::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QDialog::changeEvent(event);
}

void TDialogBase::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F11) {
    const QString hint = HintFor(focusWidget());
    if (!hint.isEmpty() && Hint()) Hint()(this, hint);
    // F11 ends here even without a hint or handler, while F1 without a handler goes on to QDialog.
    return;
  }
  if (event->key() == Qt::Key_F1 && Help()) {
    Help()(this);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDialogBase::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Done on showing, when derived constructors have already built the contents.
  FitFormIntoWorkArea(this);
}

}  // namespace arcavel
