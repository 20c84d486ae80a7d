// Gallery entries of the task editor: the window on each page and sub-page with a sample task
// (directory filters, the preconfigured type lists), its navigation menu, the preview window
// and the files dialog.
#include "base/UserPrompts.h"
#include "editor/ui/DesktopIconDialog.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/PhDirDialog.h"
#include "editor/ui/PreviewWindow.h"
#include "editor/ui/SelectFilesDialog.h"
#include "editor/ui/SourcesPage.h"
#include "editor/TypeLists.h"
#include "editor/ui/TaskEditor.h"
#include "tests/gallery/Gallery.h"
#include "tests/support/TestSupport.h"

#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>

namespace arcavel {
namespace {

// A sample folder tree that lives as long as the gallery.
const QString &SampleRoot() {
  // Both statics are set up on the first call only, in this order: the folder must exist before
  // the initialiser of "made" writes into it. The lambda can use dir without a capture because it
  // is static.
  static test::TempDir dir;
  static const bool made = [] {
    for (const char *f : {"Documents/letters/a.odt", "Documents/photos/b.jpg", "Documents/old/c.txt", "Music/d.ogg"})
      test::WriteFile(dir.file(QString::fromLatin1(f)), "x");
    // The value has no meaning of its own; it gives the static something to initialise, which
    // makes the loop run once.
    return true;
  }();
  (void)made;
  return dir.path();
}

TScriptedPrompts &Prompts() {
  // Static because the editors are given this object and are returned to the caller, so it has to
  // outlive the entry that built them. All sample editors share it.
  static TScriptedPrompts p;
  return p;
}

// Builds an editor, fills the task in its session, has it displayed and only then chooses page,
// sub-page and row. The other entries start from this result and change what they need.
std::unique_ptr<TTaskEditor> SampleEditor(int page, int subPage) {
  auto ed = std::make_unique<TTaskEditor>(Prompts(), TTaskDefaults{});
  // A reference, so the lines below write into the session's own task; the window is brought up to
  // date by ShowTask further down.
  TBackupTask &t = ed->Session().Task;
  t.Destination = QStringLiteral("/media/backup/Daily");
  t.DestMode = bmFullPath;
  TExtensionList docs;
  docs.VPath = docs.SPath = SampleRoot() + QStringLiteral("/Documents");
  docs.IsAvailable = true;
  // The excluded folder has to be given as a full path with a closing slash. The name "old"
  // returns in DirMask and as the first of the task's mask expressions.
  docs.SubDirList.Add(docs.SPath + QStringLiteral("/old/"), true);
  docs.DirMask = {QStringLiteral("old")};
  t.MaskExprs = {QStringLiteral("old"), QStringLiteral("#^tmp"), QStringLiteral("*/Documents/photos/")};
  // The additions must precede the indexed access below, since entries 0 and 1 exist only after
  // them.
  for (const char *k : {"ODT", "JPG"}) docs.Include.Add(QString::fromLatin1(k));
  docs.Include[0].Data.FileCount = 12;
  docs.Include[1].Data.FileCount = 240;
  // Sizes on both sides of 1 MiB, so that the type lists show green and red gauges.
  docs.Include[0].Data.SizeCount = 614400;
  // Together with the 614400 bytes (600 KiB) of entry 0 this makes 734003200, exactly 700 MiB, the
  // value given to IBytes below.
  docs.Include[1].Data.SizeCount = 733388800;
  docs.Exclude.Add(QStringLiteral("TXT"));
  // The excluded type keeps its own figures; its 3 files and 30720 bytes are not part of the
  // totals below.
  docs.Exclude[0].Data.FileCount = 3;
  docs.Exclude[0].Data.SizeCount = 30720;
  // The totals are written by hand and must follow the included types: 12 + 240 = 252 files.
  docs.ICount = 252;
  docs.IBytes = 734003200;
  TExtensionList music;
  music.VPath = music.SPath = SampleRoot() + QStringLiteral("/Music");
  music.IsAvailable = true;
  music.FFilter.SetFilter(QStringLiteral("*.ogg|*.flac"));
  music.FFilter.SetMode(fmInclude);
  // The braces copy both lists into the task, so later changes to docs or music would not reach
  // it; they must be complete here.
  t.Dirs = {docs, music};
  // Displays the finished task. It comes before the row is chosen, because the source list needs
  // its entries first.
  ed->ShowTask();
  ed->resize(980, 700);
  ed->Pages()->setCurrentIndex(page);
  // Set for every main page. With page 1 in front the sub-page is selected behind it and does not
  // show.
  ed->Sources()->SubPages()->setCurrentIndex(subPage);
  ed->Sources()->List()->setCurrentRow(0);
  return ed;
}

// The first number picks the main page and the second the sub-page of the sources: 0, 1 and 2 in
// these three entries.
ARCAVEL_GALLERY_ENTRY("task-editor-subdirectories", [] { return SampleEditor(0, 0); });
ARCAVEL_GALLERY_ENTRY("task-editor-files", [] { return SampleEditor(0, 1); });
ARCAVEL_GALLERY_ENTRY("task-editor-types", [] { return SampleEditor(0, 2); });
ARCAVEL_GALLERY_ENTRY("task-editor-settings", [] { return SampleEditor(1, 0); });
ARCAVEL_GALLERY_ENTRY("task-editor-type-lists", [] {
  // Static because the editor receives a pointer to it and lives on after this lambda has
  // returned.
  static TPresetTypeLists lists;
  // Starts each run with fresh lists, so that a repeated call does not build on the entries of the
  // last one.
  lists = TPresetTypeLists();
  lists.Put({QStringLiteral("Office documents"), buInclude,
             {QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("docx"), QStringLiteral("xlsx")}});
  lists.Put({QStringLiteral("No media"), buExclude, {QStringLiteral("mp3"), QStringLiteral("mp4"), QStringLiteral("ogg")}});
  auto ed = SampleEditor(0, 2);
  ed->SetTypeLists(&lists);
  ed->Tools()->setCurrentIndex(1);
  return ed;
});
ARCAVEL_GALLERY_ENTRY("task-editor-zip", [] {
  auto ed = SampleEditor(1, 0);
  // A click runs the handlers connected to the button, as a user's choice would, so the page
  // follows along without the task being set by hand.
  ed->Method()->MethodButton(4)->click();
  return ed;
});

// The navigation menu, shown as a menu of its own; the editor lends it its items.
class TNavigationMenuSample : public QMenu {
 public:
  // addActions takes over no ownership: the menu shows the very actions of the editor's menu. The
  // editor is built in the initialiser list, so they exist when the body runs.
  TNavigationMenuSample() : editor_(SampleEditor(0, 0)) { addActions(editor_->NavigationMenu()->actions()); }
  // This body runs before the members are destroyed, so the menu lets go of the lent actions while
  // the editor still keeps them alive.
  ~TNavigationMenuSample() override { clear(); }

