#include "jobs/ui/TaskFileDialog.h"

#include "controls/MessageBox.h"

#include <QWidget>

namespace arcavel {

std::function<int(const QString &text)> DialogYesNoCancel(QWidget *window) {
  return [window](const QString &text) {
    return YesNoCancelDialogPos(window->mapToGlobal(QPoint(window->width() / 2, window->height() / 3)), text, mbNo);
  };
}

std::function<void(const QString &text)> DialogErrorBox() {
  return [](const QString &text) { ErrorDialog(text); };
}

}  // namespace arcavel
