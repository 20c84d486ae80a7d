/*
 * Finds Thunderbird profiles and Evolution folders below a home folder and writes a ready-made
 * backup task for the chosen one. NewMailProfileTask leads the way: FindMailProfiles reads each
 * Thunderbird root into a fresh TProfileList and flattens the results into choices, the dialogs
 * give the folder and file name, and WriteMailProfileTask builds and saves the task. In
 * TProfileList, names_ and profiles_ run in parallel: names_ holds the raw names used for lookups,
 * profiles_ the display names and paths under the same index.
 */
#include "editor/MailProfiles.h"

#include "base/MemIniFile.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/UserPrompts.h"
#include "model/Placeholders.h"
#include "model/Volumes.h"
#include "model/TaskFile.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"


namespace arcavel {

namespace {

constexpr int kMaxProfiles = 10;

// Split at the commas into single masks; a blank after a comma would become part of the next mask.
const QString kThunderbirdMasks = QStringLiteral("*cache*,log*,crash*,calendar-data,backup,datareporting");
const QString kNoCompTypes = QStringLiteral(
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,ott,pdf,png,"
    "pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx");

// Trailing delimiters do not count, but case does: "ab.default/" equals "ab.default", not
// "AB.default".
bool SameProfilePath(const QString &a, const QString &b) { return RemovePathDelimiters(a) == RemovePathDelimiters(b); }

// The common start of an entry with the extension filter off; the callers narrow it with FFilter,
// Exclude and DirMask.
TExtensionList SourceFolder(const QString &path, TSubDirMode mode, const TTaskDefaults &defaults) {
  TExtensionList e(defaults.NewPeriod, mode);
  e.VPath = e.SPath = RemovePathDelimiters(path);
  e.IsAvailable = true;
  e.EFilter.SetMode(fmOff);
  e.InclMode = buExclude;
  return e;
}

void SetNameFilter(TExtensionList &e, TFilterMode mode, const QString &masks) {
  e.FFilter.SetRegular(false);
  e.FFilter.SetMode(mode);
  e.FFilter.SetFilter(masks);
}

// The task options every mail task shares.
TBackupTask MailTaskBase(const QString &note, const TMailTaskParams &params, const TTaskDefaults &defaults) {
  // Starts from the user's defaults, then fixes the options below, so a default such as encryption
  // or clearing the destination does not carry over into a mail task. Fields not set here keep
  // their default.
  TBackupTask t = NewBackupTask(defaults);
  t.BuFtp = false;
  t.Destination = RemovePathDelimiters(params.Destination);
  t.TaskNote = note;
  t.DriveId = params.DriveId.isEmpty() ? defaults.DefDriveId : params.DriveId;
  t.MailMode = 0;
  t.DeleteFile = false;
  t.DelSourceDelDir = 0;
  t.Verify = false;
  t.NoArchive = false;
  t.UseVss = false;
  t.Compress = true;
  t.CompressAsZip = true;
  t.NoCompTypes = kNoCompTypes.split(u',');
  t.Encrypt = 0;
  t.FixPassword = false;
  t.TaskProtMode = 1;
  t.TaskLogName = QStringLiteral("%taskname%.log");
  t.DeltaTime = 2;
  t.DstIgnore = 1;
  t.UseJunctions = false;
  t.FollowJunctions = false;
  t.ScanDirs = false;
  t.NoWriteCache = false;
  t.WriteTsFile = false;
  t.SkipDir = false;
  t.DestMode = bmDriveFolders;
  t.SyncMode = 0;
  t.UseRecycler = false;
  t.CopySummary = false;
  t.CopyPermissions = false;
  t.CreationTime = false;
  t.EmptyDirs = true;
  t.ClearDest = false;
  t.ArchBit = false;
  t.UseArch = false;
  t.OnlyArch = false;
  return t;
}

}  // namespace

void TProfileList::Clear() {
  names_.clear();
  profiles_.clear();
  // Has to be emptied too: AddProfile and ReadUserProfiles take a new default only while this is
  // empty.
  defProfile_.clear();
}

// An exact, case-sensitive match on the raw name, not on the display name.
int TProfileList::IndexOf(const QString &profile) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == profile) return int(i);
  return -1;
}

QString TProfileList::DisplayName(const QString &name) const {
  // While no default is known, each name is returned unchanged.
  if (!defProfile_.isEmpty() && name.compare(defProfile_, Qt::CaseInsensitive) == 0) return _("Default user");
  return name;
}