 private:
  // Held only for its actions; without it the menu would lose its items as soon as the constructor
  // ended.
  std::unique_ptr<TTaskEditor> editor_;
};

// The "Backup task" menu beside the task line.
class TTaskMenuSample : public QMenu {
 public:
  TTaskMenuSample() : editor_(SampleEditor(0, 0)) { addActions(editor_->TaskMenu()->actions()); }
  // As in the navigation sample, the lent actions are released before editor_ goes.
  ~TTaskMenuSample() override { clear(); }

 private:
  std::unique_ptr<TTaskEditor> editor_;
};

// The pointer is converted to QWidget, whose destructor is virtual, so deleting it still runs
// clear() and frees the editor.
ARCAVEL_GALLERY_ENTRY("task-editor-task-menu",
                      [] { return std::unique_ptr<QWidget>(std::make_unique<TTaskMenuSample>()); });

// The "Files" page of a folder that takes only files without the hidden attribute, between two
// sizes.
ARCAVEL_GALLERY_ENTRY("task-editor-files-conditions", [] {
  auto ed = SampleEditor(0, 1);
  // A reference to the first source folder inside the session; the music folder behind it keeps
  // its sample values.
  TExtensionList &docs = ed->Session().Task.Dirs.front();
  docs.Attributes.Hidden = amExclude;
  docs.Attributes.ReadOnly = amInclude;
  // The limits are 1 KiB and 10 MiB (10 x 1048576 = 10485760).
  docs.SizeLimits = {szBetween, 1024, 10485760};
  // A short folder, so that the list entry shows the whole condition in every language.
  docs.VPath = docs.SPath = QStringLiteral("/home/anna/Docs");
  // SampleEditor has already displayed the unchanged task, so it must be displayed again. Sub-page
  // and row are then chosen anew, whatever the refresh leaves selected.
  ed->ShowTask();
  ed->Sources()->SubPages()->setCurrentIndex(1);
  ed->Sources()->List()->setCurrentRow(0);
  return ed;
});

ARCAVEL_GALLERY_ENTRY("desktop-shortcut", [] {
  auto dlg = std::make_unique<TDesktopIconDialog>();
  dlg->Setup(QStringLiteral("Create Desktop shortcut to start backups"), QStringLiteral("\"/home/user/Documents/Arcavel/Daily.buj\""),
             QStringLiteral("\"2: Daily\",\"5: Photos\""), QStringLiteral("Arcavel-Bu-Daily"), QStringLiteral("Backup: Daily"),
             QStringLiteral(" -prompt:delay -hide -end:shutdown"), 0);
  return dlg;
});

// The source list's menu, with one folder that is no longer there.
class TSourceMenuSample : public QMenu {
 public:
  TSourceMenuSample() : editor_(SampleEditor(0, 0)) {
    // back() is the music folder, the last one SampleEditor puts in. Both paths change together,
    // because the sample keeps them equal.
    editor_->Session().Task.Dirs.back().VPath = editor_->Session().Task.Dirs.back().SPath = QStringLiteral("/media/gone");
    editor_->Session().Task.Dirs.back().IsAvailable = false;
    // Refreshes the editor before the actions are fetched, so that the menu is taken from the
    // changed task.
    editor_->ShowTask();
    addActions(editor_->Sources()->ListMenu()->actions());
  }
  ~TSourceMenuSample() override { clear(); }

