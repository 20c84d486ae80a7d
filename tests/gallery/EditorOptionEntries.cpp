// Gallery entries of the editor's destination, switches and options list (every topic), and of
// the filter, log settings and comparison dialogs.
#include "base/UserPrompts.h"
#include "controls/WindowPlacement.h"
#include "editor/ui/DestinationPanel.h"
#include "editor/ui/OptionsListPanel.h"
#include "editor/ui/SwitchesPanel.h"
#include "model/ui/FilterDialog.h"
#include "model/ui/LogDialog.h"
#include "model/ui/TimeCompareDialog.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/gallery/Gallery.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace arcavel {
namespace {

// Registers sample windows for the option panels and the filter, log and comparison dialogs.
// Registration happens while the program's globals are set up, but each lambda runs later, when a
// window is wanted, and may run several times. Whatever a panel refers to after its lambda has
// returned therefore lives in a static: the prompts, the dialogs and the sample task. Framed puts
// a bare panel into a window that owns it.
IUserPrompts &Prompts() {
  static TScriptedPrompts prompts;
  return prompts;
}

// Built on first use and then shared by the panels bound to it, so a change made through one of
// them would show in windows made later.
TBackupTask &SampleTask() {
  static TBackupTask t = [] {
    TBackupTask s;
    s.Destination = QStringLiteral(":BACKUP:/Saves/%date%");
    s.Encrypt = 3;
    s.FixPassword = true;
    s.SyncMode = 2;
    s.MailMode = 1;
    s.BuPreCmd.Command = QStringLiteral("/usr/local/bin/mount-backup");
    s.BuPreCmd.Wait = 0x2000;
    s.TaskNote = QStringLiteral("Documents and photos\nweekly");
    s.TaskProtMode = 0x86;
    s.TaskLogName = QStringLiteral("%taskname%.log");
    s.TaskBufferSize = 4 * 1024 * 1024;
    return s;
  }();
  return t;
}

// A panel in a plain window of its own.
template <typename T>
std::unique_ptr<QWidget> Framed(T *panel) {
  // The window becomes the panel's parent and deletes it; the caller owns just the window.
  auto w = std::make_unique<QWidget>();
  auto *v = new QVBoxLayout(w.get());
  panel->setParent(w.get());
  v->addWidget(panel);
  return w;
}

ARCAVEL_GALLERY_ENTRY("editor-destination", [] {
  static test::ScriptedEditorDialogs dialogs;
  auto *p = new TDestinationPanel(Prompts(), dialogs);
  p->Load(SampleTask());
  auto w = Framed(p);
  // Widens the window to 720 and keeps the height its layout asks for.
  w->resize(720, w->sizeHint().height());
  return w;
});

ARCAVEL_GALLERY_ENTRY("editor-switches", [] {
  auto *p = new TSwitchesPanel(Prompts());
  p->Bind(&SampleTask());
  p->Load(SampleTask());
  return Framed(p);
});

// An encrypted zip task: "Encrypt filenames" can be ticked.
ARCAVEL_GALLERY_ENTRY("editor-switches-zip-encrypted", [] {
  // Static because the panel is bound to its address beyond this call; the assignment below resets
  // it each time the window is made.
  static TBackupTask task;
  task = SampleTask();
  task.DestMode = bmOneZip;
  task.Encrypt = 1;
  task.EncryptFilenames = true;
  auto *p = new TSwitchesPanel(Prompts());
  p->Bind(&task);
  p->Load(task);
  TOptionStates states;
  states.EncryptFilenames.Enabled = true;
  // Applied after Load, on the filled panel, to enable the file name box for this task.
  p->ApplyStates(states);
  return Framed(p);
});

// The lambda runs once, at start-up, to register one entry for each topic; the value true is there
// just to give the constant something to hold.
const bool kTopics = [] {
  static const char *names[kOptionsTopicCount] = {
      "options-description", "options-security", "options-log-file", "options-log-settings", "options-filenames",
      "options-links", "options-copy", "options-timeout", "options-priority", "options-speed",
      "options-timestamp", "options-skip", "options-scan", "options-power", "options-removable"};
  // A name's position is its topic number, so the list must keep the order of the topics. With
  // fewer names than topics the last ones would be null and could not become strings. The index is
  // captured by value, because the loop is over when the window is made.
  for (int i = 0; i < kOptionsTopicCount; ++i)
    gallery::Entries().push_back({names[i], [i] {
                                    auto *p = new TOptionsListPanel(Prompts());
                                    p->SetLogDir(QStringLiteral("/home/user/.config/Arcavel6/"));
                                    p->Bind(&SampleTask());
                                    p->ShowTopic(i);
                                    return Framed(p);
                                  }});
  return true;
}();

ARCAVEL_GALLERY_ENTRY("filter-dialog", [] {
  auto dlg = std::make_unique<TFilterDialog>();
  TTextFilter f(true, true);
  f.SetMode(fmExclude);
  f.SetFilter(QStringLiteral("+*.tmp|~*"));
  dlg->Load(QStringLiteral("File filter"), QStringLiteral("Files to be backed up"), true, true, f);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("log-dialog", [] {
  auto dlg = std::make_unique<TLogDialog>();
  dlg->LogDir = QStringLiteral("/home/user/.config/Arcavel6/");
  dlg->Load(lkVerify, true, 0x181, QStringLiteral("V-%taskname%.log"));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("time-compare-dialog", [] {
  auto dlg = std::make_unique<TTimeCompareDialog>();
  dlg->Load(true, false, 2, 2, true);
  return dlg;
});

}  // namespace
}  // namespace arcavel
