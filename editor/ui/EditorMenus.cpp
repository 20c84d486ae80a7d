// The task editor's navigation menu (its context menu and F12), its help menu and keys: each
// navigation item shows the page of a control and focuses or clicks it, so the whole task can
// be reached from one menu; help opens the manual at the page the window shows.
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/UserPrompts.h"
#include "model/ui/TextViewer.h"
#include "editor/OptionsList.h"
#include "editor/TaskChecks.h"
#include "editor/ui/DestinationPanel.h"
#include "editor/ui/FilesPage.h"
#include "editor/ui/TimeSlotPanel.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/OptionsListPanel.h"
#include "editor/ui/SourcesPage.h"
#include "editor/ui/SubDirPage.h"
#include "editor/ui/SwitchesPanel.h"
#include "editor/ui/TaskEditor.h"
#include "editor/ui/TypeListsPanel.h"
#include "editor/ui/TypesPage.h"
#include "model/TaskSummaries.h"
#include "model/ui/HelpWindow.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

namespace arcavel {

namespace {

// Positions in pages_ and in the tabs of the sources page. Help topics and navigation both rely on
// them, so they must follow the order in which the pages are added.
constexpr int kSourcesPage = 0, kSettingsPage = 1, kOtherPage = 2;
constexpr int kSubDirsTab = 0, kFilesTab = 1, kTypesTab = 2;

// The first control of a group that takes the focus by the keyboard (the group when none).
QWidget *GroupControl(QWidget *page, const QString &title) {
  // Groups are found by their visible title, so callers must pass the same translated text the box
  // was given. Without a match the result is null, which FocusIfVisible accepts.
  for (QGroupBox *g : page->findChildren<QGroupBox *>()) {
    if (g->title() != title) continue;
    for (QWidget *c : g->findChildren<QWidget *>())
      if ((c->focusPolicy() & Qt::TabFocus) && c->isVisibleTo(g)) return c;
    return g;
  }
  return nullptr;
}

// Hidden or disabled controls are left alone, as the user could not reach them either.
void FocusIfVisible(QWidget *w) {
  // A widget on a page that is not in front counts as invisible, so callers must switch page and
  // tab before asking for the focus.
  if (w && w->isVisible() && w->isEnabled()) w->setFocus(Qt::OtherFocusReason);
}

// Visibility is not tested here: an enabled button is clicked even while its page is hidden.
void ClickIfEnabled(QAbstractButton *b) {
  if (b && b->isEnabled()) b->click();
}

}  // namespace

QString EditorOverviewTopic() { return QStringLiteral("arcavel-task"); }

// The main page is tested first, so selectionPage counts on the sources page alone; -1 there means
// the focus is outside the selection tabs, and ftp then decides. For example, (0, 1, false) gives
// the files section, (0, -1, true) the FTP section, and (1, 2, true) the settings page.
QString EditorHelpTopic(int page, int selectionPage, bool ftp) {
  if (page == kSettingsPage) return QStringLiteral("arcavel-settings");
  if (page == kOtherPage) return QStringLiteral("arcavel-options");
  if (selectionPage == kFilesTab) return QStringLiteral("arcavel-selections#files");
  if (selectionPage == kTypesTab) return QStringLiteral("arcavel-selections#types");
  if (selectionPage >= 0) return QStringLiteral("arcavel-selections#subdir");
  return ftp ? QStringLiteral("arcavel-task#ftp") : QStringLiteral("arcavel-task#destination");
}

QString TTaskEditor::ContextHelpTopic() const {
  int selectionPage = -1;
  const QWidget *focus = focusWidget();
  // The selection topics need the focus inside the tabs, not just the sources page in front;
  // otherwise, and with no focus at all, the destination help is shown.
  if (pages_->currentIndex() == kSourcesPage && focus && sources_->SubPages()->isAncestorOf(focus))
    selectionPage = sources_->SubPages()->currentIndex();
  return EditorHelpTopic(pages_->currentIndex(), selectionPage, destination_->FtpButton()->isChecked());
}

void TTaskEditor::ShowChangelog() {
  // The file name goes through the translation, so a language can name a changelog of its own.
  const QString file = ProgramDataFolder() + _("changelog-e.txt");
  if (!PathIsFile(file)) {
    prompts_.Error(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}));
    return;
  }
  ShowTextFile(WindowCaption(_("Show log file"), QString()), file, QPoint(-1, -1), stModal,
               ShowDlgButton(sbOpen) | ShowDlgButton(sbPrint), TPrinterSettings{}, false, 0);
}

