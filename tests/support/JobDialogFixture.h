#pragma once
// The verify and the restore dialog in a test: shown, with their questions and choices answered
// by the test; and the checks of what both do alike (jobs/ui/JobDialog.h).

#include "base/UserPrompts.h"
#include "controls/DialogBase.h"
#include "model/BuConsts.h"
#include "net/FtpParams.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace arcavel::test {

template <class TDialog>
struct TJobDialogFixture {
  TDialog dlg;
  int archiveAsks = 0, ftpAsks = 0;
  bool ftpAnswer = false;  // the FTP settings: OK (with a host) or cancelled
  std::shared_ptr<TScriptedPrompts> prompts = std::make_shared<TScriptedPrompts>();
  QString saveName;

  // The questions about unsaved changes, and the error messages shown.
  QStringList Questions() const { return AskedTexts(*prompts, mdtConfirmYesNo); }
  QStringList Errors() const { return AskedTexts(*prompts, mdtError); }

  TJobDialogFixture() {
    dlg.ChooseArchive = [this](int, const QString &) {
      ++archiveAsks;
      return QString();
    };
    dlg.EditFtp = [this](TFtpParams &p) {
      ++ftpAsks;
      if (ftpAnswer) p.Host = QStringLiteral("ftp.example.org");
      return ftpAnswer;
    };
    dlg.Prompts = prompts;
    dlg.AskSaveName = [this](const QString &) { return saveName; };
    dlg.AskOpenName = [](const QString &) { return QString(); };
    dlg.ChooseFolder = [](const QString &, const QString &) { return QString(); };
    dlg.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  }
};

// Closing a changed task asks Question (Yes, No and Cancel, "No" by default): Cancel keeps the
// dialog open, No closes it unsaved, Yes saves the task under the name asked for (ext: its
// extension); a closed dialog has nothing left to save.
template <class TDialog>
void ExpectSaveQuestionOnClose(const QString &ext, const QString &question) {
  TempDir dir;
  struct Case {
    int answer;
    bool closed, written;
  } cases[] = {{mrCancel, false, false}, {mrNo, true, false}, {mrYes, true, true}};
  for (const Case &c : cases) {
    TJobDialogFixture<TDialog> f;
    f.prompts->PushResult(c.answer);
    f.saveName = dir.file(QStringLiteral("task-%1.%2").arg(c.answer).arg(ext));
    f.dlg.SourceCombo()->setEditText(dir.path());
    ASSERT_EQ(f.dlg.EditStatus(), esChanged);
    f.dlg.close();
    ASSERT_EQ(f.Questions().size(), 1) << c.answer;
    EXPECT_EQ(f.Questions()[0], question);
    EXPECT_EQ(f.prompts->Asked()[0].DefaultButton, mbNo);
    EXPECT_EQ(f.dlg.isVisible(), !c.closed) << c.answer;
    EXPECT_EQ(QFileInfo::exists(f.saveName), c.written) << c.answer;
    if (c.closed) {
      EXPECT_EQ(f.dlg.EditStatus(), esSaved) << c.answer;
    }
  }
}

// F1 opens the manual's page Topic (its file: docs/manual/<page>.md, page the topic up to
// "#"), which holds Heading when given.
template <class TDialog>
void ExpectF1OpensPage(const QString &topic, const QByteArray &heading) {
  QString shown;
  TDialogBase::SetHelpHandler([&](QWidget *dialog) { shown = dialog->property("helpTopic").toString(); });
  TJobDialogFixture<TDialog> f;
  QTest::keyClick(&f.dlg, Qt::Key_F1);
  TDialogBase::SetHelpHandler({});
  EXPECT_EQ(shown, topic);
  const QString file = SourceDir() + QStringLiteral("/docs/manual/%1.md").arg(topic.section(u'#', 0, 0));
  ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  if (!heading.isEmpty()) {
    EXPECT_TRUE(ReadFile(file).contains(heading));
  }
}

}  // namespace arcavel::test
