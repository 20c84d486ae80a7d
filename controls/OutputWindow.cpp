/*
 * Shows a text in a window that either waits for the user or closes by itself, the delay deciding
 * both the button and the modality. Each window owns itself through WA_DeleteOnClose, so nothing
 * may use the pointer once it has closed.
 */
#include "controls/OutputWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace arcavel {

TOutputWindow::TOutputWindow(QWidget *parent) : TDialogBase(parent) {
  view_ = new QPlainTextEdit(this);
  view_->setReadOnly(true);
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  auto *main = new QVBoxLayout(this);
  main->addWidget(view_, 1);
  main->addLayout(ButtonRow({ok_}));
  resize(600, 360);
  Retranslate();
}

void TOutputWindow::Retranslate() {
  // Only an empty title is filled, so a later call leaves the one given to Setup.
  if (windowTitle().isEmpty()) setWindowTitle(DialogText("Show text"));
  ok_->setText(DialogText("OK"));
}

void TOutputWindow::Setup(const QString &title, const QString &text, bool showButton) {
  setWindowTitle(title);
  view_->setPlainText(text);
  ok_->setVisible(showButton);
}

void ShowTextWindow(const QString &title, const QString &text, int delaySeconds) {
  if (text.isEmpty()) return;
  auto *w = new TOutputWindow(QApplication::activeWindow());
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->Setup(title, text, delaySeconds <= 0);
  if (delaySeconds <= 0) {
    w->exec();
    return;
  }
  // The window is the timer's context: closing it early deletes it and drops the pending call.
  QTimer::singleShot(delaySeconds * 1000, w, &QWidget::close);
  w->show();
}

}  // namespace arcavel