void TTaskEditor::OpenHomepage() {
  // The project's home is its manual: the start page of the installed copy, in the browser.
  const QString page = HelpTargetOf(QString()).File;
  if (page.isEmpty() || !PathIsFile(page)) {
    prompts_.Error(_("Help is not available on this system!"));
    return;
  }
  const QUrl url = QUrl::fromLocalFile(page);
  // OpenUrl, when set, takes the place of the desktop's browser.
  if (OpenUrl) OpenUrl(url);
  else QDesktopServices::openUrl(url);
}

void TTaskEditor::BuildHelpMenu(QHBoxLayout *row) {
  // The menu items and HandleKey call this without a check, so it must be set before the window
  // handles keys. They look it up when triggered, so a replacement made after this call takes
  // effect, while one made earlier is overwritten here.
  OpenHelpTopic = [](const QString &topic) { OpenHelp(topic); };
  help_ = new QPushButton(_("Help"), this);
  helpMenu_ = new QMenu(help_);
  help_->setMenu(helpMenu_);
  QAction *backup = helpMenu_->addAction(_("Data backups"), this, [this] { OpenHelpTopic(ContextHelpTopic()); });
  backup->setShortcut(Qt::Key_F1);
  QAction *overview = helpMenu_->addAction(_("Overview"), this, [this] { OpenHelpTopic(EditorOverviewTopic()); });
  overview->setShortcut(Qt::Key_F2);
  // The keys are the window's own (keyPressEvent); the menu only shows them.
  for (QAction *a : {backup, overview}) a->setShortcutContext(Qt::WidgetShortcut);
  helpMenu_->addAction(_("License"), this, [this] { OpenHelpTopic(QStringLiteral("arcavel-info#license")); });
  // Shared by the menu item and the Info button, so both show the same text.
  auto version = [this] { prompts_.Info(ProgramVersionText(4) + QStringLiteral("\r\n") + OwnerLineText()); };
  helpMenu_->addAction(_("Version"), this, version);
  helpMenu_->addAction(_("Changelog"), this, &TTaskEditor::ShowChangelog);
  helpMenu_->addAction(_("References"), this, [this] {
    prompts_.Info(_("Arcavel is built with Qt, zlib, OpenSSL, libcurl, SQLite, PCRE2, libacl, libattr and "
                    "libmtp.\r\nMany thanks to their authors and to everyone who contributes to them."));
  });
  helpMenu_->addSeparator();
  helpMenu_->addAction(_("Homepage"), this, &TTaskEditor::OpenHomepage);
  auto *info = new QPushButton(_("Info"), this);
  info->setToolTip(_("Version info"));
  connect(info, &QPushButton::clicked, this, version);
  row->addWidget(help_);
  row->addWidget(info);
}

// Page and tab are switched before the focus is set, since the tree cannot take it while hidden.
// Index 0 of tools_ replaces the type lists that TypeSelection may have left in front.
void TTaskEditor::SubDirSelection() {
  tools_->setCurrentIndex(0);
  pages_->setCurrentIndex(kSourcesPage);
  sources_->SubPages()->setCurrentIndex(kSubDirsTab);
  FocusIfVisible(sources_->SubDirs()->Tree());
}

// Works like SubDirSelection for the files tab; the focus lands on the filter settings button.
void TTaskEditor::FileSelection() {
  tools_->setCurrentIndex(0);
  pages_->setCurrentIndex(kSourcesPage);
  sources_->SubPages()->setCurrentIndex(kFilesTab);
  FocusIfVisible(sources_->Files()->SettingsButton());
}

