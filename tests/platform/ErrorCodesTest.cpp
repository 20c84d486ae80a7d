/*
 * Checks the translation of errno values into system error codes, and of those codes into message
 * text. The mapping is many to one (EACCES and EPERM both give access denied), so a code cannot be
 * turned back into its errno.
 */
#include "platform/ErrorCodes.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace arcavel;

TEST(ErrorCodes, ErrnoMapsToSystemCodes) {
  const struct {
    int err;
    uint32_t code;
  } cases[] = {
      {0, ERROR_SUCCESS},           {ENOENT, ERROR_FILE_NOT_FOUND},  {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED}, {EPERM, ERROR_ACCESS_DENIED},   {ENOSPC, ERROR_DISK_FULL},
      {EDQUOT, ERROR_DISK_FULL},     {EEXIST, ERROR_FILE_EXISTS},    {EBUSY, ERROR_SHARING_VIOLATION},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {ELOOP, ERROR_CANT_RESOLVE_FILENAME}, {EROFS, ERROR_WRITE_PROTECT}, {EIO, ERROR_IO_DEVICE},
      {ECANCELED, ERROR_CANCELLED},  {ETIMEDOUT, ERROR_TIMEOUT},     {ENODEV, ERROR_INVALID_DRIVE},
  };
  for (const auto &c : cases) EXPECT_EQ(ErrnoToError(c.err), c.code) << "errno " << c.err;
}

// 9999 is no errno of the platform; the general failure code keeps such an error from being taken
// for success.
TEST(ErrorCodes, UnknownErrnoIsNeverSuccess) {
  EXPECT_EQ(ErrnoToError(9999), ERROR_GEN_FAILURE);
}

TEST(ErrorCodes, MessagesForKnownAndUnknownCodes) {
  EXPECT_EQ(SystemErrorMessage(ERROR_DISK_FULL), QStringLiteral("No space left on device"));
  EXPECT_EQ(SystemErrorMessage(ERROR_ACCESS_DENIED), QStringLiteral("Permission denied"));
  // Facility bits do not change the text of the low code.
  EXPECT_EQ(SystemErrorMessage(0x80070005u), SystemErrorMessage(ERROR_ACCESS_DENIED));
  // A code without a text is shown as eight hexadecimal digits, padded with zeros.
  EXPECT_EQ(SystemErrorMessage(0x1234), QStringLiteral("Error code = 0x00001234"));
}