int TProfileList::AddProfile(const QString &profile, const QString &path, const QString &full, bool relative,
                             bool isDefault) {
  TMailProfile p;
  // Uses defProfile_ as it is before the assignment further down, so ReadUserProfiles sets
  // defProfile_ before it adds the profile.
  p.ProfileName = DisplayName(profile);
  p.Path = path;
  p.FullPath = full;
  p.Relative = relative;
  p.Default = isDefault;
  names_.push_back(profile);
  profiles_.push_back(p);
  if (defProfile_.isEmpty() && isDefault) defProfile_ = profile;
  return int(names_.size()) - 1;
}

QString TProfileList::GetProfileName(const QString &profile) const {
  const int i = IndexOf(profile);
  return i < 0 ? profile : profiles_[size_t(i)].ProfileName;
}

void TProfileList::SetDefault(const QString &profile) {
  const int i = IndexOf(profile);
  if (i >= 0) {
    // All entries go back to their raw names and lose the mark, so that at most one profile is the
    // default afterwards.
    for (size_t k = 0; k < names_.size(); ++k) {
      profiles_[k].ProfileName = names_[k];
      profiles_[k].Default = false;
    }
    // The display name of the new default, as the list names it before the switch.
    const QString oldDef = defProfile_;
    defProfile_ = profile;
    // DisplayName compares with defProfile_, which therefore has to hold the new name during this
    // call to give "Default user".
    profiles_[size_t(i)].ProfileName = DisplayName(profile);
    defProfile_ = oldDef;
    profiles_[size_t(i)].Default = true;
  }
  // A name that is not listed is remembered as well, but the marks and display names then stay as
  // they are.
  defProfile_ = profile;
}

void TProfileList::SetDefaultFromPath(const QString &path) {
  // Compares with Path as the ini file gives it, not with FullPath. The first match wins; without
  // a match the default stays.
  for (size_t i = 0; i < profiles_.size(); ++i)
    if (SameProfilePath(profiles_[i].Path, path)) {
      SetDefault(names_[i]);
      return;
    }
}

// Tries in turn: the single profile, the known default, the names "default-release" and "default",
// a path ending in ".default-release", the first profile. With "work" at "x1.work" and "home" at
// "x2.default-release" and no known default, the path rule gives "home". The choice is stored
// through SetDefault, so calling this changes display names and marks.
QString TProfileList::DefaultProfile() {
  if (names_.empty()) return QString();
  QString def;
  if (names_.size() == 1) {
    def = names_[0];
  } else if (!defProfile_.isEmpty()) {
    def = defProfile_;
  } else if (IndexOf(QStringLiteral("default-release")) >= 0) {
    def = QStringLiteral("default-release");
  } else if (IndexOf(QStringLiteral("default")) >= 0) {
    def = QStringLiteral("default");
  } else {
    def = names_[0];
    for (size_t i = 0; i < profiles_.size(); ++i)
      if (profiles_[i].Path.endsWith(QStringLiteral(".default-release"), Qt::CaseInsensitive)) {
        def = names_[i];
        break;
      }
  }
  SetDefault(def);
  return def;
}

