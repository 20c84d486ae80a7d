// A task or settings file that holds a stored password is its owner's alone: written 0600 (also
// over an older file that others could read), and one that others can read is warned of when it
// is read. Files without a password keep the usual permissions.

#include "model/BackupTask.h"
#include "model/StoredPassword.h"
#include "model/TaskFile.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {
namespace {

mode_t ModeOf(const QString &path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_mode & 0777;
}

// What the calls print on stderr.
QByteArray Stderr(const std::function<void()> &fn, const QString &file) {
  fflush(stderr);
  const int saved = ::dup(2);
  const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  fn();
  fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(fd);
  return test::ReadFile(file);
}

TEST(PasswordFileMode, FilesWithAStoredPasswordAreTheOwnersAlone) {
  InstallStoredPasswordCipher();
  test::TempDir dir;
  const mode_t umaskBefore = ::umask(022);
  TBackupTask task = NewBackupTask(TTaskDefaults());
  task.Destination = dir.file("dest");
  TExtensionList source;  // a task without folders keeps only a few keys
  source.SPath = source.VPath = dir.file("src");
  task.Dirs.push_back(source);
  const QString plain = dir.file("plain.buj"), secret = dir.file("secret.buj"), account = dir.file("account.buj");
  ASSERT_TRUE(SaveTaskFile(plain, task));
  EXPECT_EQ(ModeOf(plain), mode_t(0644));
  TBackupTask zip = task;
  zip.Encrypt = 1;
  zip.FixPassword = true;
  zip.CryptPwd = QStringLiteral("s3cret");
  ASSERT_TRUE(SaveTaskFile(secret, zip));
  EXPECT_EQ(ModeOf(secret), mode_t(0600));
  TBackupTask user = task;
  user.UserAccount = QStringLiteral("anna");
  user.UserPwd = QStringLiteral("p4ss");
  ASSERT_TRUE(SaveTaskFile(account, user));
  EXPECT_EQ(ModeOf(account), mode_t(0600));
  // An older file that others can read: reading it warns (once), writing it takes the rights away.
  ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0644), 0);
  TBackupTask back;
  const QByteArray warned =
      Stderr([&] { ASSERT_EQ(LoadTaskFile(secret, back, TTaskLoadOptions()), tlOK); }, dir.file("stderr"));
  EXPECT_TRUE(warned.contains(QFile::encodeName(secret)) && warned.contains("stored password")) << warned.constData();
  EXPECT_EQ(back.CryptPwd, QStringLiteral("s3cret"));
  const QByteArray quiet =
      Stderr([&] { ASSERT_EQ(LoadTaskFile(plain, back, TTaskLoadOptions()), tlOK); }, dir.file("stderr2"));
  EXPECT_FALSE(quiet.contains("stored password")) << quiet.constData();
  ASSERT_TRUE(SaveTaskFile(secret, zip));
  EXPECT_EQ(ModeOf(secret), mode_t(0600));
  ::umask(umaskBefore);
}

}  // namespace
}  // namespace arcavel
