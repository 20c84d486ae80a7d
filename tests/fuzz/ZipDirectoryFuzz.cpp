// libFuzzer target: the reader's parsing of untrusted archives (end records, Zip64 records,
// central headers, local headers, entry names). Every length read from the input is checked
// against the input before use; AddressSanitizer reports any read outside it.

#include "copyengine/ZipDirectory.h"
#include "copyengine/ZipFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace arcavel;
  const auto read = [data, size](int64_t pos, void *buf, int64_t len) {
    if (pos < 0 || len < 0 || uint64_t(pos) > size || uint64_t(len) > size - uint64_t(pos)) return false;
    std::memcpy(buf, data + pos, size_t(len));
    return true;
  };
  TZipEndInfo end;
  if (LocateZipEnd(read, int64_t(size), end) != 0 || end.DirDisk != end.ThisDisk) return 0;
  // LocateZipEnd guarantees that the directory lies inside the input.
  std::vector<TZipDirEntry> entries;
  ParseCentralDirectory(data + end.DirOffset, qsizetype(end.DirSize), end.TotalEntries, entries);
  for (const TZipDirEntry &e : entries) {
    ZipEntryFits(e, end, int64_t(end.DirOffset));
    QString name;
    bool folder = false;
    NormalizeZipEntryName(DecodeZipName(e.Name, e.Header.Flags & kZfUtf8), name, &folder);
    if (e.Offset >= 0 && uint64_t(e.Offset) < size) {
      TZipFileInfo info;
      ParseZipLocalHeader(data + e.Offset, qsizetype(size - uint64_t(e.Offset)), info);
    }
  }
  return 0;
}
