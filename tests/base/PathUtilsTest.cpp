/*
 * Checks the path text helpers and the wildcard masks, mostly through tables of input and expected
 * result that one loop runs through. Nearly everything works on strings alone. Only the
 * existing-folder cases look at the disk, through a temporary folder, and one expansion case reads
 * the working directory. The tests share no state, so their order does not matter. The tables pin
 * the edges: empty text, trailing delimiters, the root, and volume names such as ":stick:".
 */
#include "base/FileMask.h"
#include "base/PathUtils.h"
#include "platform/FileName.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace arcavel;
using arcavel::test::TempDir;

namespace {

// Serves functions of one and of two arguments. The ParentDir table leaves b empty because its
// loop never reads it.
struct Case2 {
  const char *a;
  const char *b;
  const char *expected;
};

}  // namespace

TEST(PathUtils, JoiningAndExtensions) {
  EXPECT_EQ(AddPathDelimiter(""), "");
  EXPECT_EQ(AddPathDelimiter("/a"), "/a/");
  EXPECT_EQ(AddPathDelimiter("/a/"), "/a/");
  // A delimiter goes in only where both parts have text and the first does not end in one already:
  // "/" and "x" give "/x", not "//x", and an empty second part adds nothing to "/a".
  const Case2 addPath[] = {{"/", "x", "/x"}, {"", "x", "x"}, {"/a", "", "/a"}, {"/a", "b/c", "/a/b/c"}};
  for (const auto &c : addPath) EXPECT_EQ(AddPath(c.a, c.b), c.expected) << c.a << " + " << c.b;

  // The extension starts after the last dot of the last name, so the dot in "/dir.d/file" does not
  // count. A leading dot does: ".profile" is all extension and removing it leaves nothing. "a."
  // has an empty extension, yet removal still takes the dot away.
  const struct {
    const char *name, *ext, *removed;
  } ext[] = {{"archive.tar.gz", "gz", "archive.tar"},
             {"/dir.d/file", "", "/dir.d/file"},
             {".profile", "profile", ""},
             {"a.", "", "a"},
             {"/a/b", "", "/a/b"},
             {"C:x.txt", "txt", "C:x"}};
  for (const auto &c : ext) {
    EXPECT_EQ(ExtractExt(c.name), c.ext) << c.name;
    EXPECT_EQ(RemoveFileExt(c.name), c.removed) << c.name;
  }
  EXPECT_EQ(ReplaceFileExt("a.txt", ".bak"), "a.bak");
  EXPECT_EQ(ReplaceFileExt("a.txt", ""), "a");
  EXPECT_EQ(ReplaceFileExt("", "x"), "");
  // The last argument picks the mode. 0 adds the extension unless it is there already in either
  // case, 1 replaces the old one, and 2 adds it even when it is there, as "a.txt.txt" shows. A
  // name ending in a dot gets no second dot, and an empty name stays empty.
  EXPECT_EQ(AddFileExt("a.TXT", "txt", 0), "a.TXT");
  EXPECT_EQ(AddFileExt("a.doc", "txt", 0), "a.doc.txt");
  EXPECT_EQ(AddFileExt("a.doc", "txt", 1), "a.txt");
  EXPECT_EQ(AddFileExt("a.", "txt", 2), "a.txt");
  EXPECT_EQ(AddFileExt("a.txt", ".txt", 2), "a.txt.txt");
  EXPECT_EQ(AddFileExt("", "txt", 2), "");
  EXPECT_EQ(ChangeExtWithSuffix("/d/a.txt", "_1", "bak"), "/d/a_1.bak");
  EXPECT_EQ(ChangeExtWithSuffix("/d/a.txt", "_1", ""), "/d/a_1");
  // The suffix goes before the extension of the name, and the dot in the folder "/d.x" must not be
  // taken for the start of one.
  EXPECT_EQ(AddNameSuffix("/d.x/a.txt", "(2)"), "/d.x/a(2).txt");
  EXPECT_EQ(AddNameSuffix("/d.x/a", "(2)"), "/d.x/a(2)");

  EXPECT_EQ(MakeFileName("/set", "Arcavel", "ini"), "/set/Arcavel.ini");
  // A name with an extension of its own keeps it, and an absolute name ignores the folder. The
  // default extension may come with or without its dot.
  EXPECT_EQ(MakeFileName("/set/", "my.conf", ".ini"), "/set/my.conf");
  EXPECT_EQ(MakeFileName("/set", "/abs/x", "ini"), "/abs/x.ini");
  EXPECT_EQ(MakeFileName("/set", ":stick:/x.ini", "ini"), ":stick:/x.ini");
  EXPECT_EQ(MakeFileName("", "*", "*"), "*.*");
  EXPECT_EQ(MakeFileName("/set", "a:b", ""), "/set/a:b");  // ":" is an ordinary character
}

