#pragma once
// Ready-made backup tasks for the profiles of the user's mail clients. Thunderbird keeps a
// "profiles.ini" (and "installs.ini", which names the default profile of an installation) in its
// profile root; the roots of the plain, Snap and Flatpak packages are looked at. Evolution keeps
// its mail and settings in two fixed folders, taken together as one profile.

#include "editor/EditorDialogs.h"
#include "model/BackupTask.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace arcavel {

struct TMailProfile {
  QString ProfileName;  // display name ("Default user" for the default profile)
  QString Path;         // as read from "profiles.ini"
  QString FullPath;     // the profile folder, absolute, without trailing "/"
  bool Default = false;
  bool Relative = true;  // Path is relative to the profile root
};

// The profiles of one Thunderbird profile root.
class TProfileList {
 public:
  // Reads "profiles.ini" of the root (with or without trailing "/"); true when at least one
  // profile whose folder exists was found. The first ten "Profile<n>" sections count, a
  // name listed twice is taken once.
  bool ReadUserProfiles(const QString &profileRoot);
  void Clear();

  int AddProfile(const QString &profile, const QString &path, const QString &full, bool relative, bool isDefault);
  bool NotInList(const QString &profile) const { return IndexOf(profile) < 0; }
  // The display name of a listed profile; Profile itself when not listed.
  QString GetProfileName(const QString &profile) const;
  // The default profile's name (also marked as the default); empty for an empty list.
  QString DefaultProfile();
  void SetDefault(const QString &profile);
  void SetDefaultFromPath(const QString &path);
  // "Default user" for the default profile's name (any case), else Name.
  QString DisplayName(const QString &name) const;

  int Count() const { return int(names_.size()); }
  const QString &Name(int i) const { return names_[size_t(i)]; }
  const TMailProfile &Profile(int i) const { return profiles_[size_t(i)]; }
  int IndexOf(const QString &profile) const;
  // The root that was read, with trailing "/".
  const QString &Root() const { return root_; }

 private:
  std::vector<QString> names_;
  std::vector<TMailProfile> profiles_;
  QString defProfile_;
  QString root_;
};

enum TMailClient { mcThunderbird, mcEvolution };

// One profile the user can choose: a Thunderbird profile of one root, or the Evolution folders.
struct TMailProfileChoice {
  TMailClient Client = mcThunderbird;
  QString Caption;       // shown in the selection list
  QString Root;          // Thunderbird: the profile root with trailing "/"
  TMailProfile Profile;  // Thunderbird: the profile; Evolution: FullPath unused
  QStringList Folders;   // Evolution: its data and settings folders
  bool Default = false;  // preselected in the list
};

// The Thunderbird profile roots below Home (plain, Snap, Flatpak), in that order.
QStringList ThunderbirdRoots(const QString &home);
// Every profile of the mail clients found below Home; the default Thunderbird profile of the
// first root with profiles is marked Default.
std::vector<TMailProfileChoice> FindMailProfiles(const QString &home);

struct TMailTaskParams {
  QString Destination;  // the chosen backup folder
  QString DriveId;      // the editor's drive identifier template
};

// The ready-made task of a profile (native paths; every other key at the defaults of a new task).
TBackupTask MailProfileTask(const TMailProfileChoice &choice, const TMailTaskParams &params,
                            const TTaskDefaults &defaults);

// Writes the task of a profile to TaskFile. False with Error ("Error saving task ...") when it
// could not be written; nothing else then refers to the file.
bool WriteMailProfileTask(const QString &taskFile, const TMailProfileChoice &choice, const TMailTaskParams &params,
                          const TTaskDefaults &defaults, QString *error = nullptr,
                          const QString &programVersion = QStringLiteral(ARCAVEL_VERSION));

class IUserPrompts;

// Picks one of several profiles (Preset: the default's index); -1 when cancelled.
using TChooseMailProfile = std::function<int(const std::vector<TMailProfileChoice> &found, int preset)>;

// The command "New for mail client": finds the profiles below Home, lets the user pick one when
// there are several, asks for the destination (starting from the editor's DestText) and the
// task file (preset TaskName), and writes the task. True with TaskName = the written file; a
// failed write is shown and gives false, so nothing opens a file that is not there.
bool NewMailProfileTask(const QString &home, const QString &destText, const QString &driveId,
                        const TTaskDefaults &defaults, IUserPrompts &prompts, ITaskEditorDialogs &dialogs,
                        const TChooseMailProfile &choose, QString &taskName);

}  // namespace arcavel