// Returns false when the types tab is hidden; the sources page is in front by then, but its tab
// and tools_ are unchanged. Callers must check the result before using the type controls, and pass
// focus as false when they set the focus themselves.
bool TTaskEditor::TypeSelection(bool focus) {
  pages_->setCurrentIndex(kSourcesPage);
  if (!sources_->SubPages()->isTabVisible(kTypesTab)) return false;
  sources_->SubPages()->setCurrentIndex(kTypesTab);
  tools_->setCurrentWidget(typeLists_);
  if (focus) FocusIfVisible(sources_->Types()->IncludeList());
  return true;
}

// Many items store pointers to buttons of the source pages and type lists, so those widgets must
// exist before this runs and live as long as the menu. Other items look their control up when
// triggered.
void TTaskEditor::BuildNavigationMenu() {
  nav_ = new QMenu(this);
  nav_->setObjectName(QStringLiteral("NavigationMenu"));
  // The window is the context object, so the connection ends with it. The helpers that use item
  // run during building only.
  auto item = [this](QMenu *menu, const QString &text, auto action) { return menu->addAction(text, this, action); };
  auto showPage = [this](int page) { pages_->setCurrentIndex(page); };

  // Destination.
  QMenu *dest = nav_->addMenu(_("Backup destination"));
  QMenu *local = dest->addMenu(_("Local or network"));
  // Clicking the radio button lets the panel's own handler do the switch; if it is already
  // checked, nothing happens.
  auto folderKind = [this] { ClickIfEnabled(destination_->FolderButton()); };
  item(local, _("Select"), folderKind);
  item(local, _("Select backup destination directory"), [this] { destination_->ChooseDestination(); });
  item(local, _("Edit backup destination directory"), [this, folderKind] {
    folderKind();
    FocusIfVisible(dest_);
  });
  item(local, _("Connect to network resource using different credentials"), [this] { destination_->EditAccount(); });
  item(local, _("Use volume name instead of mount path"), [this] { destination_->ToggleVolumeForm(); });
  item(local, _("Insert placeholder"), [this] { destination_->InsertPlaceholder(); });
  QMenu *ftp = dest->addMenu(_("FTP server"));
  item(ftp, _("Select"), [this] { ClickIfEnabled(destination_->FtpButton()); });
  // The FTP destination's own button opens its connection settings.
  item(ftp, _("FTP connection"), [this] { ClickIfEnabled(destination_->FtpButton()); });

  // The source folders and their selections.
  auto subDirSel = [this] { SubDirSelection(); };
  QMenu *dirs = nav_->addMenu(_("Directories to be backed up"));
  item(dirs, _("Select and add directory to task"), [this, subDirSel] {
    subDirSel();
    sources_->AddButton()->click();
  });
  item(dirs, _("Select and add files to task"), [this, subDirSel] {
    subDirSel();
    sources_->AddFilesButton()->click();
  });
  item(dirs, _("List of directories to be backed up"), [this, subDirSel] {
    subDirSel();
    FocusIfVisible(sources_->List());
  });
  item(dirs, _("Remove selected directory from task"), [this, subDirSel] {
    subDirSel();
    sources_->RemoveSelected();
  });

  QMenu *detail = nav_->addMenu(_("Detailed selections"));
  QMenu *sub = detail->addMenu(_("Subdirectories"));
  item(sub, _("Select"), subDirSel);
  // Items that show the sub-page and click one of its controls.
  auto clickAfter = [&item](QMenu *menu, const QString &text, auto select, QAbstractButton *button) {
    item(menu, text, [select, button] {
      select();
      ClickIfEnabled(button);
    });
  };
  TSubDirPage *subs = sources_->SubDirs();
  clickAfter(sub, _("All except tagged"), subDirSel, subs->ExceptTagged());
  clickAfter(sub, _("Tagged only"), subDirSel, subs->TaggedOnly());
  QMenu *dirFilters = sub->addMenu(_("Directory filters"));
  clickAfter(dirFilters, _("Edit"), subDirSel, subs->EditFilterButton());
  clickAfter(dirFilters, _("Apply"), subDirSel, subs->ApplyFilterButton());
  clickAfter(dirFilters, _("Remove"), subDirSel, subs->RemoveFilterButton());
  clickAfter(sub, _("Update view"), subDirSel, subs->UpdateButton());

  auto fileSel = [this] { FileSelection(); };
  QMenu *files = detail->addMenu(_("Files"));
  item(files, _("Select"), fileSel);
  item(files, _("Edit filename filter"), [this, fileSel] {
    fileSel();
    ClickIfEnabled(sources_->Files()->SettingsButton());
  });
  item(files, _("Time slot"), [this, fileSel] {
    fileSel();
    FocusIfVisible(sources_->Files()->TimeSlot()->TimeSlotBox());
  });
  clickAfter(files, _("Update view"), fileSel, sources_->Files()->UpdateButton());

  // Folders of individual files have no type selection: the page alone is shown then.
  auto typeSel = [this](bool focus = true) { return TypeSelection(focus); };
  QMenu *types = detail->addMenu(_("Types"));
  // The wrapper matters. Connected directly, typeSel would receive the checked flag of the
  // triggered signal, which is false here, as its focus argument; called without arguments it uses
  // the default true.
  item(types, _("Select"), [typeSel] { typeSel(); });
  item(types, _("Apply a filter for file type selection"), [this, typeSel] {
    if (typeSel()) ClickIfEnabled(sources_->Types()->FilterButton());
  });
  item(types, _("Include all file types"), [this, typeSel] {
    if (typeSel()) sources_->Types()->MoveAll(true);
  });
  item(types, _("Include selected file types"), [this, typeSel] {
    if (typeSel()) sources_->Types()->Move(true);
  });
  item(types, _("Exclude all file types"), [this, typeSel] {
    if (typeSel()) sources_->Types()->MoveAll(false);
  });
  item(types, _("Update view"), [this, typeSel] {
    if (typeSel()) ClickIfEnabled(sources_->Types()->UpdateButton());
  });

  // The preconfigured type lists beside the types page.
  auto presetSel = [this, typeSel] {
    // The focus is meant for the combo of the type lists, so TypeSelection is told not to give it
    // to the include list.
    if (!typeSel(false)) return false;
    FocusIfVisible(typeLists_->Combo());
    return true;
  };
  QMenu *presets = detail->addMenu(_("Preconfigured file type lists"));
  item(presets, _("Select"), [presetSel] { presetSel(); });
  const std::pair<QString, QPushButton *> presetItems[] = {
      {_("New"), typeLists_->NewButton()},       {_("Update"), typeLists_->UpdateButton()},
      {_("Apply"), typeLists_->ApplyButton()},   {_("Remove"), typeLists_->DeleteButton()},
      {_("Load"), typeLists_->LoadButton()},     {_("Save"), typeLists_->SaveButton()},
  };
  for (const auto &entry : presetItems) {
    // The array is gone once this function returns, so each action keeps its own copy of the
    // button pointer.
    QPushButton *button = entry.second;
    item(presets, entry.first, [presetSel, button] {
      if (presetSel()) ClickIfEnabled(button);
    });
  }

  // Task settings.
  auto settings = [showPage] { showPage(kSettingsPage); };
  QMenu *task = nav_->addMenu(_("Task settings"));
  item(task, _("Select"), [this, settings] {
    settings();
    // The group is looked up after the page switch and at each use; if the title is not found,
    // just the page is shown.
    FocusIfVisible(GroupControl(method_, _("Backup method")));
  });
  QMenu *method = task->addMenu(_("Backup method"));
  // One mode number serves as key for the caption, the method button and the action's data. The
  // menu order is free of the numbering: in {0, 1, 3, 2} the third item selects mode 3. The data
  // lets an action be identified without relying on its position or text.
  auto methodItems = [&](QMenu *group, std::initializer_list<int> modes) {
    for (int m : modes) {
      QAction *a = item(group, DestModeCaption(m), [this, settings, m] {
        settings();
        ClickIfEnabled(method_->MethodButton(m));
      });
      a->setData(m);
    }
  };
  // Modes 0 to 3 are offered as separate files and 4 to 7 as zip archives.
  QMenu *separate = method->addMenu(_("Separate files"));
  methodItems(separate, {0, 1, 3, 2});
  QMenu *zip = method->addMenu(_("Zip archive(s)"));
  methodItems(zip, {4, 5, 6, 7});
  item(zip, _("Name of zip archive"), [this, settings] {
    settings();
    FocusIfVisible(method_->ZipName());
  });
  item(task, _("Backup mode"), [this, settings] {
    settings();
    FocusIfVisible(method_->ModeBox());
  });
  item(task, _("File processing"), [this, settings] {
    settings();
    FocusIfVisible(GroupControl(method_, _("File processing")));
  });
  item(task, _("Miscellaneous"), [this, settings] {
    settings();
    FocusIfVisible(GroupControl(method_, _("Miscellaneous")));
  });

  // Other options.
  auto other = [showPage] { showPage(kOtherPage); };
  QMenu *options = nav_->addMenu(_("Other options"));
  item(options, _("Synchronize backup directory"), [this, other] {
    other();
    FocusIfVisible(switches_->SyncBox());
  });
  item(options, _("Security backup of old file versions"), [this, other] {
    other();
    FocusIfVisible(switches_->KeepBakBox());
  });
  item(options, _("Settings for automatic E-Mail delivery after backup"), [this, other] {
    other();
    FocusIfVisible(switches_->MailBox());
  });
  item(options, _("Apply external programs before and after backup"), [this, other] {
    other();
    FocusIfVisible(switches_->PreBox());
  });
  QMenu *misc = options->addMenu(_("Miscellaneous"));
  // The topics come from the options list, so a new one appears here once kOptionsTopicCount and
  // OptionsTopicCaption cover it. The index is also kept as the action's data.
  for (int t = 0; t < kOptionsTopicCount; ++t) {
    QAction *a = item(misc, Translate(OptionsTopicCaption(t)), [this, other, t] {
      other();
      options_->ShowTopic(t);
    });
    a->setData(t);
  }
}

