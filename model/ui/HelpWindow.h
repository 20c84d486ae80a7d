#pragma once
// The program's help: pages of the manual (Markdown files "<page>.md" in the help folder),
// shown in one help window at the topic's anchor. A topic is "page" or "page#anchor" (a
// ".html" after the page name is ignored); an anchor names a heading by its text in lower
// case with blanks as "-" and other punctuation left out; without an exact match the first
// heading whose anchor begins with it is taken. F1 of every dialog opens the topic
// kept in the dialog's property kHelpTopicProperty (after InstallHelp).

#include <QString>
#include <QTextBrowser>

class QPushButton;

namespace arcavel {

inline constexpr const char *kHelpTopicProperty = "helpTopic";

// The folder of the manual, with delimiter: set by SetHelpFolder, else "manual/" in the
// program data folder.
QString HelpFolder();
void SetHelpFolder(const QString &folder);

// The file and anchor a topic names; the start page ("index.md", else the first page of the
// folder) for an empty page name.
struct THelpTarget {
  QString File;
  QString Anchor;
};
THelpTarget HelpTargetOf(const QString &topic);
// The anchor of a heading text ("Wait bits & time-out" gives "wait-bits--time-out").
QString HeadingAnchor(const QString &heading);

// The help window closes with its own Close button, Esc and Ctrl+W (without a window manager
// there is no title bar to close it by).
class THelpWindow : public QTextBrowser {
  Q_OBJECT
 public:
  explicit THelpWindow(QWidget *parent = nullptr);
  QPushButton *CloseButton() const { return close_; }
  // Loads the page of Target and scrolls to its anchor; false when the page cannot be read.
  bool ShowTopic(const THelpTarget &target);
  const QString &CurrentFile() const { return file_; }
  // The heading the window scrolled to (empty when none matched the anchor).
  const QString &CurrentHeading() const { return heading_; }

 protected:
  void doSetSource(const QUrl &name, QTextDocument::ResourceType type) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  void PlaceButtonRow();
  QWidget *buttonRow_ = nullptr;
  QPushButton *close_ = nullptr;
  QString file_;
  QString heading_;
};

// The one help window of the program (none before the first OpenHelp).
THelpWindow *HelpWindow();
// Shows Topic in the help window; when its page is missing the error "Help is not available on
// this system!" is shown.
void OpenHelp(const QString &topic);
// Makes F1 of every dialog open its topic.
void InstallHelp();

}  // namespace arcavel
