// Export and import of the settings with their questions and reports, on real archives read and
// written by python3's zipfile.
#include "model/SettingsArchive.h"
#include "model/ui/SettingsExport.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace arcavel {
namespace {

using test::RunShell;
using test::WriteFile;

// Runs the questioned export and import of settings without real dialogs: the callbacks in ui_ and
// the prompts in TLogPrompts stand in for the user. They all append to the shared log_ and take
// their answers from answer_, confirm_, withPrefs_ and zip_. A test sets those flags, clears log_
// before a further run, calls the function, then compares the log and the files on disk. Archives
// are read back through Entries, so the result is judged by python3 and not by the code that wrote
// it.
std::string Q(const QString &s) { return "'" + s.toStdString() + "'"; }

class SettingsExportTest : public ::testing::Test {
 protected:
  SettingsExportTest() {
    SetDefaultSettings(settings_, Task(QString()), QStringLiteral("Drv?"));
    prefs_.Env.DefaultTaskDir = Task(QString());
    prefs_.Env.DefaultTempDir = tmp_.file("tmp/");
    prefs_.Env.DocumentsDir = tmp_.file("docs/");
    QDir().mkpath(tmp_.file("settings"));
    QDir().mkpath(Task(QString()));
    QDir().mkpath(tmp_.file("stick"));
    prefs_.LoadSettings(tmp_.file("settings/Arcavel.ini"));
    ui_.Prompts = &prompts_;
    // The folder is filled in even when answer_ is false, so a caller has to go by the returned
    // value and not by whether dir was set.
    ui_.ChooseFolder = [this](QString &dir) { log_ << "folder"; dir = tmp_.file("stick"); return answer_; };
    ui_.ChooseArchive = [this](const QString &, QString &zip) { log_ << "archive"; zip = zip_; return answer_; };
    // The lines themselves are reduced to their number: a log entry ending in "| 1" means that one
    // task was listed as failed.
    ui_.StatusList = [this](const QString &, const QString &desc, const QString &status, const QStringList &lines) {
      log_ << "list: " + desc + " | " + status + " | " + QString::number(lines.size());
    };
  }
  QString Task(const QString &name) const { return tmp_.file("tasks/") + name; }
  // The entry names of an archive as python3's zipfile reads them.
  std::string Entries(const QString &zip) {
    // print ends its output with a newline, which is why the expected strings end in "\n". The
    // names come in archive order, so a comparison also checks the order of the entries.
    std::string out;
    RunShell("python3 -c 'import sys,zipfile; print(\",\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' " + Q(zip),
             &out);
    return out;
  }

  // Logs every question and message and answers from the fixture's flags.
  struct TLogPrompts : IUserPrompts {
    SettingsExportTest &t;
    explicit TLogPrompts(SettingsExportTest &test) : t(test) {}
    TPromptAnswer Ask(const TPromptRequest &r) override {
      TPromptAnswer a;
      if (r.Kind == TPromptKind::Choice) {
        // The import's choice has the box "Import program preferences".
        t.log_ << (r.Option.isEmpty() ? "ask-export" : "ask-import");
        // 0 picks the first choice and -1 stands for a cancelled question.
        a.Result = t.answer_ ? 0 : -1;
        a.OptionTicked = t.withPrefs_;
      } else if (r.Type == mdtConfirm) {
        t.log_ << "confirm: " + r.Text;
        // Checked at each confirmation: a hasty Enter must not replace an archive.
        EXPECT_EQ(r.DefaultButton, mbNo);
        a.Result = t.confirm_ ? mrYes : mrNo;
      } else {
        t.log_ << (r.Type == mdtError ? "error: " : "info: ") + r.Text;
        a.Result = mrOk;
      }
      return a;
    }
  };