// Reached when the child under the mouse has not handled the request itself; the destination
// field, for instance, opens its own menu.
void TTaskEditor::contextMenuEvent(QContextMenuEvent *event) {
  nav_->popup(event->globalPos());
  event->accept();
}

// Speaks up for the focused control: the folder list reports the state of its selected entry,
// trees stay silent, and other controls show their own tooltip. Without a focus or a tooltip
// nothing appears.
void TTaskEditor::ShowFocusHint() {
  QWidget *w = focusWidget();
  if (!w) return;
  QListWidget *list = sources_->List();
  if (w == list || list->isAncestorOf(w)) {
    // The folder list tells whether the selected folder is backed up; without one, nothing.
    const QListWidgetItem *item = list->currentItem();
    // Qt can have a current item that is not selected, so both are required before its check mark
    // is reported.
    if (!item || !item->isSelected()) return;
    prompts_.ShowMessage(mdtCustom, item->checkState() == Qt::Checked ? _("Backup of directory enabled")
                                                                      : _("Backup of directory disabled"));
    return;
  }
  // Trees show their folder names themselves.
  for (QWidget *p = w; p && p != this; p = p->parentWidget())
    if (qobject_cast<QTreeView *>(p)) return;
  const QString hint = w->toolTip();
  if (!hint.isEmpty()) prompts_.ShowMessage(mdtCustom, hint);
}

