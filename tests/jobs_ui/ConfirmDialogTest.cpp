// The confirmation dialog on a small work list: "Yes" refused while nothing is selected,
// directory states following file clicks, order by size, search masks, and the viewer
// programs started with an argument list.
#include "jobs/ui/ConfirmDialog.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Requires.h"

#include <QLabel>
#include <QTest>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Drives TConfirmDialog over an in-memory work list and reads the outcome from its widgets, the
// list's selection flags and the scripted prompts. Fill adds items in a fixed order, and the tests
// pass those positions to NodeOf and GetSelected: 0 root, 1 A, 2 to 4 its files, 5 S, 6 s.txt, 7
// B, 8 z.doc. Inserting an item therefore shifts the numbers used further down. TConfirmFixture
// ties list, dialog and prompts together, while the thread and archive tests build their own.
// Tests that would launch programs swap the functions held by ExternalStarter() and put the saved
// ones back at the end.
QDateTime At(int day) { return QDateTime(QDate(2024, 1, day), QTime(8, 0), Qt::UTC); }

// root /b; A (old_report.txt, a.docx, big.bin) with subfolder A/S (s.txt); B (z.doc).
void Fill(TFileTransferList &l, bool selected) {
  l.AddItem("/b", ftRoot, "/b", QString(), At(1), 0);
  l.AddItem("A", ftDir, "/b/A", "/r/A", At(1), 0);
  // A's three files rank differently by name, date and size, which is what OrderAndSearch relies
  // on: days 3, 2, 4 and sizes 10, 5000, 300 for old_report.txt, a.docx, big.bin.
  l.AddItem("old_report.txt", ftFile, "/b/A/old_report.txt", "/r/A/old_report.txt", At(3), 0, 0, 10, 10, false, false, false, selected);
  l.AddItem("a.docx", ftFile, "/b/A/a.docx", "/r/A/a.docx", At(2), 0, 0, 5000, 10, false, false, false, selected);
  l.AddItem("big.bin", ftFile, "/b/A/big.bin", "/r/A/big.bin", At(4), 0, 0, 300, 10, false, false, false, selected);
  l.AddItem("S", ftDir, "/b/A/S", "/r/A/S", At(1), 0);
  l.AddItem("s.txt", ftFile, "/b/A/S/s.txt", "/r/A/S/s.txt", At(1), 0, 0, 1, 1, false, false, false, selected);
  l.AddItem("B", ftDir, "/b/B", "/r/B", At(1), 0);
  l.AddItem("z.doc", ftFile, "/b/B/z.doc", "/r/B/z.doc", At(5), 0, 0, 7, 7, false, false, false, selected);
}

