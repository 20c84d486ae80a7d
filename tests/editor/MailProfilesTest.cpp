// Ready-made tasks for mail-client profiles: the profile lists of Thunderbird roots (limits,
// duplicates, encodings, the installation's default), the Evolution folders, the task file
// written for a profile against a golden file, and a failed write reported as a failure.

#include "editor/MailProfiles.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include "base/TextFileEncoding.h"
#include "base/UserPrompts.h"
#include "model/TaskFile.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace arcavel {
namespace {

// A profile root with profiles.ini (and installs.ini when given); Folders are created in it.
QString MakeRoot(const QString &root, const QByteArray &profilesIni, const QStringList &folders,
                 const QByteArray &installsIni = {}) {
  test::WriteFile(root + QStringLiteral("/profiles.ini"), profilesIni);
  // No file is written for empty content, so a root without installs.ini and one with it are
  // separate cases.
  if (!installsIni.isEmpty()) test::WriteFile(root + QStringLiteral("/installs.ini"), installsIni);
  // A profile named in the ini text but left out of this list has no folder on disk, which is how
  // a test makes a missing one.
  for (const QString &f : folders) QDir().mkpath(root + u'/' + f);
  return root + u'/';
}

// Builds one section as raw bytes, closed by a blank line so that sections can be joined with +.
// Section(1, "b", "b.x", true) gives [Profile1], Name=b, IsRelative=1, Path=b.x and Default=1.
// Names go in as they are, so the caller chooses the encoding.
QByteArray Section(int n, const char *name, const char *path, bool isDefault = false) {
  QByteArray s = "[Profile" + QByteArray::number(n) + "]\nName=" + name + "\nIsRelative=1\nPath=" + path + "\n";
  if (isDefault) s += "Default=1\n";
  return s + "\n";
}

TEST(MailProfiles, OnlyTheFirstTenSectionsAndFirstOfEachName) {
  test::TempDir home;
  QByteArray ini = "[General]\nStartWithLastProfile=1\n\n";
  QStringList folders;
  for (int n = 0; n < 12; ++n) {
    const QByteArray path = "p" + QByteArray::number(n);
    // Section 3 takes the name p1 a second time but keeps the path p3, so the path tells which of
    // the two was read into the list.
    ini += Section(n, n == 3 ? "p1" : path.constData(), path.constData());
    folders << QString::fromLatin1(path);
  }
  const QString root = MakeRoot(home.file(".thunderbird"), ini, folders);
  TProfileList list;
  ASSERT_TRUE(list.ReadUserProfiles(root));
  // p0..p9 less the duplicate name of section 3.
  EXPECT_EQ(list.Count(), 9);
  // Sections 10 and 11 lie beyond the limit though their folders exist; IndexOf answers an unknown
  // name with a negative number.
  EXPECT_LT(list.IndexOf("p10"), 0);
  EXPECT_EQ(list.Profile(list.IndexOf("p1")).Path, "p1");
  EXPECT_EQ(list.Profile(0).FullPath, home.file(".thunderbird/p0"));
}

TEST(MailProfiles, MissingFoldersAndFiles) {
  test::TempDir home;
  TProfileList list;
  EXPECT_FALSE(list.ReadUserProfiles(home.file(".thunderbird")));
  const QString root = MakeRoot(home.file(".thunderbird"), Section(0, "gone", "x.gone") + Section(1, "here", "y.here"),
                                {"y.here"});
  ASSERT_TRUE(list.ReadUserProfiles(root));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Name(0), "here");
  // The only profile is the default whatever the file says.
  EXPECT_EQ(list.DefaultProfile(), "here");
  // The default profile is shown as "Default user", while Name keeps the name from the file.
  EXPECT_EQ(list.Profile(0).ProfileName, "Default user");
}