// Returns true when the key is used up, and false to let the focused control or the dialog have
// it. Both keyPressEvent and eventFilter come through here, so a key acts the same whichever way
// it arrives.
bool TTaskEditor::HandleKey(QKeyEvent *event) {
  // The keypad flag is dropped because the modifiers are compared for equality below.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  // The function keys react with Shift or Alt held too, not with Ctrl.
  if (!(mods & Qt::ControlModifier)) {
    // Keys without Ctrl end in this switch. The default returns false, so ordinary typing still
    // reaches the focused field.
    switch (event->key()) {
      case Qt::Key_F1: OpenHelpTopic(ContextHelpTopic()); return true;
      case Qt::Key_F2: OpenHelpTopic(EditorOverviewTopic()); return true;
      case Qt::Key_F5: UpdateView(); return true;
      case Qt::Key_F10:
        taskMenu_->popup(taskMenuButton_->mapToGlobal(taskMenuButton_->rect().bottomRight()));
        return true;
      case Qt::Key_F11: ShowFocusHint(); return true;
      // Opens at the window's upper right corner, as there is no mouse position to go by.
      case Qt::Key_F12: nav_->popup(mapToGlobal(QPoint(width(), 0))); return true;
      default: return false;
    }
  }
  TSubDirPage *subs = sources_->SubDirs();
  // An exact comparison: with Alt held as well, the combination matches neither this block nor the
  // Ctrl one.
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    switch (event->key()) {
      case Qt::Key_A:
        SubDirSelection();
        ClickIfEnabled(subs->ApplyFilterButton());
        return true;
      case Qt::Key_B:
        SubDirSelection();
        sources_->Preview(false, true);
        return true;
      case Qt::Key_D:
        SubDirSelection();
        ClickIfEnabled(subs->EditFilterButton());
        return true;
      case Qt::Key_F:
        FileSelection();
        ClickIfEnabled(sources_->Files()->SettingsButton());
        return true;
      case Qt::Key_Y:
        // With the types tab hidden nothing is clicked, yet the key still counts as handled and
        // goes no further.
        if (TypeSelection(false)) {
          ClickIfEnabled(sources_->Types()->FilterButton());
          // Set again after the click, so the type lists are in front whatever the click brought
          // up.
          tools_->setCurrentWidget(typeLists_);
          FocusIfVisible(sources_->Types()->OnlyThese());
        }
        return true;
      default: return false;
    }
  }
  // Ctrl alone is accepted. On Windows AltGr arrives as Ctrl and Alt together, so characters typed
  // with it are not taken for commands.
  if (mods != Qt::ControlModifier) return false;
  switch (event->key()) {
    case Qt::Key_B:
      SubDirSelection();
      FocusIfVisible(sources_->List());
      return true;
    case Qt::Key_D:
      SubDirSelection();
      ClickIfEnabled(sources_->AddButton());
      return true;
    case Qt::Key_F: FileSelection(); return true;
    case Qt::Key_O:
      pages_->setCurrentIndex(kOtherPage);
      FocusIfVisible(switches_->SyncBox());
      return true;
    case Qt::Key_S:
      pages_->setCurrentIndex(kSettingsPage);
      FocusIfVisible(GroupControl(method_, _("Backup method")));
      return true;
    case Qt::Key_T:
      tools_->setCurrentIndex(0);
      pages_->setCurrentIndex(kSourcesPage);
      // Opens the folder dialog, or the server settings when the destination is FTP; the panel
      // decides.
      destination_->ChooseDestination();
      return true;
    case Qt::Key_U:
      SubDirSelection();
      FocusIfVisible(subs->ExceptTagged());
      return true;
    case Qt::Key_Y:
      // The selection runs without setting the focus, and the list is opened only if the types tab
      // is available.
      if (TypeSelection(false)) typeLists_->ShowList();
      return true;
    default: return false;
  }
}