 private:
  std::unique_ptr<TTaskEditor> editor_;
};

ARCAVEL_GALLERY_ENTRY("task-editor-source-menu",
                      [] { return std::unique_ptr<QWidget>(std::make_unique<TSourceMenuSample>()); });

ARCAVEL_GALLERY_ENTRY("replace-directory", [] {
  auto dlg = std::make_unique<TPhDirDialog>();
  dlg->Setup(QPoint(-1, -1), QStringLiteral("Replacement for /media/usb/Photos"), QStringLiteral("/media/usb/Photos"));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("task-editor-navigation-menu",
                      [] { return std::unique_ptr<QWidget>(std::make_unique<TNavigationMenuSample>()); });

ARCAVEL_GALLERY_ENTRY("selection-preview", [] {
  TSelectionPreview p;
  // In this sample the number of a folder line equals the file lines directly below it: 2 for the
  // top folder, 0 for old, 1 for photos, together the 3 of p.Files. File lines hold name, time and
  // size between bars.
  p.Lines = {{QStringLiteral("*./"), 2},
             {QStringLiteral(" report.odt|2026-11-02 09:14:00|48 KiB"), 0},
             {QStringLiteral(" budget.ods|2026-10-28 17:40:12|12 KiB"), 0},
             {QStringLiteral("#./old/"), 0},
             {QStringLiteral("*./photos/"), 1},
             {QStringLiteral(" beach.jpg|2026-08-15 12:00:00|3.4 MiB"), 0}};
  p.Files = 3;
  // 3700000 / 1048576 is about 3.53, which agrees with the 3.5 MiB written out in the summary text
  // below.
  p.Bytes = 3700000;
  return std::make_unique<TPreviewWindow>(QStringLiteral("Preview of backup selection"),
                                          QStringLiteral("/home/user/Documents"), QStringLiteral("3 files totaling 3.5 MiB"),
                                          poNotEmpty, p);
});

ARCAVEL_GALLERY_ENTRY("select-files", [] {
  TTextFilter f(true, true);
  // Names the one file that SampleRoot puts into the letters folder, so the filter has something
  // to match.
  f.SetFilter(QStringLiteral("a.odt"));
  f.SetMode(fmInclude);
  // SampleRoot creates the tree on its first call, so this entry also works when no editor entry
  // ran before it.
  return std::make_unique<TSelectFilesDialog>(SampleRoot() + QStringLiteral("/Documents/letters"), f);
});

}  // namespace
}  // namespace arcavel
