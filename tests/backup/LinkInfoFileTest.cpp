/*
 * Checks the small text file written to describe a directory link: its name, its exact bytes, and
 * the folder it lands in when that folder's path is redirected during the run.
 */
#include "backup/LinkInfoFile.h"

#include "platform/NoFollowFolder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace arcavel;
using namespace arcavel::test;

// The info file's name replaces the last extension, so "Docs.old" and "Docs" share one file. The
// content is a UTF-8 byte order mark, a heading, the target and the number passed in, each line
// ended by CR LF.
TEST(LinkInfoFile, ExactBytesAndName) {
  TempDir dir;
  ASSERT_EQ(WriteJunctionInfo(dir.file(QStringLiteral("Docs.old")), QStringLiteral("/data/Archiv/2019 \u00e4"), 2), 0u);
  const QByteArray expected = QByteArray("\xEF\xBB\xBF# Junction\r\n/data/Archiv/2019 ") +
                              QByteArray("\xC3\xA4") + QByteArray("\r\n2\r\n");
  EXPECT_EQ(ReadFile(dir.file(QStringLiteral("Docs.arcavellink"))), expected);
  // A trailing slash is dropped before the suffix is added.
  EXPECT_EQ(JunctionInfoName(QStringLiteral("/b/Docs/")), QStringLiteral("/b/Docs.arcavellink"));
  // A second write replaces the file with the same bytes when the link is unchanged.
  ASSERT_EQ(WriteJunctionInfo(dir.file(QStringLiteral("Docs")), QStringLiteral("/data/Archiv/2019 \u00e4"), 2), 0u);
  EXPECT_EQ(ReadFile(dir.file(QStringLiteral("Docs.arcavellink"))), expected);
  // A missing parent folder is not created; the write returns an error code.
  EXPECT_NE(WriteJunctionInfo(dir.file(QStringLiteral("missing/Docs")), QStringLiteral("/x"), 1), 0u);
}

// Written in the folder held open: a folder swapped for a link to another one meanwhile gets
// the file, and the link's target nothing.
TEST(LinkInfoFile, WrittenInTheFolderHeldOpen) {
  TempDir dir;
  const QString folder = dir.file(QStringLiteral("dest")), other = dir.file(QStringLiteral("other"));
  WriteFile(folder + QStringLiteral("/a.txt"), "a");
  WriteFile(other + QStringLiteral("/Docs.arcavellink"), "other's");
  TNoFollowFolder held;
  // The folder must be opened before the rename: the descriptor stays with the directory itself,
  // now under ".away", while the old path leads through the new link to the other folder.
  ASSERT_EQ(held.Open(folder, QString()), 0u);
  ASSERT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(folder + ".away").constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(folder).constData()), 0);
  ASSERT_EQ(WriteJunctionInfoIn(held.Fd(), folder + QStringLiteral("/Docs"), QStringLiteral("/x"), 2), 0u);
  EXPECT_EQ(ReadFile(folder + QStringLiteral(".away/Docs.arcavellink")), QByteArray("\xEF\xBB\xBF# Junction\r\n/x\r\n2\r\n"));
  EXPECT_EQ(ReadFile(other + QStringLiteral("/Docs.arcavellink")), QByteArray("other's"));
  // Hidden names are listed too, so a stray dot file left in the link's target would also fail the
  // test.
  EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Docs.arcavellink")});
}
