#pragma once
// Parts the server dialogs (FTP and mail) share.

#include "platform/Translate.h"

#include <QString>
#include <QToolButton>

namespace arcavel {

// The choices of a secure connection, in the order of the stored mode; translated where shown.
inline const char *const kSecureModes[] = {N_("None"), N_("If available (explicit)"), N_("Require (explicit)"), N_("Always (implicit)")};

// A small button beside a field; text in UTF-8.
inline QToolButton *FieldToolButton(const char *text) {
  auto *b = new QToolButton;
  b->setText(QString::fromUtf8(text));
  return b;
}

}  // namespace arcavel
