#pragma once
// Helpers of the tests that hand the reader archives of other writers and broken ones: the
// archives come from tests/copyengine/zip_reference.py, which also says what python3 zipfile
// reads in an archive.

#include "copyengine/ZipRead.h"
#include "platform/FileName.h"
#include "tests/copyengine/ZipTestTools.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDirIterator>

#include <set>
#include <string>
#include <vector>

namespace arcavel::test {

inline std::string ZipReference() {
  return "/usr/bin/python3 " + SourceDir().toStdString() + "/tests/copyengine/zip_reference.py";
}

// Writes the named archive of zip_reference.py to path.
inline void MakeZipFixture(const char *name, const QString &path) {
  std::string out;
  ASSERT_EQ(RunShell(ZipReference() + " make " + name + " " + Q(path), &out), 0) << out;
}

// The content of a file whose name may hold bytes that are not UTF-8 (QFile would lose them).
inline QByteArray ReadRaw(const QString &path) {
  QByteArray data;
  const int fd = ::open(FileNameToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path.toStdString());
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) data.append(buf, n);
  ::close(fd);
  return data;
}

// What extracting one entry gave: its data, or the refusal's code and message.
struct TEntryOutcome {
  QString Name;
  bool Folder = false;
  bool Refused = false;
  QByteArray Data;
  int32_t Code = 0;
  QString Why;
};

// Extracts every file entry below target (a refused or unsafe one to "entry-<index>" there).
inline std::vector<TEntryOutcome> ExtractEach(TZipRead &zip, const QString &target) {
  std::vector<TEntryOutcome> outcomes;
  for (int i = 0; i < int(zip.Directory().size()); ++i) {
    const TPkHeader &h = zip.Directory()[size_t(i)];
    TEntryOutcome o{h.Name, h.Folder};
    if (!h.Folder) {
      const QString dest = target + u'/' + (h.ErrCode ? QStringLiteral("entry-%1").arg(i) : h.Name);
      QDir().mkpath(QFileInfo(dest).absolutePath());
      try {
        zip.ExtractToFile(i, dest, false);
        o.Data = ReadRaw(dest);
      } catch (const EZipError &e) {
        o.Refused = true;
        o.Code = e.ZipError();
        o.Why = e.SysErrorMsg();
      }
    }
    outcomes.push_back(o);
  }
  return outcomes;
}

// Every file below root (hidden ones too), relative.
inline std::set<QString> FilesBelow(const QString &root) {
  std::set<QString> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files.insert(QDir(root).relativeFilePath(it.next()));
  return files;
}

}  // namespace arcavel::test