bool TProfileList::ReadUserProfiles(const QString &profileRoot) {
  // Done before the file check, so a root without "profiles.ini" leaves an empty list and not the
  // profiles of an earlier read.
  Clear();
  root_ = AddPathDelimiter(profileRoot);
  const QString iniName = root_ + QStringLiteral("profiles.ini");
  if (!PathIsFile(iniName)) return false;
  // The reader takes a byte-order mark, else UTF-8, else Windows-1252: names in UTF-8 without
  // a mark read right at once.
  try {
    const TMemIniFile ini(iniName);
    QString installDefault;
    const QStringList sections = ini.ReadSections();
    for (const QString &s : sections) {
      if (!s.startsWith(QStringLiteral("install"), Qt::CaseInsensitive)) continue;
      // "install" has 7 characters: the section "InstallAB12" gives the code "AB12", which is the
      // section looked up in "installs.ini". Only the first such section counts, even when it
      // yields no default.
      const QString code = s.mid(7);
      const QString installs = root_ + QStringLiteral("installs.ini");
      if (!code.isEmpty() && PathIsFile(installs)) {
        const TMemIniFile inst(installs);
        if (inst.SectionExists(code)) installDefault = inst.ReadString(code, QStringLiteral("Default"), QString());
      }
      break;
    }
    for (int n = 0; n < kMaxProfiles; ++n) {
      const QString sec = QStringLiteral("Profile") + QString::number(n);
      // Gaps in the numbering are allowed: Profile2 is read even when Profile1 is absent.
      // Profile10 and above are not looked at.
      if (!ini.SectionExists(sec)) continue;
      const QString name = ini.ReadString(sec, QStringLiteral("Name"), QStringLiteral("default-release"));
      const QString path = ini.ReadString(sec, QStringLiteral("Path"), QString());
      const bool relative = ini.ReadBool(sec, QStringLiteral("IsRelative"), true);
      const bool isDefault = ini.ReadBool(sec, QStringLiteral("Default"), false);
      if (isDefault && defProfile_.isEmpty()) defProfile_ = name;
      // root_ ends with a delimiter, so the parts join directly: "/h/.thunderbird/" and
      // "ab.default" give "/h/.thunderbird/ab.default".
      const QString full = RemovePathDelimiters(relative ? root_ + path : path);
      // Dropping repeated names keeps names_ unique, so IndexOf cannot meet two profiles of one
      // name.
      if (!PathIsFolder(full) || !NotInList(name)) continue;
      AddProfile(name, path, full, relative, isDefault);
    }
    // Without a mark the name rules of DefaultProfile choose ("default-release" before the
    // first listed), so the client's usual default profile is preselected.
    if (!installDefault.isEmpty()) SetDefaultFromPath(installDefault);
  } catch (const EIniError &) {
    // An error in either ini file drops the whole root, including profiles already added.
    Clear();
    return false;
  }
  return !names_.empty();
}

QStringList ThunderbirdRoots(const QString &home) {
  const QString h = RemovePathDelimiters(home);
  return {h + QStringLiteral("/.thunderbird/"), h + QStringLiteral("/snap/thunderbird/common/.thunderbird/"),
          h + QStringLiteral("/.var/app/org.mozilla.Thunderbird/.thunderbird/")};
}

std::vector<TMailProfileChoice> FindMailProfiles(const QString &home) {
  std::vector<TMailProfileChoice> out;
  const QStringList roots = ThunderbirdRoots(home);
  // Parallel to ThunderbirdRoots: entry r names the package of root r, so both lists must keep the
  // same order and length.
  const QStringList packages = {QString(), QStringLiteral("Snap"), QStringLiteral("Flatpak")};
  bool defaultTaken = false;
  for (int r = 0; r < roots.size(); ++r) {
    TProfileList list;
    if (!list.ReadUserProfiles(roots[r])) continue;
    // Has to run before the profiles are copied below, since it rewrites their display names and
    // marks.
    const QString def = list.DefaultProfile();
    for (int i = 0; i < list.Count(); ++i) {
      TMailProfileChoice c;
      c.Client = mcThunderbird;
      c.Root = list.Root();
      c.Profile = list.Profile(i);
      c.Caption = QStringLiteral("Thunderbird: ") + c.Profile.ProfileName;
      if (!packages[r].isEmpty()) c.Caption += QStringLiteral(" (") + packages[r] + u')';
      // defaultTaken is set only after the whole root is done, so the first root with profiles
      // gives the mark. If the plain root has none, the default of the Snap root is marked and
      // Flatpak profiles are not.
      c.Default = !defaultTaken && list.Name(i) == def;
      out.push_back(c);
    }
    defaultTaken = true;
  }
  const QString h = RemovePathDelimiters(home);
  TMailProfileChoice evo;
  evo.Client = mcEvolution;
  evo.Caption = QStringLiteral("Evolution");
  for (const QString &f : {h + QStringLiteral("/.local/share/evolution"), h + QStringLiteral("/.config/evolution")})
    if (PathIsFolder(f)) evo.Folders << f;
  if (!evo.Folders.isEmpty()) {
    // Evolution is preselected only when no Thunderbird profile was found.
    evo.Default = out.empty();
    out.push_back(evo);
  }
  return out;
}

