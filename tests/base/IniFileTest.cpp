/*
 * Checks the INI class and the whole-file helpers by comparing the bytes on disk as well as the
 * values read back. A TUnicodeIniFile opened for writing loads the file unless told to start
 * empty, takes changes in memory and writes them at UpdateFile or in its destructor, which is why
 * many tests put the object in an inner scope and look at the file afterwards. It turns the file
 * into UTF-16LE, whereas helpers such as WriteIniString do their work within one call and keep the
 * encoding where it can hold the text. A failed write must leave the old file intact.
 */
#include "base/IniFileHelpers.h"
#include "base/UnicodeIniFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;
using arcavel::test::ReadFile;
using arcavel::test::RunShell;
using arcavel::test::TempDir;
using arcavel::test::WriteFile;

namespace {

// QStringEncoder writes no byte order mark by default, so FF FE is put in front by hand.
QByteArray Utf16LE(const QString &text) {
  QStringEncoder enc(QStringConverter::Utf16LE);
  return QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(text));
}

// Runs a python script with Debian's interpreter; the script gets the file as argv[1].
std::string Python(const std::string &script, const QString &file) {
  std::string out;
  // The shell gets the script in single quotes, so a script must not contain one; the scripts
  // below use double quotes.
  const std::string cmd = "/usr/bin/python3 -c '" + script + "' '" + file.toStdString() + "'";
  EXPECT_EQ(RunShell(cmd, &out), 0) << out;
  return out;
}

}  // namespace

