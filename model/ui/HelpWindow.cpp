/*
 * Finds the manual page for a topic and shows it in a single window shared by the whole program.
 * OpenHelp creates the window when needed, resolves the topic with HelpTargetOf and passes the
 * result to ShowTopic, which loads the page and looks for the heading. Links clicked inside a page
 * come back through doSetSource to the same two functions. Closing the window deletes it, and the
 * shared pointer then becomes null, so the next OpenHelp starts afresh.
 */
#include "model/ui/HelpWindow.h"

#include "base/ProgramPaths.h"
#include "controls/DialogBase.h"
#include "controls/MessageBox.h"
#include "controls/WindowPlacement.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QUrl>

namespace arcavel {

namespace {

// Empty means that no folder was set, and HelpFolder then uses the default.
QString &FolderOverride() {
  static QString folder;
  return folder;
}

// A QPointer clears itself when the window is deleted on close, so no caller is left with a
// dangling pointer.
QPointer<THelpWindow> &Window() {
  static QPointer<THelpWindow> window;
  return window;
}

}  // namespace

QString HelpFolder() {
  QString f = FolderOverride();
  if (f.isEmpty()) f = ProgramDataFolder() + QStringLiteral("manual/");
  // Callers append file names directly, so the delimiter must be there even if SetHelpFolder was
  // given none.
  if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
  return f;
}

void SetHelpFolder(const QString &folder) { FolderOverride() = folder; }

// Topic "arcavel-options.html#passwords" is split into Anchor "passwords" and page
// "arcavel-options", which gives the file "arcavel-options.md" in the help folder. The anchor is
// cut off first, because only then does ".html" stand at the end.
THelpTarget HelpTargetOf(const QString &topic) {
  THelpTarget t;
  QString page = topic;
  const qsizetype hash = page.indexOf(QLatin1Char('#'));
  if (hash >= 0) {
    t.Anchor = page.mid(hash + 1);
    page.truncate(hash);
  }
  if (page.endsWith(QLatin1String(".html"), Qt::CaseInsensitive)) page.chop(5);
  // Only a plain page name: a topic never reaches outside the manual's folder.
  page = FileNameOfPath(page);
  const QString folder = HelpFolder();
  if (page.isEmpty()) {
    if (EntryExists(folder + QStringLiteral("index.md"))) {
      page = QStringLiteral("index");
    } else {
      // Sorted by name, so the choice of start page does not depend on the order of the file
      // system; chopped(3) removes ".md".
      const QStringList pages = QDir(folder).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
      if (!pages.isEmpty()) page = pages.first().chopped(3);
    }
  }
  // File stays empty when the folder holds no page at all, and ShowTopic answers that with false.
  if (!page.isEmpty()) t.File = folder + page + QStringLiteral(".md");
  return t;
}

// Blanks on both sides of a dropped sign are kept, so "Copy & Move" gives "copy--move". Only the
// plain blank becomes "-"; a tab inside the text is dropped.
QString HeadingAnchor(const QString &heading) {
  QString a;
  for (QChar c : heading.trimmed().toLower()) {
    if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
      a += c;
    else if (c == QLatin1Char(' '))
      a += QLatin1Char('-');
  }
  return a;
}

THelpWindow::THelpWindow(QWidget *parent) : QTextBrowser(parent) {
  // Keeps it a window of its own even when it has a parent.
  setWindowFlag(Qt::Window);
  setOpenLinks(true);
  setOpenExternalLinks(true);
  // A row below the page with the window's own Close button.
  buttonRow_ = new QWidget(this);
  auto *row = new QHBoxLayout(buttonRow_);
  row->setContentsMargins(6, 4, 6, 4);
  row->addStretch();
  close_ = new QPushButton(_("Close"), buttonRow_);
  close_->setObjectName(QStringLiteral("helpClose"));
  close_->setAutoDefault(false);
  row->addWidget(close_);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto *shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
  }
  PlaceButtonRow();
  resize(720, 560);
}

// Reserves a strip below the page and lays the button row into it, so the row does not scroll with
// the text. The margin is set first because it changes the viewport's geometry, which is read
// next.
void THelpWindow::PlaceButtonRow() {
  const int height = buttonRow_->sizeHint().height();
  setViewportMargins(0, 0, 0, height);
  const QRect area = viewport()->geometry();
  // QRect::bottom is the last row inside the area: with top 0 and height 500 it is 499, so the
  // buttons start at 500.
  buttonRow_->setGeometry(area.left(), area.bottom() + 1, area.width(), height);
}

void THelpWindow::resizeEvent(QResizeEvent *event) {
  QTextBrowser::resizeEvent(event);
  PlaceButtonRow();
}