TBackupTask MailProfileTask(const TMailProfileChoice &choice, const TMailTaskParams &params,
                            const TTaskDefaults &defaults) {
  if (choice.Client == mcEvolution) {
    TBackupTask t = MailTaskBase(_("Evolution mail backup"), params, defaults);
    // The caches below the data folder are made again by the client.
    t.MaskExprs = {QStringLiteral("*cache*")};
    for (const QString &f : choice.Folders) {
      TExtensionList e = SourceFolder(f, sdmNormal, defaults);
      e.DirMask = t.MaskExprs;
      t.Dirs.push_back(e);
    }
    return t;
  }
  TBackupTask t = MailTaskBase(_("Thunderbird mail backup"), params, defaults);
  t.MaskExprs = kThunderbirdMasks.split(u',');
  const QString profile = RemovePathDelimiters(choice.Profile.FullPath);

  TExtensionList dir = SourceFolder(profile, sdmNormal, defaults);
  // The lock file belongs to a running client, and the global message database is a search index
  // that Thunderbird builds again.
  SetNameFilter(dir, fmExclude, QStringLiteral("parent.lock|global-messages-db.sqlite"));
  for (const QString &ext : QStringLiteral("SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK").split(u',')) dir.Exclude.Add(ext);
  dir.DirMask = t.MaskExprs;
  t.Dirs.push_back(dir);

  // kThunderbirdMasks keeps "calendar-data" out of the profile entry, so the folder gets an entry
  // of its own with only "backup" masked.
  TExtensionList calendar = SourceFolder(profile + QStringLiteral("/calendar-data"), sdmNormal, defaults);
  calendar.DirMask = {QStringLiteral("backup")};
  t.Dirs.push_back(calendar);

  // Takes just "profiles.ini" from the root, which tells the client where its profiles lie. The
  // "*" mask keeps out the subfolders, among them profiles stored below the root.
  TExtensionList list = SourceFolder(choice.Root, sdmFiles, defaults);
  SetNameFilter(list, fmInclude, QStringLiteral("profiles.ini"));
  list.DirMask = {QStringLiteral("*")};
  t.Dirs.push_back(list);
  return t;
}

bool WriteMailProfileTask(const QString &taskFile, const TMailProfileChoice &choice, const TMailTaskParams &params,
                          const TTaskDefaults &defaults, QString *error, const QString &programVersion) {
  TBackupTask task = MailProfileTask(choice, params, defaults);
  TTaskSaveOptions options;
  options.ProgramVersion = programVersion;
  return SaveTaskFile(taskFile, task, options, error);
}

bool NewMailProfileTask(const QString &home, const QString &destText, const QString &driveId,
                        const TTaskDefaults &defaults, IUserPrompts &prompts, ITaskEditorDialogs &dialogs,
                        const TChooseMailProfile &choose, QString &taskName) {
  const std::vector<TMailProfileChoice> found = FindMailProfiles(home);
  if (found.empty()) {
    prompts.Error(_("No mail client profiles found!"));
    return false;
  }
  int pick = 0;
  // With one profile the chooser is not called and pick stays 0.
  if (found.size() == 1) {
    prompts.Info(SafeFormat(_("Single mail client profile \"%s\" found!"), {found[0].Caption}));
  } else {
    int preset = 0;
    for (size_t i = 0; i < found.size(); ++i)
      if (found[i].Default) preset = int(i);
    // A missing chooser counts as cancelled, and an index outside the list ends the command in the
    // same way.
    pick = choose ? choose(found, preset) : -1;
    if (pick < 0 || pick >= int(found.size())) return false;
  }
  const QString docs = GetDocumentsDir();
  QString start = PathBeforePlaceholder(destText);
  QString volume;
  if (start.isEmpty() || (start.startsWith(u':') && ResolveVolumePath(start, volume, true, &prompts) != vrResolved))
    start = docs;
  else
    start = GetExistingDir(start, docs);
  QString folder;
  if (!dialogs.SelectDestination(start, folder) || folder.isEmpty()) return false;
  // A local copy, so that cancelling or a failed write leaves the caller's taskName unchanged.
  // Nothing is written before both dialogs are answered.
  QString name = taskName;
  if (!dialogs.SelectSaveName(_("Save new backup task"), name) || name.isEmpty()) return false;
  QString error;
  if (!WriteMailProfileTask(name, found[size_t(pick)], {folder, driveId}, defaults, &error)) {
    prompts.Error(error);
    return false;
  }
  taskName = name;
  return true;
}

}  // namespace arcavel