TEST(UnicodeIniFile, NewFileHoldsExactlyTheMarkerSection) {
  TempDir dir;
  const QString name = dir.file("task.buj");
  { auto ini = TUnicodeIniFile::CreateForWrite(name, false); }
  // Nothing was set on the object, so all of this comes from its destructor.
  EXPECT_EQ(ReadFile(name), Utf16LE(u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"_qs));

  // The same bytes, spelled out, so that a change of the encoder cannot hide a change.
  const QByteArray golden = QByteArray::fromHex(
      "fffe5b0055006e00690063006f00640065005d000d000a00"
      "45006e0063006f00640069006e0067003d005500540046002d00310036004c0045000d000a000d000a00");
  EXPECT_EQ(ReadFile(name), golden);
}

TEST(UnicodeIniFile, WritesTheSectionsInOrderWithAnEmptyLineAfterEach) {
  TempDir dir;
  const QString name = dir.file("a.ini");
  {
    auto ini = TUnicodeIniFile::CreateForWrite(name, true);
    // Program joins the marker section [Unicode], which exists from the start and so comes ahead
    // of the sections that the later writes create.
    ini.WriteProgramInfo("Program", "Arcavel");
    ini.WriteString("Global", "Name", u"Müller €"_qs);
    ini.WriteInteger("Global", "Count", -3);
    ini.WriteBool("Global", "On", true);
    ini.WriteInt64("Big", "Size", 5000000000LL);
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadFile(name), Utf16LE(u"[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Arcavel\r\n\r\n"
                                    u"[Global]\r\nName=Müller €\r\nCount=-3\r\nOn=1\r\n\r\n"
                                    u"[Big]\r\nSize=5000000000\r\n\r\n"_qs));
}

TEST(UnicodeIniFile, RoundTripOfAFileWrittenByPython) {
  TempDir dir;
  const QString name = dir.file("py.ini");
  // CR LF, a lone LF, comments, blanks around keys and values, a bare line, a duplicate key, a
  // line before the first section and a character outside the basic plane.
  Python(
      "import sys\n"
      "text = \"orphan=1\\r\\n[Global]\\r\\n; comment\\r\\n  Name  =  Zoë 😀  \\r\\n"
      "\\r\\nDup=first\\nDup=second\\r\\nbare line\\r\\n[Other]\\r\\nx=1\\r\\n\"\n"
      "open(sys.argv[1], \"wb\").write(text.encode(\"utf-16\"))\n",
      name);
  {
    // orphan=1 has no section and is dropped. Of the two Dup lines the first gives the value,
    // though both are listed; the bare line shows among the values but not among the keys.
    auto ini = TUnicodeIniFile::CreateForRead(name);
    EXPECT_EQ(ini.ReadString("global", "NAME", ""), u"Zoë 😀"_qs);
    EXPECT_EQ(ini.ReadString("Global", "Dup", ""), "first");
    EXPECT_EQ(ini.ReadSection("Global"), QStringList({"Name", "Dup", "Dup"}));
    EXPECT_EQ(ini.ReadSectionValues("Global"),
              QStringList({u"Name=Zoë 😀"_qs, "Dup=first", "Dup=second", "bare line"}));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Global", "Other"}));
    EXPECT_EQ(ini.Encoding(), TTextEncoding::Utf16LE);
  }
  {
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    // The key matches in any case and takes the new spelling; just the first of the duplicates
    // changes.
    ini.WriteString("Global", "dup", "changed");
  }
  // Cuts off the mark and shows CR LF as |, so a lone LF left in the file would stand out in the
  // comparison.
  const std::string out = Python(
      "import sys\n"
      "data = open(sys.argv[1], \"rb\").read()\n"
      "assert data[:2] == bytes([0xFF, 0xFE])\n"
      "sys.stdout.write(data[2:].decode(\"utf-16-le\").replace(\"\\r\\n\", \"|\"))\n",
      name);
  EXPECT_EQ(QString::fromUtf8(out),
            u"[Global]|Name=Zoë 😀|dup=changed|Dup=second|bare line||[Other]|x=1||"
            u"[Unicode]|Encoding=UTF-16LE||"_qs);
}

TEST(UnicodeIniFile, FilesWithoutMarkAreUtf8OrWindows1252) {
  TempDir dir;
  const QString utf8 = dir.file("utf8.ini");
  const QString ansi = dir.file("ansi.ini");
  // \x65 is the letter e. Written plainly after \x9F it would be read as a further hex digit of
  // that escape.
  WriteFile(utf8, "[S]\nName=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC\n");
  // FC is not valid in UTF-8, so the file is taken as Windows-1252, where 80 is the euro sign. 81
  // has no character there and is kept as U+0081.
  WriteFile(ansi, "[S]\r\nName=Gr\xFC\xDF\x65 \x80\r\nRaw=\x81\r\n");
  EXPECT_EQ(ReadIniString(utf8, "S", "Name", ""), u"Grüße €"_qs);
  EXPECT_EQ(ReadIniString(ansi, "S", "Name", ""), u"Grüße €"_qs);
  EXPECT_EQ(ReadIniString(ansi, "S", "Raw", ""), QString(QChar(0x81)));

  // The whole-file helpers keep the encoding (and the absence of a mark).
  WriteIniString(utf8, "S", "More", u"ä"_qs);
  // Line ends become CR LF, while ü, ß and € keep their UTF-8 bytes and ä is added as C3 A4; in
  // the other file it becomes the single byte E4.
  EXPECT_EQ(ReadFile(utf8), "[S]\r\nName=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC\r\nMore=\xC3\xA4\r\n\r\n");
  WriteIniString(ansi, "S", "More", u"ä"_qs);
  EXPECT_EQ(ReadFile(ansi), "[S]\r\nName=Gr\xFC\xDF\x65 \x80\r\nRaw=\x81\r\nMore=\xE4\r\n\r\n");
  // A character Windows-1252 cannot hold turns the file into UTF-8 with mark: nothing is lost.
  WriteIniString(ansi, "S", "More", u"Ω"_qs);
  EXPECT_TRUE(ReadFile(ansi).startsWith("\xEF\xBB\xBF[S]\r\n"));
  EXPECT_EQ(ReadIniString(ansi, "S", "More", ""), u"Ω"_qs);
  EXPECT_EQ(ReadIniString(ansi, "S", "Name", ""), u"Grüße €"_qs);

  // Opened for writing, a file without mark becomes UTF-16LE with its values unchanged.
  { auto ini = TUnicodeIniFile::CreateForWrite(utf8, false); }
  EXPECT_TRUE(ReadFile(utf8).startsWith("\xFF\xFE"));
  EXPECT_EQ(ReadIniString(utf8, "S", "Name", ""), u"Grüße €"_qs);
  EXPECT_EQ(ReadIniString(utf8, "Unicode", "Encoding", ""), "UTF-16LE");
}

TEST(UnicodeIniFile, NewFilesOfTheHelpersAreUtf8) {
  TempDir dir;
  const QString name = dir.file("Arcavel.cfg");
  WriteIniString(name, "Updates", "DownloadDir", u"/home/zoë/Загрузки"_qs);
  WriteIniInteger(name, "Config", "IconStyle", 2);
  WriteIniBool(name, "Config", "DarkMode", false);
  // The helpers add no [Unicode] section; the mark EF BB BF alone tells the encoding.
  EXPECT_EQ(ReadFile(name), QByteArray("\xEF\xBB\xBF") +
                                u"[Updates]\r\nDownloadDir=/home/zoë/Загрузки\r\n\r\n"
                                u"[Config]\r\nIconStyle=2\r\nDarkMode=0\r\n\r\n"_qs.toUtf8());
  EXPECT_EQ(ReadIniString(name, "updates", "downloaddir", ""), u"/home/zoë/Загрузки"_qs);
  EXPECT_EQ(ReadIniInteger(name, "Config", "IconStyle", 0), 2);
  // The default is the opposite of the stored value, so a key that was not found would show.
  EXPECT_FALSE(ReadIniBool(name, "Config", "DarkMode", true));
  DeleteIniKey(name, "Config", "IconStyle");
  EXPECT_EQ(ReadIniInteger(name, "Config", "IconStyle", 7), 7);
  EXPECT_EQ(ReadIniString(dir.file("missing.cfg"), "A", "B", "def"), "def");
}

TEST(UnicodeIniFile, MarkerEntryOfAnotherValueIsKept) {
  TempDir dir;
  const QString name = dir.file("m.ini");
  WriteFile(name, "[Unicode]\r\nEncoding=UTF-8\r\n[A]\r\nx=1\r\n");
  { auto ini = TUnicodeIniFile::CreateForWrite(name, false); }
  // With false an existing Encoding entry is left as it stands, even though the file is now
  // UTF-16LE. With true, as in the next step, the old content goes and a new marker section is
  // made.
  EXPECT_EQ(ReadFile(name), Utf16LE(u"[Unicode]\r\nEncoding=UTF-8\r\n\r\n[A]\r\nx=1\r\n\r\n"_qs));
  { auto ini = TUnicodeIniFile::CreateForWrite(name, true); }
  EXPECT_EQ(ReadFile(name), Utf16LE(u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"_qs));
}

TEST(UnicodeIniFile, NumbersAndBooleans) {
  TempDir dir;
  const QString name = dir.file("n.ini");
  WriteFile(name,
            "[N]\nh1=0x1F\nh2=0X1f\nh3=$1F\nneg=-5\nx=0x\nword=abc\nempty=\n"
            "big=9223372036854775807\nover=9223372036854775808\nhexall=0xFFFFFFFFFFFFFFFF\n"
            "i32over=2147483648\ni32hex=0xFFFFFFFF\nplus=+7\nb0=0\nb2=2\n");
  auto ini = TUnicodeIniFile::CreateForRead(name);
  // The default 99 marks a value that was refused: 0x without digits, a word, an empty value, or
  // 9223372036854775808, one above INT64_MAX. Sixteen hex F digits are taken as a bit pattern and
  // give -1.
  const struct {
    const char *key;
    int64_t expected;
  } cases64[] = {{"h1", 31},   {"h2", 31},     {"h3", 31},    {"neg", -5},
                 {"x", 99},    {"word", 99},   {"empty", 99}, {"big", INT64_MAX},
                 {"over", 99}, {"hexall", -1}, {"plus", 7},   {"missing", 99}};
  for (const auto &c : cases64) EXPECT_EQ(ini.ReadInt64("N", c.key, 99), c.expected) << c.key;
  EXPECT_EQ(ini.ReadInteger("N", "h1", 0), 31);
  // 2147483648 is one above the 32-bit maximum, so the default comes back; 0xFFFFFFFF fits in 32
  // bits and reads as -1.
  EXPECT_EQ(ini.ReadInteger("N", "i32over", 99), 99);
  EXPECT_EQ(ini.ReadInteger("N", "i32hex", 99), -1);
  EXPECT_EQ(ini.ReadInteger("N", "big", 99), 99);
  EXPECT_FALSE(ini.ReadBool("N", "b0", true));
  EXPECT_TRUE(ini.ReadBool("N", "b2", false));
  // A word is no number, so the result follows the default, tried both ways.
  EXPECT_TRUE(ini.ReadBool("N", "word", true));
  EXPECT_FALSE(ini.ReadBool("N", "word", false));
}

TEST(UnicodeIniFile, LayoutRulesSurviveARewrite) {
  TempDir dir;
  const QString name = dir.file("l.ini");
  WriteFile(name, "before=1\n; top comment\n[A]\nLogName=old\nk=v\n; comment\n[B]\nb=1\n[C]\nc=1\n");
  {
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    ini.WriteString("A", "logname", "new");  // replaces in place, with the new spelling
    ini.WriteString("A", "Spaces", "  padded  ");
    EXPECT_EQ(ini.ReadString("A", "Spaces", ""), "  padded  ");  // in memory: as written
    ini.EraseSectionValues("B");
    ini.WriteString("B", "b2", "2");  // stays at the place of [B]
    ini.EraseSection("C");
    ini.WriteString("C", "c2", "2");  // [C] moves to the end
    ini.EraseSectionValues("Empty");  // a missing section is not created
  }
  // The [Unicode] section was added behind the old [C]. Erasing [C] and writing to it again puts
  // it after the marker, while [B], merely emptied, keeps its place. before=1 and the comments are
  // gone.
  EXPECT_EQ(ReadFile(name), Utf16LE(u"[A]\r\nlogname=new\r\nk=v\r\nSpaces=  padded  \r\n\r\n"
                                    u"[B]\r\nb2=2\r\n\r\n[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"
                                    u"[C]\r\nc2=2\r\n\r\n"_qs));
  auto ini = TUnicodeIniFile::CreateForRead(name);
  // The blanks around the value were written out, but reading trims them.
  EXPECT_EQ(ini.ReadString("A", "Spaces", ""), "padded");
  EXPECT_EQ(ini.ReadString("A", "LOGNAME", ""), "new");

  // A section emptied by EraseSectionValues is written as its header and an empty line.
  {
    auto w = TUnicodeIniFile::CreateForWrite(name, false);
    w.EraseSectionValues("B");
  }
  // mid(2) takes off the mark that Utf16LE adds, since this piece lies in the middle of the file.
  EXPECT_TRUE(ReadFile(name).contains(Utf16LE(u"[B]\r\n\r\n[Unicode]"_qs).mid(2)));
}

TEST(UnicodeIniFile, LineBreaksInAValueCannotSplitTheFile) {
  TempDir dir;
  const QString name = dir.file("i.ini");
  {
    auto ini = TUnicodeIniFile::CreateForWrite(name, true);
    ini.WriteString("A", "Note", "x\r\n[Global]\r\nDestination=/elsewhere");
  }
  auto ini = TUnicodeIniFile::CreateForRead(name);
  EXPECT_FALSE(ini.SectionExists("Global"));
  // The CR and the LF each become a space, so a line break leaves two.
  EXPECT_EQ(ini.ReadString("A", "Note", ""), "x  [Global]  Destination=/elsewhere");
}

TEST(UnicodeIniFile, ReadOnlyObjectNeverWrites) {
  TempDir dir;
  const QString name = dir.file("r.ini");
  {
    auto ini = TUnicodeIniFile::CreateForRead(name);
    ini.WriteString("A", "b", "c");
    ini.UpdateFile();
  }
  // Neither UpdateFile nor the destructor may create the file.
  EXPECT_FALSE(QFile::exists(name));
}

TEST(UnicodeIniFile, DestructorDoesNotWriteAgainAfterUpdateFile) {
  TempDir dir;
  const QString name = dir.file("u.ini");
  struct stat before {
  }, after{};
  {
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    ini.WriteString("A", "b", "c");
    ini.UpdateFile();
    // Taken before the scope ends, so that the destructor runs between the two calls of stat.
    ASSERT_EQ(::stat(FileNameToBytes(name).constData(), &before), 0);
  }
  ASSERT_EQ(::stat(FileNameToBytes(name).constData(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // a new write would have renamed a new file in

  {
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    ini.UpdateFile();
    // This change comes after the last UpdateFile, so the destructor must still write it.
    ini.WriteString("A", "b", "changed after UpdateFile");
  }
  EXPECT_EQ(ReadIniString(name, "A", "b", ""), "changed after UpdateFile");
}

TEST(UnicodeIniFile, KeepsModeAndWritesThroughSymbolicLinks) {
  TempDir dir;
  const QString real = dir.file("real.ini");
  const QString link = dir.file("link.ini");
  WriteFile(real, "[A]\nx=1\n");
  ASSERT_EQ(::chmod(FileNameToBytes(real).constData(), 0640), 0);
  ASSERT_EQ(::symlink("real.ini", FileNameToBytes(link).constData()), 0);
  WriteIniString(link, "A", "x", "2");
  struct stat st {};
  // lstat looks at the link itself: renaming a new file over link.ini would have turned it into a
  // regular file.
  ASSERT_EQ(::lstat(FileNameToBytes(link).constData(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(FileNameToBytes(real).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadIniString(real, "A", "x", ""), "2");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

TEST(UnicodeIniFile, FileNamesThatAreNotUtf8) {
  TempDir dir;
  // A lone byte E9 is not valid UTF-8, so the name has to survive the way from bytes to QString
  // and back; access() below checks the raw bytes on disk.
  const QString name = dir.path() + u'/' + FileNameFromBytes(QByteArray("caf\xE9.ini"));
  const QString value = FileNameFromBytes(QByteArray("/data/na\xEFve"));
  {
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    ini.WriteString("Dir000", "Path", value);
  }
  EXPECT_EQ(::access((FileNameToBytes(dir.path()) + "/caf\xE9.ini").constData(), F_OK), 0);
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(name).ReadString("Dir000", "Path", ""), value);
}

TEST(UnicodeIniFile, ErrorsOfReadingAndWriting) {
  TempDir dir;
  // A folder cannot be read as a file.
  EXPECT_THROW(TUnicodeIniFile::CreateForRead(dir.path()), EIniOpenError);
  // A missing file or folder reads as empty.
  EXPECT_TRUE(TUnicodeIniFile::CreateForRead(dir.file("no/such/file.ini")).ReadSections().isEmpty());

  WriteFile(dir.file("plain"), "x");
  const QString bad = dir.file("plain/sub.ini");  // its folder is a file
  // Creating the object does not fail; the error comes at UpdateFile. ini is destroyed when the
  // test ends, with the path still not writable, and an exception from its destructor would end
  // the program.
  auto ini = TUnicodeIniFile::CreateForWrite(bad, false);
  try {
    ini.UpdateFile();
    FAIL() << "no error";
  } catch (const EWriteError &e) {
    EXPECT_EQ(e.Message(), "Error writing to \"" + bad + "\"");
    EXPECT_EQ(e.ErrorCode(), uint32_t(ERROR_PATH_NOT_FOUND));
  }
  EXPECT_THROW(WriteIniString(bad, "A", "b", "c"), EWriteError);
}

// A full disk must leave the old file as it was, and no temporary file behind.
TEST(UnicodeIniFile, DiskFullKeepsTheOldFile) {
  TempDir dir;
  const QString mnt = dir.file("mnt");
  QDir().mkpath(mnt);
  std::string out;
  if (::geteuid() != 0 ||
      RunShell("mount -t tmpfs -o size=256k,mode=0755 arcavel-test '" + mnt.toStdString() + "'", &out) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << out;
  // Made after a successful mount and destroyed before dir, so the file system is gone before the
  // temporary folder is removed.
  struct Unmount {
    std::string path;
    ~Unmount() { RunShell("umount '" + path + "'"); }
  } unmount{mnt.toStdString()};

  const QString name = mnt + "/task.buj";
  {
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    ini.WriteString("Global", "Destination", "/backup");
  }
  const QByteArray old = ReadFile(name);
  // Fill the file system to the last block.
  RunShell("dd if=/dev/zero of='" + mnt.toStdString() + "/filler' bs=4k 2>/dev/null");

  {
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    // 200000 characters take 400000 bytes in UTF-16LE, more than the 262144 of the whole file
    // system.
    ini.WriteString("Global", "Note", QString(200000, u'x'));
    try {
      ini.UpdateFile();
      FAIL() << "no error on a full disk";
    } catch (const EWriteError &e) {
      EXPECT_EQ(e.ErrorCode(), uint32_t(ERROR_DISK_FULL));
    }
  }  // the destructor must not throw either
  EXPECT_EQ(ReadFile(name), old);
  // The two files are task.buj and filler.
  EXPECT_EQ(QDir(mnt).entryList(QDir::Files | QDir::Hidden).size(), 2) << "a temporary file was left";

  EXPECT_THROW(WriteIniString(name, "Global", "Note", QString(200000, u'y')), EWriteError);
  EXPECT_EQ(ReadFile(name), old);
}

TEST(UnicodeIniFile, PathsThatAreNotUtf8SurviveUtf8Files) {
  TempDir dir;
  const QString name = dir.file("Arcavel.cfg");
  const QString value = FileNameFromBytes(QByteArray("/media/caf\xE9"));
  WriteFile(name, "[Updates]\nAutoUpdate=1\n");  // UTF-8 without mark
  WriteIniString(name, "Updates", "DownloadDir", value);
  // Without the mark, the byte E9 would make the next read take the file for Windows-1252 and
  // return é instead of the original byte. So the mark is added and the byte written as it is.
  EXPECT_TRUE(ReadFile(name).startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(ReadFile(name).contains("DownloadDir=/media/caf\xE9\r\n"));
  EXPECT_EQ(ReadIniString(name, "Updates", "DownloadDir", ""), value);
  EXPECT_EQ(ReadIniString(name, "Updates", "AutoUpdate", ""), "1");
}