void THelpWindow::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) close_->setText(_("Close"));
  QTextBrowser::changeEvent(event);
}

bool THelpWindow::ShowTopic(const THelpTarget &target) {
  QFile f(target.File);
  // Nothing has been changed up to here, so a page that cannot be read leaves the one on show in
  // place.
  if (target.File.isEmpty() || !f.open(QIODevice::ReadOnly)) return false;
  file_ = target.File;
  heading_.clear();
  document()->setMarkdown(QString::fromUtf8(f.readAll()));
  // Relative references are resolved against this address; without the final slash the folder's
  // own name would be dropped as if it were a file.
  document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(file_).absolutePath() + QLatin1Char('/')));
  // The heading named by the anchor; else the first whose anchor begins with it and a "-"
  // ("ext" finds "External programs"), so short topic names stay valid when a title grows.
  const QString anchor = target.Anchor.toLower();
  QTextBlock found;
  // The first pass goes through the whole page for an exact match before a prefix is accepted:
  // anchor "log" finds the heading "Log" even if "Log files" comes earlier.
  for (int pass = 0; pass < 2 && !found.isValid() && !anchor.isEmpty(); ++pass) {
    for (QTextBlock b = document()->begin(); b.isValid() && !found.isValid(); b = b.next()) {
      // Level 0 is ordinary text.
      if (b.blockFormat().headingLevel() == 0) continue;
      const QString a = HeadingAnchor(b.text());
      if (pass == 0 ? a == anchor : a.startsWith(anchor)) found = b;
    }
  }
  if (found.isValid()) {
    heading_ = found.text();
    setTextCursor(QTextCursor(found));
  }
  if (heading_.isEmpty()) moveCursor(QTextCursor::Start);
  // Put the heading at the top of the view, not merely somewhere in it.
  verticalScrollBar()->setValue(heading_.isEmpty() ? 0 : int(document()->documentLayout()->blockBoundingRect(textCursor().block()).top()));
  // The first block of the page, normally its main heading, serves as window title.
  const QString title = document()->begin().text();
  setWindowTitle(title.isEmpty() ? _("Help") : title);
  return true;
}

void THelpWindow::doSetSource(const QUrl &name, QTextDocument::ResourceType type) {
  // Links between pages of the manual ("other.md#anchor") open as topics.
  if (name.isRelative() || name.isLocalFile()) {
    const QString path = name.isLocalFile() ? name.toLocalFile() : name.path();
    // A link of the form "#anchor" has no path and means the current page, which is loaded again
    // and scrolled.
    if (path.isEmpty() && name.hasFragment()) {
      ShowTopic({file_, name.fragment()});
      return;
    }
    if (path.endsWith(QLatin1String(".md"))) {
      // Only the name of the page is passed on, so the link is looked up in the help folder
      // whatever folder it names. If the page is missing, the current one stays.
      ShowTopic(HelpTargetOf(BaseNameOfPath(path) +
                             (name.hasFragment() ? QLatin1Char('#') + name.fragment() : QString())));
      return;
    }
  }
  QTextBrowser::doSetSource(name, type);
}

THelpWindow *HelpWindow() { return Window(); }

void OpenHelp(const QString &topic) {
  if (!Window()) {
    Window() = new THelpWindow;
    Window()->setAttribute(Qt::WA_DeleteOnClose);
  }
  THelpWindow *w = Window();
  if (!w->ShowTopic(HelpTargetOf(topic))) {
    // A window that has not shown a page yet would be blank, so it is closed; one that has a page
    // stays open with it.
    if (w->CurrentFile().isEmpty()) w->close();
    ErrorDialog(_("Help is not available on this system!"));
    return;
  }
  // Opened from a modal dialog, the window would be blocked by it: it is modal itself then.
  const Qt::WindowModality modality = QApplication::activeModalWidget() && QApplication::activeModalWidget() != w
                                          ? Qt::ApplicationModal
                                          : Qt::NonModal;
  if (w->windowModality() != modality) {
    // Qt applies a new modality only when a window is shown again, so it is hidden here and shown
    // by the block below.
    w->hide();
    w->setWindowModality(modality);
  }
  if (!w->isVisible()) {
    w->show();
    FitFormIntoWorkArea(w);
  }
  w->raise();
  w->activateWindow();
}

void InstallHelp() {
  TDialogBase::SetHelpHandler([](QWidget *dialog) {
    QString topic;
    // Goes up from the dialog to the first widget with a topic, so a dialog without one uses its
    // parent's. If none has one, the empty topic opens the start page.
    for (QWidget *w = dialog; w && topic.isEmpty(); w = w->parentWidget())
      topic = w->property(kHelpTopicProperty).toString();
    OpenHelp(topic);
  });
}

}  // namespace arcavel
