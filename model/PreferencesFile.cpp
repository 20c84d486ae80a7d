/*
 * Loads and saves the program's preferences, turning the ini file into the settings record and
 * working values such as the task, log and temporary folders. Two key tables, one for [Config] and
 * one for the task lists, describe each key once and serve both reading and writing. LoadSettings
 * runs the readers in a fixed order, because the automatic tasks need the task folder that the
 * [Config] step works out. SaveToIni writes everything back, while smaller methods store just one
 * group of keys or one task's schedule. Dark mode, update and proxy settings live in a second
 * file, Env.ConfigFileName, and are skipped when it has no name.
 */
#include "model/PreferencesFile.h"

#include "base/CommaText.h"
#include "base/Drives.h"
#include "base/IniFileHelpers.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/StrUtils.h"
#include "model/DateTimeText.h"
#include "model/IniKeyTable.h"
#include "model/StoredPassword.h"
#include "model/TaskTexts.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/PathQueries.h"

#include <QFileInfo>

#include <cmath>


namespace arcavel {
namespace {

const QString kConfig = QStringLiteral("Config");
const QString kUnicode = QStringLiteral("Unicode");
const QString kBackup = QStringLiteral("Backup");
const QString kLastFile = QStringLiteral("LastFile");
const QString kCount = QStringLiteral("Count");
const QString kTaskCount = QStringLiteral("TaskCount");
const QString kOldMultLeft = QStringLiteral("DualMonPos");

// Marks of single values written alone.
enum : unsigned { kgLastError = 1, kgDefaultTask = 2 };

// Both section arrays are indexed by the same list number k as TaskLists, CurrentTasks and
// unavailable_, so their order must stay in step.
const char16_t *const kListSections[kTaskListCount] = {u"MyBackup", u"MyRestore", u"MyVerify", u"MyCleanup"};
const char16_t *const kOldListSections[kTaskListCount] = {u"BackupList", u"RestoreList", u"VerifyList",
                                                          u"CleanupList"};
constexpr int kOldListMax = 15;  // the recent-task lists of older versions kept at most 15

QString ListSection(int k) { return QString::fromUtf16(kListSections[k]); }

// Sections count from 0, as the AutoTasks array does: the first slot is "AutoTask0".
QString AutoTaskSection(int i) { return QStringLiteral("AutoTask") + QString::number(i); }

bool StatName(const QString &path, TFileStat &st) {
  return !path.isEmpty() && StatPath(FileNameToBytes(path), true, st) == 0;
}

// Without a "/" lastIndexOf gives -1, so mid(0) returns the whole text; "/a/b.log" gives "b.log".
QString FileNameOnly(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// A folder from the command line: relative ones lie in the task folder.
QString CommandLineFolder(const QString &dir, const QString &taskFolder) {
  return IsAbsolutePath(dir) ? dir : AddPath(taskFolder, dir);
}

}  // namespace

// Packs the selection into one number: Count in the low 12 bits, Mode in the next four, bit 16 for
// Auto 2. Count 30, Mode 2, Auto 2 gives 0x1E + 0x2000 + 0x10000 = 0x1201E. Only a Count from 0 to
// 4095 survives the round trip, and Date is not stored.
uint32_t PackLogDelSettings(const TDateSelection &sel) {
  uint32_t v = uint32_t(sel.Count) & 0xFFF;
  if (sel.Mode >= 1 && sel.Mode <= 4) v |= uint32_t(sel.Mode) << 12;
  if (sel.Auto == 2) v |= 0x10000;
  return v;
}

// Reverses PackLogDelSettings. A mode outside 1 to 4 reads as 0, and a clear bit 16 reads as Auto
// 1, so Auto comes back as either 1 or 2.
TDateSelection UnpackLogDelSettings(uint32_t value) {
  TDateSelection sel;
  sel.Count = int32_t(value & 0xFFF);
  const int32_t mode = int32_t((value >> 12) & 0xF);
  sel.Mode = (mode >= 1 && mode <= 4) ? mode : 0;
  sel.Auto = (value & 0x10000) ? 2 : 1;
  return sel;
}

TPreferences::TPreferences(TArcavelSettings &settings) : Settings(settings) {}

QString TPreferences::TaskFileName(const QString &name) { return ExpandTaskFileName(name, QString()); }

// Tells a deleted task from one whose folder is missing at the moment: both return false, but only
// the second clears folderReachable. The list reading in ListKeys depends on this difference to
// decide whether an entry is dropped or kept.
bool TPreferences::TaskFileExists(const QString &name, bool &folderReachable) const {
  const QString full = TaskFileName(name);
  folderReachable = true;
  if (PathIsNonFolder(full, true)) return true;
  folderReachable = PathIsFolder(ParentDir(full));
  return false;
}

// Number counts from 1, unlike the array index. A number out of range and a slot without a path
// both give an empty name.
QString TPreferences::AutoTaskFile(int number) const {
  if (number < 1 || number > kAutoTaskCount) return {};
  const QString &path = AutoTasks[number - 1].TaskPath;
  return path.isEmpty() ? QString() : TaskFileName(path);
}

QString TPreferences::DefaultTaskFile() const { return TaskFileName(Settings.OtherSettings.DefaultTask); }

// Returns whether something stood under the name that was read, which may be the template in the
// program folder. An unreadable file still counts as present; its error text is left in
// LoadErrorText.
bool TPreferences::LoadSettings(const QString &iniName) {
  // IniName keeps the requested name even if the template is read below, so later saves go to the
  // user's file and not into the program folder.
  IniName = iniName;
  LoadErrorText.clear();
  QString readName = iniName;
  if (!PathIsNonFolder(iniName, true)) {
    const QString tmpl = AddPath(Env.ProgramDir, kPreferencesFileName);
    if (!Env.ProgramDir.isEmpty() && PathIsNonFolder(tmpl, true)) readName = tmpl;
  }
  TFileStat st;
  const bool exists = StatName(readName, st);  // something is there, even if it cannot be read
  std::unique_ptr<TUnicodeIniFile> ini;
  try {
    ini = std::make_unique<TUnicodeIniFile>(readName, true, false);
  } catch (const EIniError &e) {
    LoadErrorText = e.Message();
    // An ini object without a file name takes the place of the unreadable one, so the steps below
    // still run and fill in the defaults.
    ini = std::make_unique<TUnicodeIniFile>(QString(), true, false);
  }
  // Must come before the task readers: it sets TaskFolder, where ReadAutoTasks looks for moved
  // tasks, and it reads SysTray, which ReadAutoTasks may then switch on.
  ReadConfig(*ini);
  // No update server is built into the program: the preferences name it.
  UpdateServerUrl = ini->ReadString(QStringLiteral("Updates"), QStringLiteral("ServerUrl"), QString()).trimmed();
  // A copy for the settings record. SaveToIni writes UpdateServerUrl, so a change made to this
  // copy alone is not stored by it.
  Settings.StartSettings.UpdateServer = UpdateServerUrl;
  ReadAutoTasks(*ini);
  ReadTaskLists(*ini);
  // The ini object ends with this method, so the callback must take what it needs now and not keep
  // the reference.
  if (LoadOtherSections) LoadOtherSections(*ini);

  TArcavelViewSettings &v = Settings.ViewSettings;
  // Dark mode comes from the shared configuration file. Without such a file name, or when the file
  // cannot be read, it is on; the error is caught here so that it does not stop the loading.
  v.DarkMode = Env.ConfigFileName.isEmpty() ? true : [&] {
    try {
      return ReadIniBool(Env.ConfigFileName, kConfig, QStringLiteral("DarkMode"), true);
    } catch (const EIniError &) {
      return true;
    }
  }();
  // The low four bits hold the icon style and 16 marks it as fixed: style 3, fixed, gives 19.
  v.ViewStyle = (Env.IconStyle & 0x0F) + (Env.IconStyleFixed ? 16 : 0);
  Settings.PrinterSettings = ReadPrinterSettings(*ini, QStringLiteral("Printer"));

  if (Env.ResetForm) {
    // Done after reading, so that the reset wins over the stored position and size.
    FormPos.xprim = FormPos.xmult = FormPos.yprim = FormPos.ymult = 50;
    FormPos.w = Env.DefWidth;
    FormPos.h = Env.DefHeight;
  }
  return exists;
}

// The keys of [Config], in their order in the file.
const TIniKeyTable<TPreferences> &TPreferences::ConfigKeys() {
  // Built once, on the first call, and shared by all objects; the functions in it therefore take
  // the object as a parameter and must not capture one. Row order matters for defaults taken from
  // another field: MultTop falls back to the value of Top, so Top has to be read first.
  static const TIniKeyTable<TPreferences> table = [] {
    using P = TPreferences;
    // The current value is the default of values the program fills in before reading.
    const auto keep = [](auto member) {
      // The default is fetched from the object during the read, not when the table is built, so a
      // missing key leaves the field at its current value. std::invoke accepts member pointers as
      // well as the accessor lambdas below.
      return [member](const P &p) { return std::invoke(member, p); };
    };
    // PixelsPerInch is not symmetric: reading fills FormPos.dpi, while writing stores the current
    // value from Env.
    TIniKeyTable<P> t(kConfig);
    // Window position.
    t.Int(u"PixelsPerInch",
          GetSet([](const P &p) { return p.Env.PixelsPerInch; }, [](P &p, int32_t v) { p.FormPos.dpi = v; }),
          [](const P &p) { return p.Env.PixelsPerInch; })
        .Int(u"Left", [](auto &p) -> auto & { return p.FormPos.xprim; }, [](const P &p) { return p.Env.CurrentPos.xprim; })
        .Custom(
            u"MultLeft",
            [](const TUnicodeIniFile &ini, const QString &s, const QString &k, P &p) {
              // The key of older versions.
              const QString key = ini.ValueExists(s, k) ? k : kOldMultLeft;
              // With neither key in the file, the left edge of the current window position is
              // used.
              p.FormPos.xmult = ini.ReadInteger(s, key, p.Env.CurrentPos.xprim);
            },
            [](TUnicodeIniFile &ini, const QString &s, const QString &k, const P &p) {
              ini.DeleteKey(s, kOldMultLeft);
              ini.WriteInteger(s, k, p.FormPos.xmult);
            })
        .Int(u"Top", [](auto &p) -> auto & { return p.FormPos.yprim; }, [](const P &p) { return p.Env.CurrentPos.yprim; })
        .Int(u"MultTop", [](auto &p) -> auto & { return p.FormPos.ymult; }, [](const P &p) { return p.FormPos.yprim; })
        .Int(u"Width",
             GetSet([](const P &p) { return p.FormPos.w - p.FormPos.wdiff; }, [](P &p, int32_t v) { p.FormPos.w = v; }),
             [](const P &p) { return p.Env.DefWidth; })
        .Int(u"Height", [](auto &p) -> auto & { return p.FormPos.h; }, [](const P &p) { return p.Env.DefHeight; })
        .Int(u"ErrorCount", &P::ErrorCount, 0)
        .Int(u"LastError", &P::LastError, 0)
        .InGroups(kgLastError)
        .Text(u"LastExport", &P::LastExpDir,
              [](const P &p) { return p.LastExpDir.isEmpty() ? p.Env.DocumentsDir : p.LastExpDir; })
        // Copy settings: the built-in no-compress types are always part of the list.
        .Text(u"NoCompress",
              GetSet([](const P &p) { return p.Settings.CopySettings.NoCompress; },
                     [](P &p, QString noComp) {
                       // The comma keeps the last typed entry and the first built-in one apart;
                       // without it the two would merge into one type.
                       if (!noComp.isEmpty()) noComp += u',';
                       QStringList types = CommaTextToList(SortCommaText(noComp + kDefaultNoCompress));
                       // Doubled or trailing commas in the typed list leave empty entries, which
                       // are dropped here.
                       types.removeAll(QString());
                       p.Settings.CopySettings.NoCompress = types.join(u',');
                     }),
              QString())
        .Int(u"BufferSize", [](auto &p) -> auto & { return p.Settings.CopySettings.BufferSize; }, 0x400000)
        .Int(u"FtpBufferSize", [](auto &p) -> auto & { return p.Settings.CopySettings.FTPBufferSize; }, 0x40000)
        .Int(u"CompPref", [](auto &p) -> auto & { return p.Settings.CopySettings.CompMode; }, 0);
    // Taking the object as "auto &" lets one accessor give a const reference for writing and a
    // changeable one for reading. The helpers for the other settings groups below work the same
    // way.
    const auto sec = [](auto field) {
      return [field](auto &p) -> auto & { return p.Settings.SecCopySettings.*field; };
    };
    using SC = TArcavelSecCopySettings;
    t.Text(u"BakPrefix", sec(&SC::BakPrefix), keep(sec(&SC::BakPrefix)))
        .Text(u"SyncPrefix", sec(&SC::SyncPrefix), keep(sec(&SC::SyncPrefix)))
        .Text(u"BakSuffix", sec(&SC::BakSuffix), keep(sec(&SC::BakSuffix)))
        .Text(u"SyncSuffix", sec(&SC::SyncSuffix), keep(sec(&SC::SyncSuffix)));
    const auto view = [](auto field) {
      return [field](auto &p) -> auto & { return p.Settings.ViewSettings.*field; };
    };
    using V = TArcavelViewSettings;
    // ShowNotifications defaults to ShowToolTips, so ShowHints must stay ahead of it: a file that
    // turns hints off and does not name notifications turns both off.
    t.Bool(u"SizeProgress", view(&V::SizeProgress), false)
        .Bool(u"InstantShow", view(&V::InstantShowTask), false)
        .Bool(u"StatusOnTop", view(&V::StatusOnTop), false)
        .Bool(u"PlaySound", view(&V::PlaySound), true)
        .Bool(u"ShowHints", view(&V::ShowToolTips), true)
        .Bool(u"ShowNotifications", view(&V::ShowNotifications), keep(view(&V::ShowToolTips)))
        // The program's start fills no defaults into the settings before they are read: the
        // documented 5 s hold when the file names no time (0 would leave a run's window open).
        .Int(u"WaitTime", view(&V::AutoWaitTime), 5)
        .Int(u"CommentBgColor", view(&V::ComBgCol), keep(view(&V::ComBgCol)))
        .Int(u"CommentFgColor", view(&V::ComFgCol), keep(view(&V::ComFgCol)))
        .Text(u"CustomColors", view(&V::CustomCols), QString())
        // Read only: set by hand.
        .Int(u"SvgFactory",
             GetSet([](const P &p) { return int(p.Settings.ViewSettings.SvgFactory); },
                    [](P &p, int v) { p.Settings.ViewSettings.SvgFactory = v == 1 ? svgDirect2D : svgImage32; }),
             0)
        .WrittenIf([](const P &) { return false; });
    const auto start = [](auto field) {
      return [field](auto &p) -> auto & { return p.Settings.StartSettings.*field; };
    };
    using ST = TArcavelStartSettings;
    t.Int(u"Startup", start(&ST::StartupDelay), keep(start(&ST::StartupDelay)))
        .Bool(u"NoSplash", start(&ST::NoSplashScreen), false)
        .Bool(u"NotifyFailure", start(&ST::FailNotification), true)
        .Bool(u"ScanDir", start(&ST::ScanOnStart), true);
    const auto down = [](auto field) {
      return [field](auto &p) -> auto & { return p.Settings.ShutdownSettings.*field; };
    };
    using SD = TArcavelShutdownSettings;
    t.Int(u"Shutdown",
          GetSet([](const P &p) { return int32_t(p.Settings.ShutdownSettings.DownMode); },
                 [](P &p, int32_t mode) {
                   if (mode == dmPowerOff) mode = dmShutdown;  // power-off is what shutting down does today
                   // The range is checked before the cast, so a number outside dmNone to dmHybrid
                   // ends as dmShutdown instead of an unknown mode.
                   p.Settings.ShutdownSettings.DownMode =
                       (mode >= dmNone && mode <= dmHybrid) ? TDownMode(mode) : dmShutdown;
                 }),
          keep(down(&SD::DownMode)))
        .Int(u"ShutdownDelay", down(&SD::ShutdownDelay), keep(down(&SD::ShutdownDelay)))
        .Bool(u"LockComputer", down(&SD::LockComputer), keep(down(&SD::LockComputer)));
    const auto log = [](auto field) {
      return [field](auto &p) -> auto & { return p.Settings.LogSettings.*field; };
    };
    using L = TArcavelLogSettings;
    // The default 0x3006 of ProtocolDelete unpacks to Count 6, Mode 3 and Auto 1.
    t.Hex(u"Protocol", log(&L::LogMode), keep(log(&L::LogMode)))
        .Int(u"ProtocolSize", log(&L::LogSize), keep(log(&L::LogSize)))
        .Bool(u"DecimalSizes", log(&L::DecimalSizes), false)
        .Text(u"MailLogPrefix", log(&L::MailLogPrefix), keep(log(&L::MailLogPrefix)))
        .Hex(u"ProtocolDelete",
             GetSet([](const P &p) { return int32_t(PackLogDelSettings(p.Settings.LogSettings.LogDelSettings)); },
                    [](P &p, int32_t v) { p.Settings.LogSettings.LogDelSettings = UnpackLogDelSettings(uint32_t(v)); }),
             0x3006);
    // Folders: each only while the command line does not set it.
    const auto dirs = [](auto field) {
      return [field](auto &p) -> auto & { return p.Settings.Directories.*field; };
    };
    using DI = TArcavelDirectories;
    t.Text(u"JobDir", dirs(&DI::TaskDir), QString())
        .WrittenIf([](const P &p) { return p.Settings.Directories.UseTaskDir; })
        .Text(u"ProtDir", dirs(&DI::LogDir), QString())
        .WrittenIf([](const P &p) { return p.Settings.Directories.UseLogDir; })
        .Text(u"TempDir", dirs(&DI::TempDir), QString())
        .WrittenIf([](const P &p) { return p.Settings.Directories.UseTempDir; });
    const auto other = [](auto field) {
      return [field](auto &p) -> auto & { return p.Settings.OtherSettings.*field; };
    };
    using O = TArcavelOtherSettings;
    t.Text(u"DefaultTask", other(&O::DefaultTask), QString())
        .InGroups(kgDefaultTask)
        .Text(u"DriveId", other(&O::DefDriveId), [](const P &p) { return p.Env.DefaultDriveId; })
        .Int(u"MinPwdLength", other(&O::MinPwdLength), 6)
        .Int(u"MaxWaitTime", other(&O::MaxWaitTime), 2)
        .Bool(u"UseWizard", other(&O::UseWizard), true)
        .Int(u"LogFiles",
             GetSet([](const P &p) {
                      const TArcavelOtherSettings &o = p.Settings.OtherSettings;
                      // Two switches share one number: 1 for VssLog, 2 for SMTPLog, 3 for both.
                      return (o.VssLog ? 1 : 0) | (o.SMTPLog ? 2 : 0);
                    },
                    [](P &p, int v) {
                      p.Settings.OtherSettings.VssLog = v & 1;
                      p.Settings.OtherSettings.SMTPLog = v & 2;
                    }),
             0)
        .Bool(u"SysTray", &P::SysTray, false)
        .Int(u"OldIcon", &P::OldIcon, 0)
        // Read with the automatic tasks.
        .Custom(
            kTaskCount, [](const TUnicodeIniFile &, const QString &, const QString &, P &) {},
            [](TUnicodeIniFile &ini, const QString &s, const QString &k, const P &) {
              // The count is the full number of slots, since SaveToIni writes a section for every
              // slot, empty ones included.
              ini.WriteInteger(s, k, kAutoTaskCount);
            });
    return t;
  }();
  return table;
}

// Reads the [Config] rows and then derives the working values from them. The task folder is
// settled first because relative log and temporary folders from the command line are resolved
// against it.
void TPreferences::ReadConfig(const TUnicodeIniFile &ini) {
  Settings.ViewSettings.WindowActions = {};
  ConfigKeys().Read(ini, *this);

  // A size below the minimum is replaced by the default size, not raised to the minimum.
  if (FormPos.w < Env.MinWidth) FormPos.w = Env.DefWidth;
  if (FormPos.h < Env.MinHeight) FormPos.h = Env.DefHeight;
  // The Width row stores w less wdiff, so the width just read is already reduced. With w 900 and
  // wdiff 100 the file holds 800; keeping the 100 would make the next save store 700.
  FormPos.wdiff = 0;

  // Task folder.
  TArcavelDirectories &d = Settings.Directories;
  const QString defTaskDir = AddPathDelimiter(Env.DefaultTaskDir);
  // False means the folder came from the command line; the JobDir row then does not write it, so a
  // folder given for one run does not become the stored setting.
  d.UseTaskDir = Env.CmdTaskDir.isEmpty();
  d.TaskDir = AddPathDelimiter(d.UseTaskDir ? d.TaskDir : Env.CmdTaskDir);
  // An empty TaskDir stands for the default folder. It is cleared when it names that folder anyway
  // or cannot be created, and TaskFolder then falls back to the default.
  if (!d.TaskDir.isEmpty() && (SamePath(d.TaskDir, defTaskDir) || !ForceDirectories(d.TaskDir))) d.TaskDir.clear();
  TaskFolder = d.TaskDir.isEmpty() ? defTaskDir : d.TaskDir;
  if (d.TaskDir.isEmpty()) ForceDirectories(TaskFolder);
  // The member hides the namespace variable of the same name, so the qualifier is needed to set
  // the shared copy.
  arcavel::TaskFolder = TaskFolder;

  // The packed ProtocolDelete value carries no date, so the selection starts from today.
  Settings.LogSettings.LogDelSettings.Date = TodayValue();

  // Log folder.
  DefaultLogFile = ReplaceFileExt(IniName, QStringLiteral("log"));
  d.UseLogDir = Env.CmdLogDir.isEmpty();
  if (!Env.CmdLogDir.isEmpty()) {
    const QString dir = CommandLineFolder(Env.CmdLogDir, TaskFolder);
    // If the command line's folder cannot be created, LogDir keeps the value read from the file.
    if (ForceDirectories(dir)) d.LogDir = AddPathDelimiter(dir);
  }
  // The log moves only into a folder that exists or can be made. For "/cfg/Arcavel.ini" the name
  // is "/cfg/Arcavel.log", and with the log folder "/logs/" it becomes "/logs/Arcavel.log".
  if (!d.LogDir.isEmpty() && ForceDirectories(d.LogDir)) DefaultLogFile = AddPath(d.LogDir, FileNameOnly(DefaultLogFile));
  arcavel::DefaultLogFile = DefaultLogFile;
  LogDirSetting = d.LogDir;
  // Logs without a folder of their own lie beside the preferences file.
  SettingsDir = AddPathDelimiter(QFileInfo(IniName).absolutePath());

  // Temporary folder.
  d.UseTempDir = Env.CmdTempDir.isEmpty();
  if (!Env.CmdTempDir.isEmpty()) d.TempDir = AddPathDelimiter(CommandLineFolder(Env.CmdTempDir, TaskFolder));
  // TempDir keeps the folder as set even when it cannot be created; only the working value
  // TempFolder falls back to the default.
  TempFolder = (!d.TempDir.isEmpty() && ForceDirectories(d.TempDir)) ? d.TempDir : Env.DefaultTempDir;
  d.IniLoc = Env.IniLoc;
}

// Fills all slots and gathers over them whether any task is active, waits for an event or runs at
// log-off. The flags are cleared first, because the loop only ever switches them on.
void TPreferences::ReadAutoTasks(const TUnicodeIniFile &ini) {
  AutoActive = WaitActive = LogOffActive = false;
  // A negative count reads as none; sections beyond the sixteen slots are ignored.
  const int32_t count = std::clamp(ini.ReadInteger(kConfig, kTaskCount, 0), 0, kAutoTaskCount);
  for (int i = 0; i < kAutoTaskCount; ++i) {
    if (i >= count) {
      // Resetting the unused slots keeps a second load from leaving tasks of the previous one in
      // place.
      AutoTasks[i] = TAutoTask();
      continue;
    }
    const QString section = AutoTaskSection(i);
    QString name = ini.ReadString(section, QStringLiteral("Name"), QString());
    // Only an absolute name on a fixed drive is searched for elsewhere. On other drives the medium
    // may just be absent, so the stored name is kept.
    if (!name.isEmpty() && IsAbsolutePath(name) && !PathIsNonFolder(name, true) && IsFixedDrive(name)) {
      // A task moved with its folder: look for it in the task folders.
      const QString file = FileNameOnly(name);
      // The folder in use is tried before the default one and the first hit wins; without a hit
      // the old name stays.
      for (const QString &dir : {TaskFolder, AddPathDelimiter(Env.DefaultTaskDir)}) {
        const QString candidate = AddPath(dir, file);
        if (PathIsNonFolder(candidate, true)) {
          name = candidate;
          break;
        }
      }
    }
    TAutoTask task(name);
    if (name.isEmpty()) task.TaskName.clear();
    task.LoadFromIni(ini, section);
    AutoActive = AutoActive || task.BuProcess != asNone;
    WaitActive = WaitActive || task.BuProcess == asDailyAt || task.BuProcess == asLogoff ||
                 task.BuProcess == asWeekDay || task.BuProcess == asByRequest;
    // asWeekDay counts for waiting and for log-off alike, as asLogoff does.
    LogOffActive = LogOffActive || task.BuProcess == asLogoff || task.BuProcess == asWeekDay;
    AutoTasks[i] = std::move(task);
  }
  // Waiting tasks force the tray icon on whatever the file says. It is the same field the SysTray
  // row writes, so the next SaveToIni stores it as on.
  if (WaitActive) SysTray = true;
}

// The task lists and the task last chosen in each, in their order in the file.
const TIniKeyTable<TPreferences> &TPreferences::ListKeys() {
  static const TIniKeyTable<TPreferences> table = [] {
    using P = TPreferences;
    const auto current = [](int k) {
      return [k](auto &p) -> auto & { return p.CurrentTasks[size_t(k)]; };
    };
    TIniKeyTable<P> t(kBackup);
    // The last backup task lies in [Backup], apart from its list in [MyBackup]; the other kinds
    // keep theirs in the section of their list.
    t.Text(kLastFile, current(tlBackup), QString());
    for (int k = 0; k < kTaskListCount; ++k) {
      // Entries: a task file name, or "&" and a comment.
      t.In(ListSection(k)).List(
          kCount, u"Task", TListForm{0, true},
          [k](const P &p) {
            // Entries whose folder was not reachable go back to their places.
            QList<TTaskListEntry> all = p.TaskLists[size_t(k)];
            // The positions were recorded in rising order, so inserting them one by one restores
            // the stored order. From A, X, B with X unreachable, the list holds A, B and X waits
            // with position 1; writing gives A, X, B again.
            for (const auto &[pos, entry] : p.unavailable_[size_t(k)]) {
              bool listed = false;
              // An entry the user has meanwhile added again is not written twice.
              for (const TTaskListEntry &e : all) listed = listed || (!e.Comment && e.Text == entry.Text);
              // The list may have become shorter since it was read, so a position beyond its end
              // is moved to the end.
              if (!listed) all.insert(std::min<qsizetype>(pos, all.size()), entry);
            }
            QStringList stored;
            for (const TTaskListEntry &e : all) stored << (e.Comment ? u'&' + e.Text : e.Text);
            return stored;
          },
          [k](P &p, const QStringList &stored) {
            QList<TTaskListEntry> &list = p.TaskLists[size_t(k)];
            list.clear();
            // Cleared along with the list, or a second load would collect the unreachable entries
            // twice.
            p.unavailable_[size_t(k)].clear();
            // Counts the entries that are kept, listed or unreachable, but not empty or deleted
            // ones. For A, a deleted D and an unreachable X, X gets position 1.
            int position = 0;  // position among all stored entries
            for (const QString &value : stored) {
              if (value.isEmpty()) continue;
              if (value.startsWith(u'&')) {
                list.append({value.mid(1), true});
                ++position;
                continue;
              }
              bool reachable = true;
              if (p.TaskFileExists(value, reachable)) {
                list.append({value, false});
                ++position;
              } else if (!reachable) {
                // Its folder is not there now (an unmounted medium): keep it for when it comes back.
                p.unavailable_[size_t(k)].append({position, {value, false}});
                ++position;
              }
              // A missing file in a folder that exists was deleted: it leaves the list.
            }
          });
    }
    for (int k = tlRestore; k < kTaskListCount; ++k) t.In(ListSection(k)).Text(kLastFile, current(k), QString());
    return t;
  }();
  return table;
}

void TPreferences::ReadTaskLists(const TUnicodeIniFile &ini) {
  ListKeys().Read(ini, *this);
  for (int k = 0; k < kTaskListCount; ++k) {
    QList<TTaskListEntry> &list = TaskLists[k];
    // Lists of older versions (recent-task histories) fill a list that is still empty.
    const QString old = QString::fromUtf16(kOldListSections[k]);
    // Unreachable entries count too: a list whose tasks all lie on an unmounted medium looks empty
    // but must not be filled from the old history.
    if (list.isEmpty() && unavailable_[k].isEmpty() && ini.SectionExists(old)) {
      for (int i = 0; i < kOldListMax; ++i) {
        QString value = ini.ReadString(old, QStringLiteral("History") + QString::number(i), QString());
        if (value.isEmpty()) continue;
        if (value == u"?") value = QStringLiteral(" ");
        // Old entries are taken without a look at the file. Once saved in the new section, they
        // meet the checks of ListKeys at the next load.
        list.append({value, false});
      }
    }
  }
}

void TPreferences::SaveToIni() {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  ini.WriteProgramInfo(QStringLiteral("Program"), Env.ProgramName);
  ini.WriteProgramInfo(QStringLiteral("Version"), Env.Version);
  ini.EraseSectionValues(kConfig);
  ConfigKeys().Write(ini, *this);
  for (int i = 0; i < kAutoTaskCount; ++i) AutoTasks[i].SaveToIni(ini, AutoTaskSection(i));
  // Each list owns its section.
  for (int k = 0; k < kTaskListCount; ++k) ini.EraseSectionValues(ListSection(k));
  ListKeys().Write(ini, *this);
  // Runs before UpdateFile, so the callback's sections go out in the same write.
  if (SaveOtherSections) SaveOtherSections(ini);
  if (UpdateServerUrl.isEmpty())
    ini.DeleteKey(QStringLiteral("Updates"), QStringLiteral("ServerUrl"));
  else
    ini.WriteString(QStringLiteral("Updates"), QStringLiteral("ServerUrl"), UpdateServerUrl);
  ini.UpdateFile();
  if (!Env.ConfigFileName.isEmpty())
    WriteIniBool(Env.ConfigFileName, kConfig, QStringLiteral("DarkMode"), Settings.ViewSettings.DarkMode);
}

void TPreferences::SaveLastError() {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  // The group mask limits the write to the marked rows; the other settings in memory, perhaps
  // changed but not yet confirmed, stay out of the file.
  ConfigKeys().Write(ini, *this, kgLastError);
  ini.UpdateFile();
}

void TPreferences::SaveDefaultTask() {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  ConfigKeys().Write(ini, *this, kgDefaultTask);
  ini.UpdateFile();
}

// Nr is the array index from 0, not the number from 1 that AutoTaskFile takes. Only this slot's
// schedule is stored, and an index out of range is ignored.
void TPreferences::SaveAutoTaskState(int nr, int32_t exitCode, bool buSucceeded) {
  if (nr < 0 || nr >= kAutoTaskCount) return;
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  AutoTasks[nr].SaveScheduleToIni(ini, AutoTaskSection(nr), exitCode, buSucceeded);
  ini.UpdateFile();
}

namespace {
const QString kUpdates = QStringLiteral("Updates");
const QString kProxy = QStringLiteral("Proxy");

// Writes the whole day number, then the readable date for people: 45292.75 starts with "45292 ; ".
// LoadUpdateSettings reads just the part before the ";", so the time of day is lost, and a value
// of 0 is written as "0" alone.
QString LastCheckText(double t) {
  QString s = QString::number(int64_t(std::floor(t)));
  if (t > 0) s += QStringLiteral(" ; ") + IsoDateText(t);
  return s;
}
}  // namespace

void TPreferences::LoadUpdateSettings() {
  if (Env.ConfigFileName.isEmpty() || !PathIsNonFolder(Env.ConfigFileName, true)) return;
  try {
    const TMemIniFile ini(Env.ConfigFileName);
    DownloadDir = ini.ReadString(kUpdates, QStringLiteral("DownloadDir"), QString());
    LastCheckedVersion = ini.ReadString(kUpdates, QStringLiteral("LastCheckedVersion"), QString());
    CleanUpDl = ini.ReadBool(kUpdates, QStringLiteral("DeleteOlderVersion"), true);
    CheckHash = ini.ReadInteger(kUpdates, QStringLiteral("UseHashCheck"), -1);
    // -1 stands for a missing UseHashCheck; the older key is then asked, and 2 applies when that
    // is missing too.
    if (CheckHash == -1) CheckHash = ini.ReadInteger(kUpdates, QStringLiteral("UseMd5Checksum"), 2);
    UpdateDay = ini.ReadInteger(kUpdates, QStringLiteral("WeekDay"), 0);
    if (UpdateDay > 7) UpdateDay = 0;
    const int64_t day = Int64BeforeChar(ini.ReadString(kUpdates, QStringLiteral("LastCheck"), QString()), u';', 0);
    // Without a usable stored day the last check counts as yesterday.
    LastUpdateCheck = day > 0 ? double(day) : std::floor(TodayValue()) - 1;
    TArcavelStartSettings &st = Settings.StartSettings;
    // Here and for the proxy the current value is the default, so a missing key changes nothing.
    st.CheckUpdates = ini.ReadBool(kUpdates, QStringLiteral("AutoUpdate"), st.CheckUpdates);
    TProxyParams &p = st.ProxySettings;
    p.UseProxy = ini.ReadBool(kProxy, QStringLiteral("UseProxy"), p.UseProxy);
    p.Server = ini.ReadString(kProxy, QStringLiteral("Server"), p.Server);
    p.Port = ini.ReadInteger(kProxy, QStringLiteral("Port"), p.Port);
    p.Username = ini.ReadString(kProxy, QStringLiteral("Username"), p.Username);
    const QString pwd = ini.ReadString(kProxy, QStringLiteral("Password"), QString());
    // Read last, so an exception while decrypting costs only the password. An empty entry keeps
    // the password already in memory.
    if (!pwd.isEmpty()) p.Password = BuiltInStoredPasswordCipher().DecryptPassword(pwd);
  } catch (...) {
    // An unreadable configuration file leaves what was read so far.
  }
}

void TPreferences::SaveUpdateInfo(const QString &version) {
  if (Env.ConfigFileName.isEmpty()) return;
  TMemIniFile ini(Env.ConfigFileName);
  ini.WriteString(kUpdates, QStringLiteral("DownloadDir"), DownloadDir);
  ini.WriteBool(kUpdates, QStringLiteral("DeleteOlderVersion"), CleanUpDl);
  ini.WriteInteger(kUpdates, QStringLiteral("UseHashCheck"), CheckHash);
  LastCheckedVersion = version;
  ini.WriteString(kUpdates, QStringLiteral("LastCheckedVersion"), version);
  ini.UpdateFile();
}

void TPreferences::SaveUpdateDay() {
  if (Env.ConfigFileName.isEmpty()) return;
  WriteIniInteger(Env.ConfigFileName, kUpdates, QStringLiteral("WeekDay"), UpdateDay);
}

void TPreferences::SaveLastCheck(double time) {
  // Set before the file name is tested, so the time holds for this run even when there is no file
  // to store it in.
  LastUpdateCheck = time;
  if (Env.ConfigFileName.isEmpty()) return;
  WriteIniString(Env.ConfigFileName, kUpdates, QStringLiteral("LastCheck"), LastCheckText(time));
}

void TPreferences::SaveUpdateSettings() {
  if (Env.ConfigFileName.isEmpty()) return;
  TMemIniFile ini(Env.ConfigFileName);
  const TArcavelStartSettings &st = Settings.StartSettings;
  ini.WriteBool(kUpdates, QStringLiteral("AutoUpdate"), st.CheckUpdates);
  const TProxyParams &p = st.ProxySettings;
  ini.WriteBool(kProxy, QStringLiteral("UseProxy"), p.UseProxy);
  ini.WriteString(kProxy, QStringLiteral("Server"), p.Server);
  ini.WriteInteger(kProxy, QStringLiteral("Port"), p.Port);
  ini.WriteString(kProxy, QStringLiteral("Username"), p.Username);
  // Must stay the counterpart of the DecryptPassword call in LoadUpdateSettings; with another
  // cipher on one side, stored passwords could no longer be read.
  ini.WriteString(kProxy, QStringLiteral("Password"), BuiltInStoredPasswordCipher().EncryptPassword(p.Password));
  ini.UpdateFile();
}

}  // namespace arcavel
