#pragma once
// Helpers of the archive tests: a tree of test files and the independent checks (unzip, 7z,
// python3 zipfile) of archives we wrote.

#include "copyengine/ZipRead.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace arcavel::test {

inline std::string Q(const QString &s) { return "'" + s.toStdString() + "'"; }

// Every file entry of an archive, extracted by our reader below out; compare: each entry is
// also compared with what it was extracted to.
inline std::map<QString, QByteArray> ReadBack(const QString &zipName, const QString &out,
                                              const QString &password = {}, bool compare = false) {
  TZipRead zip(zipName, password);
  zip.ReadDirectory();
  std::map<QString, QByteArray> files;
  for (int i = 0; i < int(zip.Directory().size()); ++i) {
    const TPkHeader &h = zip.Directory()[size_t(i)];
    if (h.Folder) continue;
    const QString dest = out + u'/' + h.Name;
    QDir().mkpath(QFileInfo(dest).absolutePath());
    zip.ExtractToFile(i, dest, false);
    files[h.Name] = ReadFile(dest);
    if (compare) zip.CompareToFile(i, dest);
  }
  return files;
}

// Random bytes (incompressible) or text-like bytes (compressible), reproducible.
inline QByteArray TestBytes(qsizetype size, bool compressible, quint32 seed = 1) {
  QByteArray b(size, Qt::Uninitialized);
  QRandomGenerator gen(seed);
  for (qsizetype i = 0; i < size; ++i)
    b[i] = compressible ? char("lorem ipsum dolor sit amet "[(i / 3 + gen.bounded(2)) % 27]) : char(gen.generate());
  return b;
}

// A small tree with the cases that matter: empty, 19 and 20 bytes (AE-2/AE-1), compressible
// and incompressible data, names in code page 437 and in UTF-8, a subfolder. Returns the
// relative names and contents.
inline std::map<QString, QByteArray> MakeTree(const QString &root) {
  std::map<QString, QByteArray> files = {
      {QStringLiteral("empty.txt"), QByteArray()},
      {QStringLiteral("nineteen.bin"), TestBytes(19, false, 2)},
      {QStringLiteral("twenty.bin"), TestBytes(20, false, 3)},
      {QStringLiteral("text.txt"), TestBytes(300000, true, 4)},
      {QStringLiteral("random.bin"), TestBytes(700000, false, 5)},
      {QString::fromUtf8("caf\u00e9.txt"), QByteArray("code page 437 name")},
      {QString::fromUtf8("sub/\u20ac price \u65e5\u672c.txt"), QByteArray("utf-8 name")},
      {QStringLiteral("sub/deeper/a.txt"), TestBytes(5000, true, 6)},
  };
  for (const auto &[name, data] : files) WriteFile(root + u'/' + name, data);
  return files;
}

// unzip -t, 7z t and python3 zipfile (testzip and a comparison with the folder) accept it.
inline void ExpectToolsAccept(const QString &zip, const QString &dir, const char *password = nullptr) {
  std::string out;
  REQUIRE_TOOL("unzip");
  REQUIRE_TOOL("7z");
  if (!password) {
    EXPECT_EQ(RunShell("unzip -t " + Q(zip), &out), 0) << out;
  }
  {
    out.clear();
    const std::string pw = password ? std::string(" -p") + password : std::string(" -p");
    EXPECT_EQ(RunShell("7z t -bd" + pw + " " + Q(zip), &out), 0) << out;
  }
  if (!password && !dir.isEmpty()) {
    const std::string script = R"PY(
import os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None, "testzip"
names = {}
for i in z.infolist():
    n = i.filename.rstrip("/")
    if i.is_dir():
        continue
    names[n] = z.read(i)
root = sys.argv[2]
disk = {}
for d, _, fs in os.walk(root):
    for f in fs:
        p = os.path.join(d, f)
        disk[os.path.relpath(p, root)] = open(p, "rb").read()
assert names.keys() == disk.keys(), (sorted(names), sorted(disk))
for k in disk:
    assert names[k] == disk[k], k
)PY";
    WriteFile(dir + QStringLiteral("/../check.py"), QByteArray::fromStdString(script));
    out.clear();
    EXPECT_EQ(RunShell("/usr/bin/python3 " + Q(dir + QStringLiteral("/../check.py")) + " " + Q(zip) + " " + Q(dir), &out),
              0)
        << out;
  }
}

// Same names and contents; a difference is reported by name, not as a dump of both maps.
inline void ExpectSameFiles(const std::map<QString, QByteArray> &got, const std::map<QString, QByteArray> &want) {
  for (const auto &[name, data] : want) {
    const auto it = got.find(name);
    if (it == got.end())
      ADD_FAILURE() << "missing: " << name.toStdString();
    else if (it->second != data)
      ADD_FAILURE() << "different content: " << name.toStdString();
  }
  for (const auto &[name, data] : got)
    if (!want.count(name)) ADD_FAILURE() << "unexpected: " << name.toStdString();
}

}  // namespace arcavel::test
