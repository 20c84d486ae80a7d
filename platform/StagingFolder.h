#pragma once
// The per-user staging folder of the copy engine ("zip", "encrypt", "gzip", ... staging files):
// a folder of mode 0700 owned by the user, below the configured staging base (the system's
// temporary folder unless the preferences name another), holding files with unique names.
// Fixed names in a shared folder would let users and parallel runs overwrite each other.

#include <QString>

#include <cstdint>

namespace arcavel {

// The base folder in which the per-user folder is made; empty restores the default
// ($TMPDIR, else /tmp).
void SetStagingBase(const QString &base);
QString StagingBase();

// The per-user folder ("arcavel-<uid>" in the base), created when missing. An existing entry of
// that name must be a real folder owned by the user; its mode is set to 0700. When the base is
// unusable (another user's folder, a link in its place), "$XDG_CACHE_HOME/arcavel/staging" is
// used. Empty with error set when no folder can be made.
QString StagingFolder(uint32_t *error = nullptr);

// A file in Dir with no name: no other user or run can open it, and it is gone when closed, also
// after a crash (a file system without unnamed files gets a unique name removed at once). The
// descriptor, or -1 with errno set.
int OpenAnonymousFileIn(const QString &dir);

// The form of the names of staging files: "<stem>-XXXXXX<suffix>" (six letters or digits, a
// suffix of a dot and letters or digits).
bool IsStagingName(const char *name);

// Removes from the open staging folder what runs that have ended left there: staging files
// and the program's temporary files (platform/OwnTemporaries.h) that carry the mark of a
// process that is gone. Files of a run still going, and files of other names (an archive the
// user chose to keep), stay. The count removed.
int RemoveStagingLeftovers(int dirFd);

// A staging file with a unique name ("<stem>-XXXXXX<suffix>"), created empty with mode 0600,
// removed when the object goes away. It carries the mark of this process from the start, so
// that when the run is killed, the next staging file made (by any run of the user's) removes
// it.
class TStagingFile {
 public:
  TStagingFile() = default;
  ~TStagingFile();
  TStagingFile(const TStagingFile &) = delete;
  TStagingFile &operator=(const TStagingFile &) = delete;
  TStagingFile(TStagingFile &&other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

  // 0 or an error code.
  uint32_t Create(const QString &stem, const QString &suffix = QStringLiteral(".tmp"));
  const QString &Path() const { return path_; }
  // Removes the file now.
  void Remove();
  // Keeps the file (the caller took it over).
  void Release() { path_.clear(); }

 private:
  QString path_;
};

}  // namespace arcavel