struct TConfirmFixture {
  // Declared before dlg so that it is destroyed after it; the dialog works on this very list, and
  // the tests read the ticks back from it.
  TFileTransferList list;
  std::unique_ptr<TConfirmDialog> dlg;
  std::shared_ptr<TScriptedPrompts> prompts = std::make_shared<TScriptedPrompts>();
  explicit TConfirmFixture(bool selected, TConfMode mode = cmRestore) {
    Fill(list, selected);
    TConfirmParams p;
    p.Mode = mode;
    p.Source = QStringLiteral("/b/");
    p.Dest = QStringLiteral("Restore to /r");
    dlg = std::make_unique<TConfirmDialog>(list, p);
    dlg->Prompts = prompts;
    dlg->show();
    // An ASSERT cannot be used in a constructor, so a window that fails to appear is recorded here
    // and the test carries on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  }
  // Only the error messages among the asked prompts. They add up over the life of a fixture, so
  // the tests compare counts.
  QStringList Errors() const { return test::AskedTexts(*prompts, mdtError); }
  QStringList ShownNames() const {
    QStringList out;
    for (int i = 0; i < dlg->Files()->topLevelItemCount(); ++i) out << dlg->Files()->topLevelItem(i)->text(0);
    return out;
  }
  // Finds a row by its text in the name column. It gives nullptr when the file is not among the
  // rows shown, and callers use the result unchecked, so the right directory has to be selected
  // first.
  QTreeWidgetItem *FileRow(const QString &name) const {
    for (int i = 0; i < dlg->Files()->topLevelItemCount(); ++i)
      if (dlg->Files()->topLevelItem(i)->text(0) == name) return dlg->Files()->topLevelItem(i);
    return nullptr;
  }
};

TEST(ConfirmDialog, YesIsRefusedWithNothingSelected) {
  struct Case {
    TConfMode mode;
    const char *message;
  } cases[] = {{cmRestore, "No files selected!"}, {cmCleanupFiles, "No files selected!"},
               {cmCleanUpDirs, "No directories selected!"}};
  for (const Case &c : cases) {
    // A fresh fixture per case, since the first error and the tick would otherwise carry over into
    // the next mode.
    TConfirmFixture f(false, c.mode);
    f.dlg->done(mrOk);
    // Ends the whole test, not just this case, because the next line reads the first error.
    ASSERT_EQ(f.Errors().size(), 1) << c.message;
    EXPECT_EQ(f.Errors()[0], QString::fromLatin1(c.message));
    EXPECT_TRUE(f.dlg->isVisible());
    EXPECT_TRUE(f.dlg->CountLabel()->text().isEmpty());
    // One selection later "Yes" closes the dialog.
    if (c.mode != cmCleanUpDirs) f.dlg->SelectNode(f.dlg->NodeOf(1));
    // In the file modes the rows come from directory A, selected above; in cmCleanUpDirs the list
    // has a row without choosing a node.
    QTreeWidgetItem *row = f.dlg->Files()->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    row->setCheckState(0, Qt::Checked);
    f.dlg->done(mrOk);
    EXPECT_FALSE(f.dlg->isVisible()) << c.message;
    EXPECT_EQ(f.dlg->result(), mrOk);
    // Still the one error from the refused attempt: the second "Yes" added none.
    EXPECT_EQ(f.Errors().size(), 1);
  }
}

TEST(ConfirmDialog, DirectoryStatesFollowTheFiles) {
  TConfirmFixture f(false);
  QTreeWidgetItem *a = f.dlg->NodeOf(1), *s = f.dlg->NodeOf(5), *root = f.dlg->Tree()->topLevelItem(0);
  ASSERT_TRUE(a && s && root);
  EXPECT_EQ(s->parent(), a);
  EXPECT_EQ(a->parent(), root);
  // Three files directly in A plus one below it, in S.
  EXPECT_EQ(a->text(0), QStringLiteral("A (3+1)"));
  EXPECT_EQ(a->checkState(0), Qt::Unchecked);
  f.dlg->SelectNode(a);
  ASSERT_EQ(f.ShownNames().size(), 3);
  f.FileRow(QStringLiteral("a.docx"))->setCheckState(0, Qt::Checked);
  f.FileRow(QStringLiteral("a.docx"))->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(a->checkState(0), Qt::PartiallyChecked);  // a node with subfolders never turns "none" by a file click
  for (const char *n : {"old_report.txt", "a.docx", "big.bin"}) f.FileRow(QString::fromLatin1(n))->setCheckState(0, Qt::Checked);
  EXPECT_EQ(a->checkState(0), Qt::PartiallyChecked);  // S is still unselected
  // The count covers ticked files only: three in A, while s.txt is still off.
  EXPECT_EQ(f.dlg->CountLabel()->text(), QStringLiteral("3 files selected"));
  // Ticking S in the tree completes A; the root follows.
  s->setCheckState(0, Qt::Checked);
  EXPECT_EQ(s->checkState(0), Qt::Checked);
  EXPECT_EQ(a->checkState(0), Qt::Checked);
  // The tick on S reached its file in the list (6), and the completed directory A is marked as
  // selected itself (1).
  EXPECT_TRUE(f.list.GetSelected(6));
  EXPECT_TRUE(f.list.GetSelected(1));
  // Unticking A clears everything below it.
  a->setCheckState(0, Qt::Unchecked);
  // The four files under A, including s.txt one level deeper. Position 5 is the directory S,
  // checked through its node below.
  for (int i : {2, 3, 4, 6}) EXPECT_FALSE(f.list.GetSelected(i)) << i;
  EXPECT_EQ(s->checkState(0), Qt::Unchecked);
  EXPECT_EQ(f.dlg->CountLabel()->text(), QString());
}

TEST(ConfirmDialog, OrderAndSearch) {
  TConfirmFixture f(true);
  f.dlg->SelectNode(f.dlg->NodeOf(1));
  EXPECT_EQ(f.ShownNames(), (QStringList{"a.docx", "big.bin", "old_report.txt"}));
  f.dlg->SortBy(1);  // date
  // Choosing another column starts ascending; choosing the same one again turns the order round.
  f.dlg->SortBy(2);  // size, ascending
  f.dlg->SortBy(2);  // size again: largest first
  // Sizes 5000, 300, 10. This matches the order by name, whereas ascending size would give exactly
  // the reverse.
  EXPECT_EQ(f.ShownNames(), (QStringList{"a.docx", "big.bin", "old_report.txt"}));
  f.dlg->SortBy(1);
  // Back on the date column the order is ascending again, although date was used before: days 2,
  // 3, 4.
  EXPECT_EQ(f.ShownNames(), (QStringList{"a.docx", "old_report.txt", "big.bin"}));

  // A text without wildcards matches inside a name, so "report" finds old_report.txt. With dirs
  // set, directory names are searched instead. dirOfMatch is the list position of the node that
  // must become current, and is not read when nothing is found.
  struct Case {
    const char *text;
    bool dirs;
    bool found;
    int dirOfMatch;
  } cases[] = {{"report", false, true, 1}, {"*.doc", false, true, 7}, {"*.zip", false, false, -1},
               {"S*", true, true, 5}, {"nothing", true, false, -1}};
  for (const Case &c : cases) {
    // Counted anew for each case because earlier misses leave their message behind; a miss must
    // add exactly one.
    const qsizetype errorsBefore = f.Errors().size();
    EXPECT_EQ(f.dlg->Find(QString::fromLatin1(c.text), c.dirs, true), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(f.dlg->Tree()->currentItem(), f.dlg->NodeOf(c.dirOfMatch)) << c.text;
    } else {
      EXPECT_EQ(f.Errors().size(), errorsBefore + 1) << c.text;
    }
  }
  // "*.doc" finds z.doc, never a.docx; the found file is the current row.
  ASSERT_TRUE(f.dlg->Find(QStringLiteral("*.doc"), false, true));
  ASSERT_NE(f.dlg->Files()->currentItem(), nullptr);
  EXPECT_EQ(f.dlg->Files()->currentItem()->text(0), QStringLiteral("z.doc"));
  // "Find next" starts over after the last entry and meets the same file again.
  EXPECT_TRUE(f.dlg->Find(QStringLiteral("*.doc"), false, false));
  EXPECT_EQ(f.dlg->Files()->currentItem()->text(0), QStringLiteral("z.doc"));
}

TEST(FileViewer, ProgramsGetTheirFilesAsArguments) {
  test::TempDir dir;
  // Blanks and quotes in the name would split or corrupt a command line put together as text;
  // passed as a list, the name stays one argument.
  const QString copy = dir.file(QStringLiteral("a \"quoted\" name.txt"));
  const QString current = dir.file(QStringLiteral("current file.txt"));
  test::WriteFile(copy, "x");
  test::WriteFile(current, "y");
  // The replacements below capture local variables by reference, so the saved starter must be back
  // before this function returns. The checks here are all EXPECT, which do not leave early.
  TExternalStarter saved = ExternalStarter();
  QString program, workDir, opened;
  QStringList args;
  ExternalStarter().StartDetached = [&](const QString &p, const QStringList &a, const QString &w) {
    program = p, args = a, workDir = w;
    return true;
  };
  ExternalStarter().OpenWithDesktop = [&](const QString &file) {
    opened = file;
    return true;
  };
  TViewerPrograms programs;
  EXPECT_TRUE(ShowFileExternally(programs, copy));  // no viewer: the desktop opens it
  EXPECT_EQ(opened, copy);
  // Still empty, so no program was started beside the desktop call.
  EXPECT_TRUE(program.isEmpty());

  programs.Viewer = QStringLiteral("/opt/view");
  programs.CompareProg = QStringLiteral("/opt/diff tool");
  programs.CompareOptions = QStringLiteral("-x \"two words\"");
  EXPECT_TRUE(ShowFileExternally(programs, copy));
  EXPECT_EQ(program, QStringLiteral("/opt/view"));
  EXPECT_EQ(args, QStringList{copy});
  // The viewer starts in the folder of the file it shows.
  EXPECT_EQ(workDir, dir.path());

  QString error;
  EXPECT_TRUE(CompareFileExternally(programs, current, copy, &error));
  EXPECT_EQ(program, QStringLiteral("/opt/diff tool"));
  // Both files come first, then the options, split at blanks except inside quotes: -x "two words"
  // gives two arguments.
  EXPECT_EQ(args, (QStringList{current, copy, "-x", "two words"}));
  EXPECT_FALSE(CompareFileExternally(programs, dir.file(QStringLiteral("gone.txt")), copy, &error));
  EXPECT_EQ(error, QStringLiteral("Original file not found: \"%1\"").arg(dir.file(QStringLiteral("gone.txt"))));
  ExternalStarter() = saved;
}

}  // namespace
}  // namespace arcavel

