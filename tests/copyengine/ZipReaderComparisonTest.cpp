// The ZIP test data that Debian ships with other runtimes (Go's archive/zip, Python's test
// suite; written by many tools, several broken on purpose), read by our reader and by python3
// zipfile: where both extract an entry the bytes are equal, and every archive where only one of
// them reads something is named below with the reason.

#include "copyengine/ZipRead.h"
#include "tests/copyengine/ZipReaderSupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace arcavel {
namespace {

using test::Q;
using test::RunShell;
using test::TempDir;

// Archives whose entries only one reader extracts, and why that is right.
const char *const kPrefixed =
    "bytes before the archive (a program, for a self-extracting archive) that the offsets do not "
    "count: python shifts every offset by them, we refuse the archive and say why; reading such "
    "archives is not asked of a restore, and guessing offsets in a backup archive could hand "
    "back wrong data";
const std::map<QString, const char *> kKnownDifferences = {
    {QStringLiteral("go/test-prefix.zip"), kPrefixed},
    {QStringLiteral("python/ziptestdata/exe_with_zip"), kPrefixed},
    {QStringLiteral("python/ziptestdata/exe_with_z64"), kPrefixed},
};

// One reader's result: the archive's error, or per entry the data's SHA-256 or empty.
struct TReading {
  bool listed = false;
  std::vector<bool> folder;
  std::vector<QByteArray> sha;
};

TReading OursOf(const QString &archive) {
  TReading r;
  try {
    TZipRead zip(archive);
    zip.ReadDirectory();
    r.listed = true;
    for (int i = 0; i < int(zip.Directory().size()); ++i) {
      r.folder.push_back(zip.Directory()[size_t(i)].Folder);
      TMemoryStream memory;
      try {
        zip.ExtractToStream(i, memory);
        r.sha.push_back(QCryptographicHash::hash(memory.Data(), QCryptographicHash::Sha256).toHex());
      } catch (const EZipError &) {
        r.sha.push_back({});
      }
    }
  } catch (const EZipError &) {
  }
  return r;
}

TReading PythonsOf(const QString &archive, const QString &json) {
  std::string out;
  EXPECT_EQ(RunShell(test::ZipReference() + " read " + Q(archive) + " " + Q(json), &out), 0) << out;
  const QJsonObject doc = QJsonDocument::fromJson(test::ReadFile(json)).object();
  TReading r;
  r.listed = doc.value(QStringLiteral("error")).isNull();
  for (const QJsonValue &v : doc.value(QStringLiteral("entries")).toArray()) {
    const QJsonObject e = v.toObject();
    r.folder.push_back(e.value(QStringLiteral("dir")).toBool());
    r.sha.push_back(e.value(QStringLiteral("sha256")).toString().toLatin1());
  }
  return r;
}

// The shipped test archives under short names ("go/test.zip", "python/zipdir.zip").
std::map<QString, QString> ShippedArchives() {
  std::map<QString, QString> archives;
  const QString go = QStringLiteral("/usr/share/go-1.19/src/archive/zip/testdata");
  for (const QString &f : QDir(go).entryList(QDir::Files))
    archives[QStringLiteral("go/") + f] = go + u'/' + f;
  const QString py = QStringLiteral("/usr/lib/python3.11/test");
  QDirIterator it(py,
                  {QStringLiteral("*.zip"), QStringLiteral("*.whl"), QStringLiteral("*.egg"),
                   QStringLiteral("exe_with_*")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    archives[QStringLiteral("python/") + QDir(py).relativeFilePath(path)] = path;
  }
  return archives;
}

TEST(ZipReaderComparison, ShippedTestArchivesReadAsPythonReadsThem) {
  REQUIRE_TOOL("python3");
  // Installed with the test packages (golang-1.19-src, libpython3.11-testsuite).
  ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/share/go-1.19/src/archive/zip/testdata/test.zip")));
  ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/lib/python3.11/test/zipdir.zip")));
  TempDir tmp;
  const auto archives = ShippedArchives();
  std::map<QString, std::string> differing;
  int entriesCompared = 0;
  for (const auto &[shortName, path] : archives) {
    SCOPED_TRACE(shortName.toStdString());
    const TReading ours = OursOf(path);
    const TReading py = PythonsOf(path, tmp.file(QStringLiteral("reading.json")));
    std::string difference;
    if (ours.listed != py.listed) {
      difference = ours.listed ? "only we list it" : "only python lists it";
    } else if (ours.listed && ours.sha.size() != py.sha.size()) {
      difference = "entry counts differ";
    } else {
      for (size_t i = 0; i < ours.sha.size(); ++i) {
        if (ours.folder[i] || py.folder[i]) continue;
        if (!ours.sha[i].isEmpty() && !py.sha[i].isEmpty()) {
          EXPECT_EQ(ours.sha[i], py.sha[i]) << "entry " << i;
          ++entriesCompared;
        } else if (ours.sha[i].isEmpty() != py.sha[i].isEmpty()) {
          difference +=
              "entry " + std::to_string(i) + (ours.sha[i].isEmpty() ? " only python" : " only we") + "; ";
        }
      }
    }
    if (!difference.empty()) differing[shortName] = difference;
  }
  EXPECT_GT(archives.size(), 35u);
  EXPECT_GT(entriesCompared, 60);
  for (const auto &[name, difference] : differing)
    EXPECT_TRUE(kKnownDifferences.count(name)) << name.toStdString() << ": " << difference;
  for (const auto &[name, why] : kKnownDifferences)
    EXPECT_TRUE(differing.count(name)) << name.toStdString() << " reads alike now: " << why;
}

}  // namespace
}  // namespace arcavel
