#include "model/PreferencesFile.h"

#include "base/CommaText.h"
#include "base/Drives.h"
#include "base/IniFileHelpers.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/StrUtils.h"
#include "model/DateTimeText.h"
#include "model/StoredPassword.h"
#include "model/TaskTexts.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"

#include <cmath>


namespace arcavel {
namespace {

const QString kConfig = QStringLiteral("Config");
const QString kUnicode = QStringLiteral("Unicode");
const QString kBackup = QStringLiteral("Backup");
const QString kLastFile = QStringLiteral("LastFile");
const QString kCount = QStringLiteral("Count");
const QString kTaskCount = QStringLiteral("TaskCount");

const char16_t *const kListSections[kTaskListCount] = {u"MyBackup", u"MyRestore", u"MyVerify", u"MyCleanup"};
const char16_t *const kOldListSections[kTaskListCount] = {u"BackupList", u"RestoreList", u"VerifyList",
                                                          u"CleanupList"};
constexpr int kOldListMax = 15;  // the recent-task lists of older versions kept at most 15

QString ListSection(int k) { return QString::fromUtf16(kListSections[k]); }

QString AutoTaskSection(int i) { return QStringLiteral("AutoTask") + QString::number(i); }

bool StatName(const QString &path, TFileStat &st) {
  return !path.isEmpty() && StatPath(FileNameToBytes(path), true, st) == 0;
}

bool FileExists(const QString &path) {
  TFileStat st;
  return StatName(path, st) && !st.IsDir();
}

bool DirExists(const QString &path) {
  TFileStat st;
  return StatName(path, st) && st.IsDir();
}

QString FileNameOnly(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString HexText(uint32_t v) { return u'$' + QStringLiteral("%1").arg(v, 4, 16, QChar(u'0')).toUpper(); }

// A folder from the command line: relative ones lie in the task folder.
QString CommandLineFolder(const QString &dir, const QString &taskFolder) {
  return IsAbsolutePath(dir) ? dir : AddPath(taskFolder, dir);
}

}  // namespace

uint32_t PackLogDelSettings(const TDateSelection &sel) {
  uint32_t v = uint32_t(sel.Count) & 0xFFF;
  if (sel.Mode >= 1 && sel.Mode <= 4) v |= uint32_t(sel.Mode) << 12;
  if (sel.Auto == 2) v |= 0x10000;
  return v;
}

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

bool TPreferences::TaskFileExists(const QString &name, bool &folderReachable) const {
  const QString full = TaskFileName(name);
  folderReachable = true;
  if (FileExists(full)) return true;
  folderReachable = DirExists(ParentDir(full));
  return false;
}

QString TPreferences::AutoTaskFile(int number) const {
  if (number < 1 || number > kAutoTaskCount) return {};
  const QString &path = AutoTasks[number - 1].TaskPath;
  return path.isEmpty() ? QString() : TaskFileName(path);
}

QString TPreferences::DefaultTaskFile() const { return TaskFileName(Settings.OtherSettings.DefaultTask); }

bool TPreferences::LoadSettings(const QString &iniName) {
  IniName = iniName;
  LoadErrorText.clear();
  QString readName = iniName;
  if (!FileExists(iniName)) {
    const QString tmpl = AddPath(Env.ProgramDir, kPreferencesFileName);
    if (!Env.ProgramDir.isEmpty() && FileExists(tmpl)) readName = tmpl;
  }
  TFileStat st;
  const bool exists = StatName(readName, st);  // something is there, even if it cannot be read
  std::unique_ptr<TUnicodeIniFile> ini;
  try {
    ini = std::make_unique<TUnicodeIniFile>(readName, true, false);
  } catch (const EIniError &e) {
    LoadErrorText = e.Message();
    ini = std::make_unique<TUnicodeIniFile>(QString(), true, false);
  }
  ReadConfig(*ini);
  // Set by hand (no dialog offers it): no update server is built into the program.
  UpdateServerUrl = ini->ReadString(QStringLiteral("Updates"), QStringLiteral("ServerUrl"), QString()).trimmed();
  ReadAutoTasks(*ini);
  ReadTaskLists(*ini);
  if (LoadOtherSections) LoadOtherSections(*ini);

  TArcavelViewSettings &v = Settings.ViewSettings;
  v.DarkMode = Env.ConfigFileName.isEmpty() ? true : [&] {
    try {
      return ReadIniBool(Env.ConfigFileName, kConfig, QStringLiteral("DarkMode"), true);
    } catch (const EIniError &) {
      return true;
    }
  }();
  v.ViewStyle = (Env.IconStyle & 0x0F) + (Env.IconStyleFixed ? 16 : 0);
  Settings.PrinterSettings = ReadPrinterSettings(*ini, QStringLiteral("Printer"));

  if (Env.ResetForm) {
    FormPos.xprim = FormPos.xmult = FormPos.yprim = FormPos.ymult = 50;
    FormPos.w = Env.DefWidth;
    FormPos.h = Env.DefHeight;
  }
  return exists;
}

void TPreferences::ReadConfig(const TUnicodeIniFile &ini) {
  auto str = [&](const char16_t *key, const QString &def) {
    return ini.ReadString(kConfig, QString::fromUtf16(key), def);
  };
  auto num = [&](const char16_t *key, int32_t def) { return ini.ReadInteger(kConfig, QString::fromUtf16(key), def); };
  auto flag = [&](const char16_t *key, bool def) { return ini.ReadBool(kConfig, QString::fromUtf16(key), def); };

  // Window position.
  const TFormPos &cur = Env.CurrentPos;
  FormPos.dpi = num(u"PixelsPerInch", Env.PixelsPerInch);
  FormPos.xprim = num(u"Left", cur.xprim);
  if (ini.ValueExists(kConfig, QStringLiteral("MultLeft")))
    FormPos.xmult = num(u"MultLeft", cur.xprim);
  else
    FormPos.xmult = num(u"DualMonPos", cur.xprim);
  FormPos.yprim = num(u"Top", cur.yprim);
  FormPos.ymult = num(u"MultTop", FormPos.yprim);
  FormPos.w = num(u"Width", Env.DefWidth);
  if (FormPos.w < Env.MinWidth) FormPos.w = Env.DefWidth;
  FormPos.h = num(u"Height", Env.DefHeight);
  if (FormPos.h < Env.MinHeight) FormPos.h = Env.DefHeight;
  FormPos.wdiff = 0;

  ErrorCount = num(u"ErrorCount", 0);
  LastError = num(u"LastError", 0);
  if (LastExpDir.isEmpty()) LastExpDir = Env.DocumentsDir;
  LastExpDir = str(u"LastExport", LastExpDir);

  // Task folder.
  TArcavelDirectories &d = Settings.Directories;
  const QString defTaskDir = AddPathDelimiter(Env.DefaultTaskDir);
  if (Env.CmdTaskDir.isEmpty()) {
    d.UseTaskDir = true;
    d.TaskDir = AddPathDelimiter(str(u"JobDir", QString()));
  } else {
    d.UseTaskDir = false;
    d.TaskDir = AddPathDelimiter(Env.CmdTaskDir);
  }
  if (!d.TaskDir.isEmpty() && (SamePath(d.TaskDir, defTaskDir) || !ForceDirectories(d.TaskDir))) d.TaskDir.clear();
  TaskFolder = d.TaskDir.isEmpty() ? defTaskDir : d.TaskDir;
  if (d.TaskDir.isEmpty()) ForceDirectories(TaskFolder);
  arcavel::TaskFolder = TaskFolder;

  // Copy settings: the built-in no-compress types are always part of the list.
  TArcavelCopySettings &c = Settings.CopySettings;
  QString noComp = str(u"NoCompress", QString());
  if (!noComp.isEmpty()) noComp += u',';
  QStringList types = CommaTextToList(SortCommaText(noComp + kDefaultNoCompress));
  types.removeAll(QString());
  c.NoCompress = types.join(u',');
  c.BufferSize = num(u"BufferSize", 0x400000);
  c.FTPBufferSize = num(u"FtpBufferSize", 0x40000);
  c.CompMode = num(u"CompPref", 0);

  TArcavelSecCopySettings &sc = Settings.SecCopySettings;
  sc.BakPrefix = str(u"BakPrefix", sc.BakPrefix);
  sc.SyncPrefix = str(u"SyncPrefix", sc.SyncPrefix);
  sc.BakSuffix = str(u"BakSuffix", sc.BakSuffix);
  sc.SyncSuffix = str(u"SyncSuffix", sc.SyncSuffix);

  TArcavelViewSettings &v = Settings.ViewSettings;
  v.WindowActions = {};
  v.SizeProgress = flag(u"SizeProgress", false);
  v.InstantShowTask = flag(u"InstantShow", false);
  v.StatusOnTop = flag(u"StatusOnTop", false);
  v.PlaySound = flag(u"PlaySound", true);
  v.ShowToolTips = flag(u"ShowHints", true);
  v.ShowNotifications = flag(u"ShowNotifications", v.ShowToolTips);
  v.AutoWaitTime = num(u"WaitTime", v.AutoWaitTime);
  v.ComBgCol = num(u"CommentBgColor", v.ComBgCol);
  v.ComFgCol = num(u"CommentFgColor", v.ComFgCol);
  v.CustomCols = str(u"CustomColors", QString());
  const int32_t svg = num(u"SvgFactory", 0);
  v.SvgFactory = svg == 1 ? svgDirect2D : svgImage32;

  TArcavelStartSettings &st = Settings.StartSettings;
  st.StartupDelay = num(u"Startup", st.StartupDelay);
  st.NoSplashScreen = flag(u"NoSplash", false);
  st.FailNotification = flag(u"NotifyFailure", true);
  st.ScanOnStart = flag(u"ScanDir", true);

  TArcavelShutdownSettings &sd = Settings.ShutdownSettings;
  int32_t down = num(u"Shutdown", sd.DownMode);
  if (down == dmPowerOff) down = dmShutdown;  // power-off is what shutting down does today
  sd.DownMode = (down >= dmNone && down <= dmHybrid) ? TDownMode(down) : dmShutdown;
  sd.LockComputer = flag(u"LockComputer", sd.LockComputer);
  sd.ShutdownDelay = num(u"ShutdownDelay", sd.ShutdownDelay);

  TArcavelLogSettings &l = Settings.LogSettings;
  l.LogMode = num(u"Protocol", l.LogMode);
  l.LogSize = num(u"ProtocolSize", l.LogSize);
  l.DecimalSizes = flag(u"DecimalSizes", false);
  l.MailLogPrefix = str(u"MailLogPrefix", l.MailLogPrefix);
  l.LogDelSettings = UnpackLogDelSettings(uint32_t(num(u"ProtocolDelete", 0x3006)));
  l.LogDelSettings.Date = TodayValue();

  // Log folder.
  DefaultLogFile = ReplaceFileExt(IniName, QStringLiteral("log"));
  d.UseLogDir = Env.CmdLogDir.isEmpty();
  d.LogDir = str(u"ProtDir", QString());
  if (!Env.CmdLogDir.isEmpty()) {
    const QString dir = CommandLineFolder(Env.CmdLogDir, TaskFolder);
    if (ForceDirectories(dir)) d.LogDir = AddPathDelimiter(dir);
  }
  if (!d.LogDir.isEmpty() && ForceDirectories(d.LogDir)) DefaultLogFile = AddPath(d.LogDir, FileNameOnly(DefaultLogFile));
  arcavel::DefaultLogFile = DefaultLogFile;
  LogDirSetting = d.LogDir;

  // Temporary folder.
  d.UseTempDir = Env.CmdTempDir.isEmpty();
  d.TempDir = str(u"TempDir", QString());
  if (!Env.CmdTempDir.isEmpty()) d.TempDir = AddPathDelimiter(CommandLineFolder(Env.CmdTempDir, TaskFolder));
  TempFolder = (!d.TempDir.isEmpty() && ForceDirectories(d.TempDir)) ? d.TempDir : Env.DefaultTempDir;
  d.IniLoc = Env.IniLoc;

  TArcavelOtherSettings &o = Settings.OtherSettings;
  o.DefaultTask = str(u"DefaultTask", QString());
  o.DefDriveId = str(u"DriveId", Env.DefaultDriveId);
  o.MinPwdLength = num(u"MinPwdLength", 6);
  o.MaxWaitTime = num(u"MaxWaitTime", 2);
  o.UseWizard = flag(u"UseWizard", true);
  const int32_t logFiles = num(u"LogFiles", 0);
  o.VssLog = logFiles & 1;
  o.SMTPLog = logFiles & 2;
  SysTray = flag(u"SysTray", false);
  OldIcon = num(u"OldIcon", 0);
}

void TPreferences::ReadAutoTasks(const TUnicodeIniFile &ini) {
  AutoActive = WaitActive = LogOffActive = false;
  // A negative count reads as none; sections beyond the sixteen slots are ignored.
  const int32_t count = std::clamp(ini.ReadInteger(kConfig, kTaskCount, 0), 0, kAutoTaskCount);
  for (int i = 0; i < kAutoTaskCount; ++i) {
    if (i >= count) {
      AutoTasks[i] = TAutoTask();
      continue;
    }
    const QString section = AutoTaskSection(i);
    QString name = ini.ReadString(section, QStringLiteral("Name"), QString());
    if (!name.isEmpty() && IsAbsolutePath(name) && !FileExists(name) && IsFixedDrive(name)) {
      // A task moved with its folder: look for it in the task folders.
      const QString file = FileNameOnly(name);
      for (const QString &dir : {TaskFolder, AddPathDelimiter(Env.DefaultTaskDir)}) {
        const QString candidate = AddPath(dir, file);
        if (FileExists(candidate)) {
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
    LogOffActive = LogOffActive || task.BuProcess == asLogoff || task.BuProcess == asWeekDay;
    AutoTasks[i] = std::move(task);
  }
  if (WaitActive) SysTray = true;
}

void TPreferences::ReadTaskLists(const TUnicodeIniFile &ini) {
  for (int k = 0; k < kTaskListCount; ++k) {
    QList<TTaskListEntry> &list = TaskLists[k];
    list.clear();
    unavailable_[k].clear();
    const QString section = ListSection(k);
    if (ini.SectionExists(section)) {
      const int32_t count = ini.ReadInteger(section, kCount, 0);
      int stored = 0;  // position among all stored entries
      for (int32_t i = 0; i < count; ++i) {
        const QString value = ini.ReadString(section, QStringLiteral("Task") + QString::number(i), QString());
        if (value.isEmpty()) continue;
        if (value.startsWith(u'&')) {
          list.append({value.mid(1), true});
          ++stored;
          continue;
        }
        bool reachable = true;
        if (TaskFileExists(value, reachable)) {
          list.append({value, false});
          ++stored;
        } else if (!reachable) {
          // Its folder is not there now (an unmounted medium): keep it for when it comes back.
          unavailable_[k].append({stored, {value, false}});
          ++stored;
        }
        // A missing file in a folder that exists was deleted: it leaves the list.
      }
    }
    CurrentTasks[k] = ini.ReadString(k == tlBackup ? kBackup : section, kLastFile, QString());
    // Lists of older versions (recent-task histories) fill a list that is still empty.
    const QString old = QString::fromUtf16(kOldListSections[k]);
    if (list.isEmpty() && unavailable_[k].isEmpty() && ini.SectionExists(old)) {
      for (int i = 0; i < kOldListMax; ++i) {
        QString value = ini.ReadString(old, QStringLiteral("History") + QString::number(i), QString());
        if (value.isEmpty()) continue;
        if (value == u"?") value = QStringLiteral(" ");
        list.append({value, false});
      }
    }
  }
}

void TPreferences::SaveToIni() {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  ini.WriteProgramInfo(QStringLiteral("Program"), Env.ProgramName);
  ini.WriteProgramInfo(QStringLiteral("Version"), Env.Version);
  WriteConfig(ini);
  for (int i = 0; i < kAutoTaskCount; ++i) AutoTasks[i].SaveToIni(ini, AutoTaskSection(i));
  ini.WriteString(kBackup, kLastFile, CurrentTasks[tlBackup]);
  WriteTaskLists(ini);
  if (SaveOtherSections) SaveOtherSections(ini);
  ini.UpdateFile();
  if (!Env.ConfigFileName.isEmpty())
    WriteIniBool(Env.ConfigFileName, kConfig, QStringLiteral("DarkMode"), Settings.ViewSettings.DarkMode);
}

void TPreferences::WriteConfig(TUnicodeIniFile &ini) const {
  auto str = [&](const char16_t *key, const QString &value) {
    ini.WriteString(kConfig, QString::fromUtf16(key), value);
  };
  auto num = [&](const char16_t *key, int32_t value) { ini.WriteInteger(kConfig, QString::fromUtf16(key), value); };
  auto flag = [&](const char16_t *key, bool value) { ini.WriteBool(kConfig, QString::fromUtf16(key), value); };

  ini.EraseSectionValues(kConfig);
  num(u"PixelsPerInch", Env.PixelsPerInch);
  num(u"Left", FormPos.xprim);
  ini.DeleteKey(kConfig, QStringLiteral("DualMonPos"));
  num(u"MultLeft", FormPos.xmult);
  num(u"Top", FormPos.yprim);
  num(u"MultTop", FormPos.ymult);
  num(u"Width", FormPos.w - FormPos.wdiff);
  num(u"Height", FormPos.h);
  num(u"ErrorCount", ErrorCount);
  num(u"LastError", LastError);
  str(u"LastExport", LastExpDir);

  const TArcavelCopySettings &c = Settings.CopySettings;
  str(u"NoCompress", c.NoCompress);
  num(u"BufferSize", c.BufferSize);
  num(u"FtpBufferSize", c.FTPBufferSize);
  num(u"CompPref", c.CompMode);
  const TArcavelSecCopySettings &sc = Settings.SecCopySettings;
  str(u"BakPrefix", sc.BakPrefix);
  str(u"SyncPrefix", sc.SyncPrefix);
  str(u"BakSuffix", sc.BakSuffix);
  str(u"SyncSuffix", sc.SyncSuffix);

  const TArcavelViewSettings &v = Settings.ViewSettings;
  flag(u"SizeProgress", v.SizeProgress);
  flag(u"InstantShow", v.InstantShowTask);
  flag(u"StatusOnTop", v.StatusOnTop);
  flag(u"PlaySound", v.PlaySound);
  flag(u"ShowHints", v.ShowToolTips);
  flag(u"ShowNotifications", v.ShowNotifications);
  num(u"WaitTime", v.AutoWaitTime);
  num(u"CommentBgColor", v.ComBgCol);
  num(u"CommentFgColor", v.ComFgCol);
  str(u"CustomColors", v.CustomCols);

  const TArcavelStartSettings &st = Settings.StartSettings;
  num(u"Startup", st.StartupDelay);
  flag(u"NoSplash", st.NoSplashScreen);
  flag(u"NotifyFailure", st.FailNotification);
  flag(u"ScanDir", st.ScanOnStart);

  const TArcavelShutdownSettings &sd = Settings.ShutdownSettings;
  num(u"Shutdown", sd.DownMode);
  num(u"ShutdownDelay", sd.ShutdownDelay);
  flag(u"LockComputer", sd.LockComputer);

  const TArcavelLogSettings &l = Settings.LogSettings;
  str(u"Protocol", HexText(uint32_t(l.LogMode)));
  num(u"ProtocolSize", l.LogSize);
  flag(u"DecimalSizes", l.DecimalSizes);
  str(u"MailLogPrefix", l.MailLogPrefix);
  str(u"ProtocolDelete", HexText(PackLogDelSettings(l.LogDelSettings)));

  const TArcavelDirectories &d = Settings.Directories;
  if (d.UseTaskDir) str(u"JobDir", d.TaskDir);
  if (d.UseLogDir) str(u"ProtDir", d.LogDir);
  if (d.UseTempDir) str(u"TempDir", d.TempDir);

  const TArcavelOtherSettings &o = Settings.OtherSettings;
  str(u"DefaultTask", o.DefaultTask);
  str(u"DriveId", o.DefDriveId);
  num(u"MinPwdLength", o.MinPwdLength);
  num(u"MaxWaitTime", o.MaxWaitTime);
  flag(u"UseWizard", o.UseWizard);
  num(u"LogFiles", (o.VssLog ? 1 : 0) | (o.SMTPLog ? 2 : 0));
  flag(u"SysTray", SysTray);
  num(u"OldIcon", OldIcon);
  num(u"TaskCount", kAutoTaskCount);
}

void TPreferences::WriteTaskLists(TUnicodeIniFile &ini) const {
  for (int k = 0; k < kTaskListCount; ++k) {
    // Entries whose folder was not reachable go back to their places.
    QList<TTaskListEntry> all = TaskLists[k];
    for (const auto &[pos, entry] : unavailable_[k]) {
      bool listed = false;
      for (const TTaskListEntry &e : all) listed = listed || (!e.Comment && e.Text == entry.Text);
      if (!listed) all.insert(std::min<qsizetype>(pos, all.size()), entry);
    }
    const QString section = ListSection(k);
    ini.EraseSectionValues(section);
    ini.WriteInteger(section, kCount, int32_t(all.size()));
    for (int i = 0; i < all.size(); ++i)
      ini.WriteString(section, QStringLiteral("Task") + QString::number(i),
                      all[i].Comment ? u'&' + all[i].Text : all[i].Text);
  }
  for (int k = tlRestore; k < kTaskListCount; ++k) ini.WriteString(ListSection(k), kLastFile, CurrentTasks[k]);
}

void TPreferences::SaveLastError() {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  ini.WriteInteger(kConfig, QStringLiteral("LastError"), LastError);
  ini.UpdateFile();
}

void TPreferences::SaveDefaultTask() {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  ini.WriteString(kConfig, QStringLiteral("DefaultTask"), Settings.OtherSettings.DefaultTask);
  ini.UpdateFile();
}

void TPreferences::SaveAutoTaskState(int nr, int32_t exitCode, bool buSucceeded) {
  if (nr < 0 || nr >= kAutoTaskCount) return;
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  AutoTasks[nr].SaveScheduleToIni(ini, AutoTaskSection(nr), exitCode, buSucceeded);
  ini.UpdateFile();
}

namespace {
const QString kUpdates = QStringLiteral("Updates");
const QString kProxy = QStringLiteral("Proxy");

QString LastCheckText(double t) {
  QString s = QString::number(int64_t(std::floor(t)));
  if (t > 0) s += QStringLiteral(" ; ") + IsoDateText(t);
  return s;
}
}  // namespace

void TPreferences::LoadUpdateSettings() {
  if (Env.ConfigFileName.isEmpty() || !FileExists(Env.ConfigFileName)) return;
  try {
    const TMemIniFile ini(Env.ConfigFileName);
    DownloadDir = ini.ReadString(kUpdates, QStringLiteral("DownloadDir"), QString());
    LastCheckedVersion = ini.ReadString(kUpdates, QStringLiteral("LastCheckedVersion"), QString());
    CleanUpDl = ini.ReadBool(kUpdates, QStringLiteral("DeleteOlderVersion"), true);
    CheckHash = ini.ReadInteger(kUpdates, QStringLiteral("UseHashCheck"), -1);
    if (CheckHash == -1) CheckHash = ini.ReadInteger(kUpdates, QStringLiteral("UseMd5Checksum"), 2);
    UpdateDay = ini.ReadInteger(kUpdates, QStringLiteral("WeekDay"), 0);
    if (UpdateDay > 7) UpdateDay = 0;
    const int64_t day = Int64BeforeChar(ini.ReadString(kUpdates, QStringLiteral("LastCheck"), QString()), u';', 0);
    LastUpdateCheck = day > 0 ? double(day) : std::floor(TodayValue()) - 1;
    TArcavelStartSettings &st = Settings.StartSettings;
    st.CheckUpdates = ini.ReadBool(kUpdates, QStringLiteral("AutoUpdate"), st.CheckUpdates);
    TProxyParams &p = st.ProxySettings;
    p.UseProxy = ini.ReadBool(kProxy, QStringLiteral("UseProxy"), p.UseProxy);
    p.Server = ini.ReadString(kProxy, QStringLiteral("Server"), p.Server);
    p.Port = ini.ReadInteger(kProxy, QStringLiteral("Port"), p.Port);
    p.Username = ini.ReadString(kProxy, QStringLiteral("Username"), p.Username);
    const QString pwd = ini.ReadString(kProxy, QStringLiteral("Password"), QString());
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
  ini.WriteString(kProxy, QStringLiteral("Password"), BuiltInStoredPasswordCipher().EncryptPassword(p.Password));
  ini.UpdateFile();
}

}  // namespace arcavel
