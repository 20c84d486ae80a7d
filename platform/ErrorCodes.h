#pragma once
// The system's error codes. They keep the Windows numbering so that codes written to logs,
// task files and exit texts mean the same on every platform; errno values are mapped once,
// here, and nowhere else.

#include <QString>
#include <cstdint>

namespace arcavel {

enum : uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DATA = 13,
  ERROR_OUTOFMEMORY = 14,
  ERROR_INVALID_DRIVE = 15,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_CRC = 23,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_HANDLE_DISK_FULL = 39,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_BAD_NETPATH = 53,
  ERROR_NETWORK_BUSY = 54,
  ERROR_UNEXP_NET_ERR = 59,
  ERROR_NETNAME_DELETED = 64,
  ERROR_NETWORK_ACCESS_DENIED = 65,
  ERROR_BAD_NET_NAME = 67,
  ERROR_FILE_EXISTS = 80,
  ERROR_CANNOT_MAKE = 82,
  ERROR_INVALID_PASSWORD = 86,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_OPEN_FAILED = 110,
  ERROR_BUFFER_OVERFLOW = 111,
  ERROR_DISK_FULL = 112,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BAD_PATHNAME = 161,
  ERROR_BUSY = 170,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_FILE_TOO_LARGE = 223,
  ERROR_DIRECTORY = 267,
  ERROR_NOT_A_REPARSE_POINT = 4390,
  ERROR_FILE_INVALID = 1006,
  ERROR_INVALID_OWNER = 1307,
  ERROR_IO_DEVICE = 1117,
  ERROR_BAD_DEVICE = 1200,
  ERROR_CONNECTION_UNAVAIL = 1201,
  ERROR_NO_NET_OR_BAD_PATH = 1203,
  ERROR_SESSION_CREDENTIAL_CONFLICT = 1219,
  ERROR_NO_NETWORK = 1222,
  ERROR_CANCELLED = 1223,
  ERROR_CONNECTION_REFUSED = 1225,
  ERROR_NETWORK_UNREACHABLE = 1231,
  ERROR_HOST_UNREACHABLE = 1232,
  ERROR_CONNECTION_ABORTED = 1236,
  ERROR_CONTINUE = 1246,
  ERROR_NOT_ALL_ASSIGNED = 1300,
  ERROR_PRIVILEGE_NOT_HELD = 1314,
  ERROR_LOGON_FAILURE = 1326,
  ERROR_FILE_CORRUPT = 1392,
  ERROR_TIMEOUT = 1460,
  ERROR_CANT_RESOLVE_FILENAME = 1921,
  ERROR_NOT_CONNECTED = 2250,
};

// The system error code for an errno value (0 stays 0; unknown values give
// ERROR_GEN_FAILURE so that no failure is ever read as success).
uint32_t ErrnoToError(int err);

// The HRESULT form of a system error code (0 stays 0): failure bit, facility 7, the code.
inline int32_t HResultFromError(uint32_t code) {
  return code == 0 ? 0 : static_cast<int32_t>(0x80070000u | (code & 0xFFFF));
}

// ErrnoToError(errno) of the calling thread.
uint32_t LastError();

// The text of an error code, translated; unknown codes give "Error code = 0x%.8x".
// Only the low 16 bits select the text (the upper bits carry facility and severity).
QString SystemErrorMessage(uint32_t code);

}  // namespace arcavel