void TTaskEditor::keyPressEvent(QKeyEvent *event) {
  if (HandleKey(event)) return;
  // Keys not used above keep the dialog's standard behaviour, such as Escape closing it.
  QDialog::keyPressEvent(event);
}

// Does two jobs: a source folder dragged onto the tree is removed from the task, and the window's
// keys work while a child has the focus. Returning true keeps an event from the watched widget.
bool TTaskEditor::eventFilter(QObject *watched, QEvent *event) {
  if (watched == tree_->viewport()) {
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
      // Qt derives its drag enter and drag move events from QDropEvent, so one cast covers the
      // three types.
      auto *drag = static_cast<QDropEvent *>(event);
      // Drags of another format are refused here, and the tree does not get to handle them.
      if (!drag->mimeData()->hasFormat(QLatin1String(kSourceLineDrag))) {
        drag->ignore();
        return true;
      }
      drag->acceptProposedAction();
      // The dragged data is not read: what is removed is up to the remove button's own handler,
      // and a disabled button makes the drop do nothing.
      if (type == QEvent::Drop) ClickIfEnabled(sources_->RemoveButton());
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress && isVisible()) {
    auto *w = qobject_cast<QWidget *>(watched);
    // Events for the window itself are left to keyPressEvent, or an unhandled key would go through
    // HandleKey twice. The window() test leaves out keys typed in other dialogs and in open menus,
    // which are windows of their own.
    if (w && w != this && w->window() == this && HandleKey(static_cast<QKeyEvent *>(event))) return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace arcavel