  test::TempDir tmp_;
  // Holds only a reference to the fixture, so it can be set up before log_ and the flags are; they
  // are first touched when a question is asked.
  TLogPrompts prompts_{*this};
  TArcavelSettings settings_;
  // Built from settings_, which therefore has to be declared above it.
  TPreferences prefs_{settings_};
  TSettingsExportUi ui_;
  QStringList log_;
  bool answer_ = true, confirm_ = true, withPrefs_ = false;
  QString zip_;
};

TEST_F(SettingsExportTest, ExportAsksWritesAndReports) {
  REQUIRE_TOOL("python3");
  WriteFile(Task(QStringLiteral("Daily.buj")), "[Global]\r\n");
  WriteFile(Task(QStringLiteral("Back.rsj")), "[Global]\r\n");
  // A link to nowhere appears in the folder under a task's name but cannot be read. It gives the
  // one failure beside the two good tasks.
  ASSERT_EQ(::symlink("/nonexistent/x.buj", Task(QStringLiteral("Broken.buj")).toUtf8().constData()), 0);
  const QString zip = tmp_.file("stick/ArcavelSave.zip");

  // A refusal at the first question ends it all: no folder is asked for and nothing is written.
  answer_ = false;
  EXPECT_FALSE(ExportSettingsWithQuestions(prefs_, ui_));
  EXPECT_EQ(log_, QStringList{"ask-export"});
  EXPECT_FALSE(QFileInfo::exists(zip));

  answer_ = true;
  log_.clear();
  EXPECT_TRUE(ExportSettingsWithQuestions(prefs_, ui_));
  EXPECT_EQ(prefs_.LastExpDir, tmp_.file("stick"));
  // Question, folder, list: the size is asserted first because log_[2] would be out of range in a
  // shorter log.
  ASSERT_EQ(log_.size(), 3) << log_.join(u'\n').toStdString();
  EXPECT_EQ(log_[2], QStringLiteral("list: These tasks could not be exported: | 2 tasks successfully exported to \"") +
                         zip + QStringLiteral("\" | 1"));
  EXPECT_EQ(Entries(zip), "Arcavel.ini,Tasks/Back.rsj,Tasks/Daily.buj\n");

  // An archive already there is replaced only after a Yes.
  ::unlink(Task(QStringLiteral("Broken.buj")).toUtf8().constData());
  ::unlink(Task(QStringLiteral("Back.rsj")).toUtf8().constData());
  // Back.rsj is gone from the task folder by now, so an archive that still names it after the No
  // was not rewritten.
  confirm_ = false;
  log_.clear();
  EXPECT_FALSE(ExportSettingsWithQuestions(prefs_, ui_));
  ASSERT_EQ(log_.size(), 3);
  EXPECT_TRUE(log_[2].startsWith(QStringLiteral("confirm: Archive \"") + zip + QStringLiteral("\" already exists.")));
  EXPECT_EQ(Entries(zip), "Arcavel.ini,Tasks/Back.rsj,Tasks/Daily.buj\n");
  confirm_ = true;
  log_.clear();
  EXPECT_TRUE(ExportSettingsWithQuestions(prefs_, ui_));
  // With no failure left there is a plain message in place of the list.
  EXPECT_EQ(log_.last(), QStringLiteral("info: 1 tasks successfully exported to \"") + zip + u'"');
  // The archive is made anew and not added to, otherwise Back.rsj would still be in it.
  EXPECT_EQ(Entries(zip), "Arcavel.ini,Tasks/Daily.buj\n");
}

TEST_F(SettingsExportTest, ExportOfAnEmptyTaskFolderHoldsOnlyThePreferences) {
  REQUIRE_TOOL("python3");
  // Returns true although the last message is an error: the archive is written all the same, with
  // the preferences alone.
  EXPECT_TRUE(ExportSettingsWithQuestions(prefs_, ui_));
  EXPECT_EQ(log_.last().toStdString(), "error: No tasks found in \"" + prefs_.TaskFolder.toStdString() + "\"!");
  EXPECT_EQ(Entries(tmp_.file("stick/ArcavelSave.zip")), "Arcavel.ini\n");
}

TEST_F(SettingsExportTest, ImportTakesTaskEntriesAndRefusesAnArchiveWithoutPreferences) {
  REQUIRE_TOOL("python3");
  zip_ = tmp_.file("stick/other.zip");
  // The first entry is a task, not preferences; one task lies outside "Tasks".
  ASSERT_EQ(RunShell("python3 -c 'import sys,zipfile\n"
                     "z=zipfile.ZipFile(sys.argv[1],\"w\",zipfile.ZIP_DEFLATED)\n"
                     "z.writestr(\"First.buj\",\"first\")\n"
                     "z.writestr(\"Tasks/Daily.buj\",\"daily\")\n"
                     "z.writestr(\"Tasks/sub/Deep.vfj\",\"deep\")\n"
                     "z.writestr(\"Other/Nope.buj\",\"nope\")\n"
                     "z.close()' " + Q(zip_)),
            0);
  // The old content shows whether an import has written over the task.
  WriteFile(Task(QStringLiteral("Daily.buj")), "old");

  // Preferences are wanted but the archive has none, so not even its tasks are taken. The call
  // still returns true, as the refusal was reported.
  withPrefs_ = true;
  EXPECT_TRUE(ImportSettingsWithQuestions(prefs_, ui_));
  EXPECT_EQ(log_.last(), QStringLiteral("error: Program preferences not found - Import canceled!"));
  EXPECT_EQ(test::ReadFile(Task(QStringLiteral("Daily.buj"))), "old");

  withPrefs_ = false;
  log_.clear();
  EXPECT_TRUE(ImportSettingsWithQuestions(prefs_, ui_));
  // The 2 are Daily.buj and Deep.vfj. The latter lands directly in the task folder, without its
  // "sub", while entries outside "Tasks" are neither counted nor written.
  EXPECT_EQ(log_.last(), QStringLiteral("info: 2 tasks successfully imported from \"") + zip_ + QStringLiteral("\" to \"") +
                             prefs_.TaskFolder + u'"');
  EXPECT_EQ(test::ReadFile(Task(QStringLiteral("Daily.buj"))), "daily");
  EXPECT_EQ(test::ReadFile(Task(QStringLiteral("Deep.vfj"))), "deep");
  EXPECT_FALSE(QFileInfo::exists(Task(QStringLiteral("Nope.buj"))));
  EXPECT_FALSE(QFileInfo::exists(Task(QStringLiteral("First.buj"))));

  // A damaged archive is reported with the archive's own text, then that nothing came in.
  zip_ = tmp_.file("stick/broken.zip");
  WriteFile(zip_, "no archive");
  log_.clear();
  // True stands for an import that was carried through to its report, even a failed one; false
  // comes back further down, once answer_ is no.
  EXPECT_TRUE(ImportSettingsFrom(prefs_, false, ui_));
  ASSERT_EQ(log_.size(), 3) << log_.join(u'\n').toStdString();
  EXPECT_TRUE(log_[1].startsWith(QStringLiteral("error: Error reading from zip archive: "))) << log_[1].toStdString();
  EXPECT_EQ(log_[2].toStdString(), "error: No tasks imported from \"" + zip_.toStdString() + "\"!");

  answer_ = false;
  EXPECT_FALSE(ImportSettingsFrom(prefs_, false, ui_));
}

}  // namespace
}  // namespace arcavel