// The expected default is section 1 in each case, so falling back to the first profile would fail.
// In the last case the ini marks a with Default=1, yet the installation's default, given as the
// path b.x, wins.
TEST(MailProfiles, DefaultProfileRules) {
  struct Case {
    const char *name;
    QByteArray ini, installs;
    const char *expected;
  } cases[] = {
      {"marked in the file", Section(0, "a", "a.x") + Section(1, "b", "b.x", true), {}, "b"},
      {"default-release by name", Section(0, "a", "a.x") + Section(1, "default-release", "b.x"), {}, "default-release"},
      {"installation default",
       "[InstallABC123]\nDefault=b.x\n\n" + Section(0, "a", "a.x", true) + Section(1, "b", "b.x"),
       "[ABC123]\nDefault=b.x\nLocked=1\n", "b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const QString root = MakeRoot(home.file(".thunderbird"), c.ini, {"a.x", "b.x"}, c.installs);
    TProfileList list;
    ASSERT_TRUE(list.ReadUserProfiles(root));
    EXPECT_EQ(list.DefaultProfile(), c.expected);
    const int i = list.IndexOf(c.expected);
    // The flag is set on the chosen profile even where the ini has no Default=1 for it, as in the
    // second and third case.
    EXPECT_TRUE(list.Profile(i).Default);
    EXPECT_EQ(list.GetProfileName(c.expected), "Default user");
    // Profile a is section 0, so an index of 0 would make it the default itself. In these cases i
    // is 1 and a keeps its name.
    EXPECT_EQ(list.GetProfileName("a"), i == 0 ? "Default user" : "a");
  }
}

TEST(MailProfiles, DefaultByNameWithoutAnyMark) {
  // Nothing marked, two profiles, one named "default-release": that one is the default.
  test::TempDir home;
  // Both the name and the path of the second profile point to the release profile here; the lists
  // below take the rules one at a time.
  const QString root = MakeRoot(home.file(".thunderbird"), Section(0, "default", "d.default") +
                                Section(1, "default-release", "r.default-release"),
                                {"d.default", "r.default-release"});
  TProfileList list;
  ASSERT_TRUE(list.ReadUserProfiles(root));
  EXPECT_EQ(list.DefaultProfile(), "default-release");
  // "default" comes next, then a path ending in ".default-release", then the first.
  TProfileList byName;
  // AddProfile fills the list directly, with no ini file read. The expected entry comes second,
  // here and in byPath, so the first-entry rule can't be what finds it.
  byName.AddProfile("x", "x.y", "/x", true, false);
  byName.AddProfile("default", "r", "/r", true, false);
  EXPECT_EQ(byName.DefaultProfile(), "default");
  TProfileList byPath;
  byPath.AddProfile("x", "x.y", "/x", true, false);
  byPath.AddProfile("y", "abc.default-release", "/y", true, false);
  EXPECT_EQ(byPath.DefaultProfile(), "y");
  TProfileList first;
  first.AddProfile("x", "x.y", "/x", true, false);
  first.AddProfile("z", "z.y", "/z", true, false);
  EXPECT_EQ(first.DefaultProfile(), "x");
}

TEST(MailProfiles, Utf8NamesWithoutByteOrderMark) {
  test::TempDir home;
  const QString name = QStringLiteral("Jürgen Größe");
  const QString root =
      MakeRoot(home.file(".thunderbird"), Section(0, name.toUtf8().constData(), "j.x") + Section(1, "b", "b.x"),
               {"j.x", "b.x"});
  TProfileList list;
  ASSERT_TRUE(list.ReadUserProfiles(root));
  // The letter ü is the two bytes C3 BC in UTF-8; read in a one-byte encoding it would come back
  // as two characters and the names would differ.
  EXPECT_EQ(list.Name(0), name);
}

TEST(MailProfiles, FindsEveryClientBelowHome) {
  test::TempDir home;
  MakeRoot(home.file(".thunderbird"), Section(0, "a", "a.x") + Section(1, "b", "b.x", true), {"a.x", "b.x"});
  MakeRoot(home.file(".var/app/org.mozilla.Thunderbird/.thunderbird"), Section(0, "f", "f.x"), {"f.x"});
  QDir().mkpath(home.file(".local/share/evolution/mail"));
  QDir().mkpath(home.file(".config/evolution/sources"));
  const std::vector<TMailProfileChoice> found = FindMailProfiles(home.path());
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].Caption, "Thunderbird: a");
  EXPECT_EQ(found[1].Caption, "Thunderbird: Default user");
  EXPECT_TRUE(found[1].Default);
  // Only the first root's default is marked. The Flatpak profile is the default of its own root,
  // as its caption shows, but doesn't carry the flag in the joined list.
  EXPECT_FALSE(found[0].Default || found[2].Default || found[3].Default);
  EXPECT_EQ(found[2].Caption, "Thunderbird: Default user (Flatpak)");
  EXPECT_EQ(found[2].Root, home.file(".var/app/org.mozilla.Thunderbird/.thunderbird/"));
  EXPECT_EQ(found[3].Client, mcEvolution);
  EXPECT_EQ(found[3].Folders,
            QStringList({home.file(".local/share/evolution"), home.file(".config/evolution")}));
  test::TempDir empty;
  EXPECT_TRUE(FindMailProfiles(empty.path()).empty());
}