namespace arcavel {
namespace {

// A runner thread asks; the dialog opens on the GUI thread and the runner gets its answer.
TEST(ConfirmDialog, RunnerThreadIsAnsweredFromTheGuiThread) {
  TFileTransferList list;
  Fill(list, true);
  TConfirmParams p;
  p.Source = QStringLiteral("/b");
  const TConfirmListCall call = MakeGuiConfirmCall(p, std::make_shared<TViewerPrograms>());
  // -1 means not answered yet; the runner stores 1 for "Yes" and 0 for "No".
  std::atomic<int> answer{-1};
  // The call holds the runner until the dialog is answered, and the dialog needs this thread's
  // event loop. Joining before the wait below would leave both threads waiting for each other.
  std::thread runner([&] { answer = call(list, list.Count()) ? 1 : 0; });
  // The dialog's own loop runs inside the wait below: a timer of that loop answers it.
  QThread *shownOn = nullptr;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // No modal widget exists until the runner's request has arrived, so early ticks do nothing and
    // the next one tries again.
    if (auto *dlg = qobject_cast<TConfirmDialog *>(QApplication::activeModalWidget())) {
      shownOn = dlg->thread();
      dlg->done(mrOk);
    }
  });
  poll.start(10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.load() != -1; }));
  poll.stop();
  EXPECT_EQ(shownOn, QThread::currentThread());
  // The runner uses list, call and answer by reference, so it has to finish before they go out of
  // scope.
  runner.join();
  EXPECT_EQ(answer.load(), 1);
}

}  // namespace
}  // namespace arcavel

