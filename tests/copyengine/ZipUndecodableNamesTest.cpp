// Entry names with bytes that are not UTF-8: independent tools open the archive and see the
// name's own bytes, and our reader gives back the same name.

#include "copyengine/ZipRead.h"
#include "copyengine/ZipWrite.h"
#include "platform/FileName.h"
#include "tests/copyengine/ZipTestTools.h"

namespace arcavel {
namespace {

using test::Q;
using test::RunShell;
using test::TempDir;

// python3 zipfile opens the archive, tests it and finds every file of root under its bytes:
// the name is read as UTF-8 with flag bit 11, else as the bytes a Unix host stored.
constexpr const char *kCheck = R"PY(
import os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None, "testzip"
names = {}
for i in z.infolist():
    if i.is_dir():
        continue
    raw = i.filename.encode("utf-8" if i.flag_bits & 0x800 else "cp437")
    if not i.flag_bits & 0x800:
        assert i.create_system == 3 or raw.isascii(), raw
    names[raw] = z.read(i)
root = os.fsencode(sys.argv[2])
disk = {}
for d, _, fs in os.walk(root):
    for f in fs:
        p = os.path.join(d, f)
        disk[os.path.relpath(p, root)] = open(p, "rb").read()
assert names == disk, (sorted(names), sorted(disk))
)PY";

TEST(ZipUndecodableNames, ToolsOpenTheArchiveAndOurReaderGivesTheSameName) {
  TempDir tmp;
  const QString root = tmp.file(QStringLiteral("tree"));
  // A folder and a file whose names hold \xff\xfe, beside a plain and a UTF-8 name.
  ASSERT_EQ(RunShell("mkdir -p " + Q(root) + "/\"$(printf 'd\\377\\376')\" && printf raw > " + Q(root) +
                     "/\"$(printf 'd\\377\\376')/$(printf 'f\\376.txt')\" && printf plain > " + Q(root) +
                     "/plain.txt && printf utf > " + Q(root) + "/\"$(printf '\\342\\202\\254.txt')\""),
            0);
  const QString folder = root + u'/' + FileNameFromBytes(QByteArray("d\xff\xfe"));
  const QString raw = folder + u'/' + FileNameFromBytes(QByteArray("f\xfe.txt"));
  ASSERT_TRUE(FileNameHasRawBytes(raw));
  test::WriteFile(tmp.file(QStringLiteral("check.py")), kCheck);
  for (const bool encrypted : {false, true}) {
    const QString name = tmp.file(encrypted ? QStringLiteral("hidden.zip") : QStringLiteral("plain.zip"));
    {
      TZipWrite zip(name, root, encrypted ? QStringLiteral("pw") : QString(), 3);
      zip.SetEncryptNames(encrypted);
      zip.AddDir(folder);
      zip.AddFile(raw, true);
      zip.AddFile(root + QStringLiteral("/plain.txt"), true);
      zip.AddFile(root + QString::fromUtf8("/\u20ac.txt"), true);
      zip.WriteDirectory();
    }
    if (!encrypted) {
      std::string out;
      EXPECT_EQ(RunShell("/usr/bin/python3 " + Q(tmp.file(QStringLiteral("check.py"))) + " " + Q(name) + " " + Q(root), &out),
                0)
          << out;
    }
    TZipRead zip(name, encrypted ? QStringLiteral("pw") : QString(), 3);
    zip.ReadDirectory();
    QStringList names;
    for (const TPkHeader &h : zip.Directory()) names << h.Name;
    const QString rel = FileNameFromBytes(QByteArray("d\xff\xfe/f\xfe.txt"));
    EXPECT_TRUE(names.contains(rel)) << names.join(u',').toStdString();
    EXPECT_TRUE(names.contains(FileNameFromBytes(QByteArray("d\xff\xfe")))) << names.join(u',').toStdString();
    const int i = int(names.indexOf(rel));
    if (i < 0) continue;
    const QString out = tmp.file(QStringLiteral("out.bin"));
    zip.ExtractToFile(i, out, false);
    EXPECT_EQ(test::ReadFile(out), QByteArray("raw"));
  }
}

}  // namespace
}  // namespace arcavel