// The task file as text, with the fixture home written as "@HOME@".
QString TaskText(const QString &file, const QString &home) {
  // The temporary home differs from run to run and the task file's line ends may be CR LF, so both
  // are brought to the form of the golden text after decoding.
  return DecodeTextFile(test::ReadFile(file)).replace(home, QStringLiteral("@HOME@")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

TEST(MailProfiles, WrittenTaskMatchesGoldenFiles) {
  test::TempDir home;
  MakeRoot(home.file(".thunderbird"), Section(0, "default-release", "k2.default-release"), {"k2.default-release"});
  QDir().mkpath(home.file(".local/share/evolution"));
  QDir().mkpath(home.file(".config/evolution"));
  const std::vector<TMailProfileChoice> found = FindMailProfiles(home.path());
  ASSERT_EQ(found.size(), 2u);
  const TMailTaskParams params{home.file("Backup"), QStringLiteral("Drv?")};
  const char *golden[] = {"mail-thunderbird.buj.txt", "mail-evolution.buj.txt"};
  // The index ties two lists together: FindMailProfiles gives Thunderbird before Evolution, and
  // golden has to keep that order.
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(golden[i]);
    const QString file = home.file(QStringLiteral("task%1.buj").arg(i));
    QString error;
    ASSERT_TRUE(WriteMailProfileTask(file, found[i], params, TTaskDefaults(), &error, QStringLiteral("6.0.0")))
        << error.toStdString();
    const QString expected = QString::fromUtf8(
        test::ReadFile(test::SourceDir() + QStringLiteral("/tests/fixtures/editor/") + QString::fromLatin1(golden[i])));
    // Compared as std::string, so that a mismatch over several lines is printed as a line diff by
    // the test library.
    EXPECT_EQ(TaskText(file, home.path()).toStdString(), expected.toStdString());
    // The reader takes the file back with the three sources and their filters.
    TBackupTask t;
    ASSERT_EQ(LoadTaskFile(file, t, {}), tlOK);
    EXPECT_EQ(t.Dirs.size(), i == 0 ? 3u : 2u);
  }
}

TEST(MailProfiles, ReadOnlyTaskFolderReportsTheFailure) {
  // Root isn't held back by the folder's mode bits, so the write has to run under another user,
  // and only root can change to one.
  SKIP_UNLESS_ROOT("the task is written as another user, who cannot write the folder");
  test::TempDir home;
  MakeRoot(home.file(".thunderbird"), Section(0, "a", "a.x"), {"a.x"});
  const std::vector<TMailProfileChoice> found = FindMailProfiles(home.path());
  ASSERT_EQ(found.size(), 1u);
  const QString tasks = home.file("tasks");
  QDir().mkpath(tasks);
  ::chmod(home.path().toLocal8Bit().constData(), 0755);
  ::chmod(tasks.toLocal8Bit().constData(), 0555);
  const QString file = tasks + QStringLiteral("/mail.buj");
  // The lambda hands its verdict back as a number: 0 when the write failed and the message names
  // the file, 1 otherwise.
  const int rc = test::RunAsNobody([&] {
    QString error;
    const bool ok = WriteMailProfileTask(file, found[0], {home.file("Backup"), {}}, TTaskDefaults(), &error);
    return !ok && error.contains(QStringLiteral("mail.buj")) ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(MailProfiles, CommandAsksWritesAndReportsFailures) {
  test::TempDir home;
  TScriptedPrompts prompts;
  test::ScriptedEditorDialogs dialogs;
  QString name;
  int chooserCalls = 0;
  const TChooseMailProfile choose = [&](const std::vector<TMailProfileChoice> &found, int preset) {
    ++chooserCalls;
    EXPECT_EQ(found.size(), 2u);
    return preset;
  };
  // Nothing found: the error, nothing asked.
  EXPECT_FALSE(NewMailProfileTask(home.path(), QString(), {}, {}, prompts, dialogs, choose, name));
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_EQ(prompts.Asked()[0].Text, "No mail client profiles found!");

  // One profile: the information, then destination and file name.
  MakeRoot(home.file(".thunderbird"), Section(0, "a", "a.x"), {"a.x"});
  dialogs.Destinations.push_back(home.file("Backup"));
  dialogs.SaveNames.push_back(home.file("mail.buj"));
  ASSERT_TRUE(NewMailProfileTask(home.path(), QString(), {}, {}, prompts, dialogs, choose, name));
  EXPECT_EQ(name, home.file("mail.buj"));
  // With one profile found there is nothing to choose, so the callback isn't called.
  EXPECT_EQ(chooserCalls, 0);
  TBackupTask t;
  ASSERT_EQ(LoadTaskFile(name, t, {}), tlOK);
  EXPECT_EQ(t.Destination, home.file("Backup"));

  // Two profiles: the chooser; a write that fails is an error and no file name comes back.
  QDir().mkpath(home.file(".config/evolution"));
  // A plain file stands where the path needs a folder, so the write of file/mail.buj fails for any
  // user, root included.
  test::WriteFile(home.file("file"), "x");
  dialogs.Destinations.push_back(home.file("Backup"));
  dialogs.SaveNames.push_back(home.file("file/mail.buj"));
  QString failed = QStringLiteral("preset.buj");
  EXPECT_FALSE(NewMailProfileTask(home.path(), QString(), {}, {}, prompts, dialogs, choose, failed));
  EXPECT_EQ(chooserCalls, 1);
  EXPECT_EQ(failed, "preset.buj");
  EXPECT_TRUE(prompts.Asked().back().Text.contains(QStringLiteral("file/mail.buj")));
  EXPECT_EQ(prompts.Asked().back().Type, mdtError);
}

}  // namespace
}  // namespace arcavel