TEST(PathUtils, ComparisonAndContainmentAreExact) {
  // Containment must end at a delimiter, so "/Database" is not below "/Data". A folder holds
  // itself, with "" as the relative path. A path outside the base comes back unchanged, so the
  // text alone does not tell whether it was made relative. An empty base holds nothing.
  const struct {
    const char *base, *path;
    bool sub;
    const char *relative;
  } cases[] = {
      {"/Data", "/Data/x/y", true, "x/y"}, {"/Data", "/Database", false, "/Database"},
      {"/Data/", "/Data", true, ""},       {"/Data", "/data/x", false, "/data/x"},
      {"/", "/a/b", true, "a/b"},          {"", "/a", false, "/a"},
      {"/a/b", "/a", false, "/a"},         {"rel", "rel/x", true, "x"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(IsSubPath(c.base, c.path), c.sub) << c.base << " " << c.path;
    EXPECT_EQ(MakeRelativePath(c.base, c.path), c.relative) << c.base << " " << c.path;
  }
  EXPECT_TRUE(SamePath("/a/b/", "/a/b"));
  EXPECT_FALSE(SamePath("/a/B", "/a/b"));
  EXPECT_TRUE(SameDirName("/x", "/x/"));
  // Two empty names are not the same folder, although their texts are equal.
  EXPECT_FALSE(SameDirName("", ""));

  for (const char *p : {"/", "//", "", ":stick:", ":stick:/"}) EXPECT_TRUE(IsRootPath(p)) << p;
  for (const char *p : {"/a", "a", ":stick:/a", "/a/"}) EXPECT_FALSE(IsRootPath(p)) << p;

  // A colon marks a volume only at the very start. "a:b" is therefore a relative name, and
  // MakeAbsolutePath puts the base before it.
  for (const char *p : {"/", "/a", ":stick:/a"}) EXPECT_TRUE(IsAbsolutePath(p)) << p;
  for (const char *p : {"", "a", "a:b", "a/b:c", "./x"}) EXPECT_FALSE(IsAbsolutePath(p)) << p;
  EXPECT_EQ(MakeAbsolutePath("/base", "a:b"), "/base/a:b");
  EXPECT_EQ(MakeAbsolutePath("/base/", "/x"), "/x");
}

TEST(PathUtils, Names) {
  // An empty name passes, so a caller that needs a name has to test for emptiness itself.
  EXPECT_TRUE(IsValidFileName(""));
  EXPECT_TRUE(IsValidFileName(u"Grüße (1).txt"_qs));
  for (const char *n : {"a\"b", "a*", "a/b", "a:b", "a<", "a>", "a?", "a\\b", "a|b", "a\tb"})
    EXPECT_FALSE(IsValidFileName(n)) << n;
  // Each illegal character is replaced by one character, control characters included, so the
  // length stays at 7.
  EXPECT_EQ(ReplaceIllegalChars("a:b/c?\x01", u'_'), "a_b_c__");
  EXPECT_FALSE(IsNormalDirName("."));
  EXPECT_FALSE(IsNormalDirName(".."));
  EXPECT_TRUE(IsNormalDirName("..."));
}

TEST(PathUtils, ParentsDrivesAndCommonParts) {
  // The root and a single relative name are their own parents. A loop that climbs with ParentDir
  // has to stop when the result equals its input.
  const Case2 parent[] = {
      {"/a/b/", "", "/a"}, {"/a/b", "", "/a"},          {"/a", "", "/"}, {"/", "", "/"}, {"a", "", "a"},
      {"a/b", "", "a"},    {":stick:/a", "", ":stick:"}};
  for (const auto &c : parent) EXPECT_EQ(ParentDir(c.a), c.expected) << c.a;
  EXPECT_EQ(ExtractLastDir("/a/b/"), "b");
  EXPECT_EQ(ExtractLastDir("/a/b"), "b");
  EXPECT_EQ(ExtractLastDir("/"), "");

  EXPECT_EQ(ExtractPathDrive("/a"), "/");
  EXPECT_EQ(ExtractPathDrive(":stick:/a"), ":stick:");
  EXPECT_EQ(ExtractPathDrive("a/b"), "");
  EXPECT_EQ(PathWithoutDrive("/a/b"), "a/b");
  EXPECT_EQ(PathWithoutDrive(":stick:/a/b"), "a/b");
  EXPECT_EQ(PathWithoutDrive("a/b"), "a/b");
  // Only a volume that is present gets replaced; a relative path does not gain one.
  EXPECT_EQ(SetDriveLetter(":old:/a/b", ":new:"), ":new:/a/b");
  EXPECT_EQ(SetDriveLetter("a/b", ":new:"), "a/b");

  // The common part ends at a delimiter, not in the middle of a name: "/a/bc" and "/a/b" agree up
  // to "/a/b", but the result is "/a/". Case counts, so "/data" and "/Data" share only the root.
  const Case2 common[] = {
      {"/Data/A/x", "/Data/B", "/Data/"}, {"/data/A", "/Data/A", "/"}, {"/x", "/y", "/"}, {"a/b", "c/b", ""},
      {"/a/b", "/a/b/", "/a/b/"},         {"/a/bc", "/a/b", "/a/"},    {"", "/a", ""}};
  for (const auto &c : common) EXPECT_EQ(CommonPath(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(PathUtils, ExpandPathAndExistingFolders) {
  EXPECT_EQ(ExpandPath("/base/dir", "../x/./y"), "/base/x/y");
  // More ".." than there are folders stop at the root.
  EXPECT_EQ(ExpandPath("/base", "../../../x"), "/x");
  EXPECT_EQ(ExpandPath("/base", "sub/"), "/base/sub/");
  EXPECT_EQ(ExpandPath("/base", "/abs/../kept"), "/abs/../kept");  // absolute: unchanged
  // A relative base is itself resolved against the working directory, so the expected text has to
  // be built at run time.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(ExpandPath("rel", "x"), QString::fromUtf8(cwd) + "/rel/x");

  TempDir dir;
  QDir().mkpath(dir.file("a/b"));
  EXPECT_EQ(GetExistingDir(dir.file("a/b"), "def"), dir.file("a/b"));
  // The search climbs from the missing end until a folder exists: "d" and "c" are missing, so
  // "a/b" is the answer.
  EXPECT_EQ(GetExistingDir(dir.file("a/b/c/d"), "def"), dir.file("a/b"));
  EXPECT_EQ(GetExistingDir(dir.file("a/x:y/z"), "def"), dir.file("a"));
  EXPECT_EQ(GetExistingDir("relative/path", "def"), "def");
  EXPECT_EQ(GetExistingDir("", "def"), "def");
  // The default is returned for relative, empty and unknown volume paths. An absolute path does
  // not need it, since the climb ends at "/" at the latest.
  EXPECT_EQ(GetExistingDir(":nosuchvolume:/x", "def"), "def");
  EXPECT_EQ(GetExistingDir("/nonexistent-arcavel-test/x", "def"), "/");
}

TEST(PathUtils, ShortenPathNeverExceedsMaxLen) {
  // Whole folders are dropped first. With a limit of 30, "/Users/someone/.../file.txt" has 27
  // characters, while keeping "Documents/" as well would make 37. When even "/.../" and the name
  // do not fit, the name loses its front: "/.../qr" has 7 characters, so a limit of 5 gives
  // "...qr".
  const struct {
    const char *path;
    int maxLen;
    const char *expected;
  } cases[] = {
      {"/Users/someone/Documents/Projects/file.txt", 30, "/Users/someone/.../file.txt"},
      {"/dir1/dir2/dir3/", 12, "/.../dir3/"},
      {"/averyveryverylongfilename.txt", 20, "...ylongfilename.txt"},
      {"averyveryverylongfilename.txt", 10, "...ame.txt"},
      {"/a/b", 4, "/a/b"},        // fits exactly
      {"/abc/de", 3, "/abc/de"},  // MaxLen of 3 or less: unchanged
      {"/abcdefgh/ijklmnop/q", 8, "/.../q"},
      {"/abcdefgh/ijklmnop/qr", 5, "...qr"},
  };
  for (const auto &c : cases) {
    const QString r = ShortenPath(c.path, c.maxLen);
    EXPECT_EQ(r, c.expected) << c.path << " " << c.maxLen;
    // The bound cannot hold for limits of 3 or less, where the path comes back whole.
    if (c.maxLen > 3) {
      EXPECT_LE(r.size(), c.maxLen) << c.path;
    }
  }
  // Every length of a long path fits.
  const QString p = "/home/user/Documents/Backups/2024/December/important report.odt";
  // Runs from the smallest limit that binds to one more than the length of the path, so it also
  // covers the limits at which nothing has to be cut.
  for (int n = 4; n < p.size() + 2; ++n) EXPECT_LE(ShortenPath(p, n).size(), n) << n;
}

TEST(FileMask, WildcardsSetsAndCase) {
  // A mask must cover the whole name, so "*.txt" refuses "a.txt.bak", and "*.*" needs a real dot.
  // Case is ignored one character at a time: "Ü" matches "ü", but "ß" does not match "SS". In a
  // set, "!" at the front negates and "-" at the end stands for itself.
  const struct {
    const char *mask, *name;
    bool match;
  } cases[] = {
      {"*.txt", "a.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.*", "readme", false},
      {"*", "", true},
      {"?", "", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[a-c]x", "Bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"[abc-]", "-", true},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b*", "xxbxxaxx", false},
      {"grüße*", "GRÜSSE", false},
      {"GRÜ*", "grüße", true},
      {"report.", "report.", true},
      {"*.tar.gz", "x.tar.gz", true},
  };
  // MatchesMask takes the name first and the mask second; FileMatchesMask takes them the other way
  // round.
  for (const auto &c : cases)
    EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
        << c.mask << " ~ " << c.name;
  // Sets left open and a range without a start do not compile.
  for (const char *bad : {"[a", "[-a]", "x[a-", "[!"}) EXPECT_FALSE(TFileMask::Compile(bad)) << bad;
  // 30 runs of stars are accepted and 31 refused, which bounds the work of a match.
  EXPECT_FALSE(TFileMask::Compile(QString("a*").repeated(31)));
  EXPECT_TRUE(TFileMask::Compile(QString("a*").repeated(30)));
  EXPECT_TRUE(TFileMask::Compile("a**********b"));  // one run of stars
  EXPECT_FALSE(FileMatchesMask("", "a"));
  EXPECT_TRUE(FileMatchesMask("*.TXT", "x.txt"));
  // Many stars against a long name that does not match: must stay fast.
  EXPECT_FALSE(MatchesMask(QString(5000, u'a'), QString("*a").repeated(30) + "b"));
}