namespace arcavel {
namespace {

// An archive entry is unpacked into the staging folder once however often it is shown, and
// removed with the dialog; the archive is made by python3's zipfile.
TEST(ConfirmDialog, ArchiveEntryIsStagedOnceAndRemoved) {
  REQUIRE_TOOL("python3");
  test::TempDir dir;
  const QString zip = dir.file(QStringLiteral("set.zip"));
  // The shell sees the Python code in double quotes, so the Python strings use single ones.
  // z.close() writes the archive's directory, without which the file could not be read.
  const std::string cmd = "python3 -c \"import zipfile; z = zipfile.ZipFile('" + zip.toStdString() +
                          "', 'w', zipfile.ZIP_DEFLATED); z.writestr('docs/note.txt', 'hello from the archive'); z.close()\"";
  ASSERT_EQ(test::RunShell(cmd), 0);
  TFileTransferList list;
  const QDateTime t(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
  list.AddItem("set.zip", ftZipName, zip, QString(), t, 0);
  list.AddItem("docs", ftDir, "docs", dir.file(QStringLiteral("r/docs")), t, 0);
  // 22 is the length of "hello from the archive", the text zipped above.
  const int entry = list.AddItem("note.txt", ftZipFile, "docs/note.txt", dir.file(QStringLiteral("r/docs/note.txt")), t, 0,
                                 0, 22, 22, true, true, false, true);
  TExternalStarter saved = ExternalStarter();
  QStringList opened;
  ExternalStarter().OpenWithDesktop = [&](const QString &file) {
    opened << file;
    return true;
  };
  const QString staging = dir.file(QStringLiteral("staging"));
  {
    TConfirmParams p;
    p.Mode = cmRestoreZip;
    p.Context = cmView;
    // The inner block ends the dialog's life before the check that the staged file is gone.
    TConfirmDialog dlg(list, p);
    auto prompts = std::make_shared<TScriptedPrompts>();
    dlg.Prompts = prompts;
    dlg.StagingDir = staging;
    dlg.ViewEntry(entry);
    dlg.ViewEntry(entry);
    ASSERT_TRUE(prompts->Asked().empty()) << test::AskedTexts(*prompts, mdtError).join('\n').toStdString();
    ASSERT_EQ(opened.size(), 2);
    // The same path both times and a single file in the folder show that the second view reused
    // the first copy.
    EXPECT_EQ(opened[0], opened[1]);
    EXPECT_TRUE(opened[0].startsWith(staging));
    EXPECT_EQ(test::ReadFile(opened[0]), QByteArray("hello from the archive"));
    EXPECT_EQ(QDir(staging).entryList(QDir::Files).size(), 1);
  }
  EXPECT_FALSE(QFileInfo::exists(opened[0]));
  ExternalStarter() = saved;
}

// An encrypted entry without a known password asks for one through the dialog's prompts; a
// cancelled question opens and stages nothing.
TEST(ConfirmDialog, EncryptedEntryAsksForThePasswordAndACancelShowsNothing) {
  test::TempDir dir;
  TFileTransferList list;
  const QDateTime t(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
  list.AddItem("set.zip", ftZipName, dir.file(QStringLiteral("set.zip")), QString(), t, 0);
  list.AddItem("docs", ftDir, "docs", dir.file(QStringLiteral("r/docs")), t, 0);
  // Differs from the plain entry of the test above in the third flag, which marks it as encrypted.
  // No set.zip is created here, so the question has to come before the archive is read.
  const int entry = list.AddItem("secret.txt", ftZipFile, "docs/secret.txt", dir.file(QStringLiteral("r/docs/secret.txt")), t,
                                 0, 0, 22, 22, true, true, true, true);
  TExternalStarter saved = ExternalStarter();
  QStringList opened;
  ExternalStarter().OpenWithDesktop = [&](const QString &file) {
    opened << file;
    return true;
  };
  TConfirmParams p;
  p.Mode = cmRestoreZip;
  p.Context = cmView;
  TConfirmDialog dlg(list, p);
  auto prompts = std::make_shared<TScriptedPrompts>();
  // Queued before the view, since the dialog takes its answer from the prompts as soon as it asks.
  prompts->PushResult(mrCancel);
  dlg.Prompts = prompts;
  dlg.StagingDir = dir.file(QStringLiteral("staging"));
  dlg.ViewEntry(entry);
  ASSERT_EQ(prompts->Asked().size(), 1u);
  EXPECT_EQ(prompts->Asked()[0].Kind, TPromptKind::Password);
  EXPECT_EQ(prompts->Asked()[0].Text, QStringLiteral("To view encrypted file:\ndocs/secret.txt\nrequires a password!"));
  EXPECT_TRUE(opened.isEmpty());
  // Not even the folder is created when the question is cancelled.
  EXPECT_FALSE(QFileInfo::exists(dlg.StagingDir));
  ExternalStarter() = saved;
}

}  // namespace
}  // namespace arcavel
