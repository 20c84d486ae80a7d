/*
 * Tests how a numeric copy error becomes text and how it is sorted into errors and warnings. A
 * code is read in hexadecimal parts: the top digit of four is the action, the next the class and
 * the last two the cause. CopyErrorText and CopyFileErrorText build their message from these parts
 * and the file names, while IsCopyError and IsCopyWarning go by the class.
 */
#include "copyengine/CopyErrors.h"
#include "platform/ErrorCodes.h"
#include "tests/copyengine/QtPrinters.h"

#include <gtest/gtest.h>

using namespace arcavel;

TEST(CopyErrorsTest, Texts) {
  const QString ok = SystemErrorMessage(0);
  // 0x5107 splits into 0x5000 (Encrypt), 0x100 (Error) and 0x07 (Low disk space). The second name
  // appears only beside a first one, and an unknown cause prints the whole code. Names are plain
  // text, so "%s" in one stays as it is.
  const struct {
    int32_t code;
    const char *name1, *name2;
    QString expected;
  } cases[] = {
      {0, "a.txt", "", ok + QStringLiteral(": \"a.txt\"")},
      {128, "", "", QStringLiteral("Terminated by user")},
      {0x1080, "", "", QStringLiteral("Terminated by user (-> Copy)")},
      {0x5107, "s", "d", QStringLiteral("Error - Low disk space: \"s\" (d) (-> Encrypt)")},
      {0x2107, "f", "", QStringLiteral("Error - Low disk space: \"f\" (-> gzip)")},
      {0x0102, "f", "g", QStringLiteral("Error - Could not open file: \"f\" (g)")},
      {0x1101, "", "ignored", QStringLiteral("Error - Could not create file (-> Copy)")},
      {0x1127, "", "", QStringLiteral("Error - Unknown error code ($00001127) (-> Copy)")},
      {0x0027, "", "", QStringLiteral("Unknown error code ($00000027)")},
      {770, "", "", QStringLiteral("Error(2) - Could not open file")},
      {0x20F, "", "", QStringLiteral("Warning - Timestamp could not be set")},
      {0xF51E, "", "", QStringLiteral("Different content")},  // unknown class and action add nothing
      {0x6028, "x%sy", "", QStringLiteral("Invalid zip format: \"x%sy\" (-> Decrypt)")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CopyErrorText(c.code, QString::fromUtf8(c.name1), QString::fromUtf8(c.name2)), c.expected)
        << std::hex << c.code;
}

// Failing to create or rename concerns the destination, so "dst" is named; a failed open and an
// unknown cause name the source.
TEST(CopyErrorsTest, FileErrorNamesTheSideOfTheProblem) {
  EXPECT_EQ(CopyFileErrorText("src", "dst", 0x1101), QStringLiteral("Error - Could not create file: \"dst\" (-> Copy)"));
  EXPECT_EQ(CopyFileErrorText("src", "dst", 0x1102), QStringLiteral("Error - Could not open file: \"src\" (-> Copy)"));
  EXPECT_EQ(CopyFileErrorText("src", "dst", 0x1239),
            QStringLiteral("Warning - Unknown error code ($00001239): \"src\" (-> Copy)"));
  EXPECT_EQ(CopyFileErrorText("src", "dst", 0x1123), QStringLiteral("Error - Could not rename temporary file: \"dst\" (-> Copy)"));
}

TEST(CopyErrorsTest, ClasslessCodesAreErrors) {
  for (int32_t code : {4, 5, 7, 8, 128, 0x1080, 0x107, 0x30E}) {
    EXPECT_TRUE(IsCopyError(code)) << code;
    EXPECT_FALSE(IsCopyWarning(code)) << code;
  }
  // 518 is 0x206 and 527 is 0x20F: class 2 is the warning class, with or without an action digit.
  for (int32_t code : {518, 527, 0x1213}) {
    EXPECT_TRUE(IsCopyWarning(code)) << code;
    EXPECT_FALSE(IsCopyError(code)) << code;
  }
  EXPECT_FALSE(IsCopyError(0));
  EXPECT_FALSE(IsCopyWarning(0));
}

TEST(CopyErrorsTest, SystemErrorText) {
  const QString t = FormatSystemError(112);
  EXPECT_TRUE(t.startsWith(QStringLiteral("System error: "))) << t.toStdString();
  EXPECT_TRUE(t.endsWith(QStringLiteral("(0x00000070)"))) << t.toStdString();
}
