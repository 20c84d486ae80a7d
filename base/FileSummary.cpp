/*
 * Reads and writes summary properties as extended attributes. Reading fetches the list of
 * attribute names once, then goes through it for each known set and fetches the values; writing
 * joins set and property name again with a dot. Copying is a read followed by a write. The system
 * calls report through errno, which is turned into an HRESULT at the edge.
 */
#include "base/FileSummary.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/XattrCalls.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>

namespace arcavel {

const std::vector<QByteArray> &SummaryPropertySets() {
  static const std::vector<QByteArray> sets = {"user.xdg", "user.dublincore"};
  return sets;
}

namespace {

uint32_t XattrError() { return errno == ENOTSUP ? ERROR_NOT_SUPPORTED : LastError(); }

uint32_t ListNames(const QByteArray &path, QByteArray &buf) {
  // The first call asks for the size, the second fetches the list. If the list grew in between,
  // the second fails with ERANGE and the loop starts over with a new size.
  for (;;) {
    const ssize_t need = sys::ListXattr(path.constData(), nullptr, 0);
    if (need < 0) return XattrError();
    buf.resize(need);
    // A second call with size 0 would be just another size query, so an empty list ends here.
    if (need == 0) return 0;
    const ssize_t got = sys::ListXattr(path.constData(), buf.data(), buf.size());
    if (got >= 0) {
      buf.resize(got);
      return 0;
    }
    if (errno != ERANGE) return XattrError();
  }
}

bool ReadValue(const QByteArray &path, const QByteArray &name, QByteArray &value) {
  // Same two steps as for the names, but a value that keeps growing is given up after three
  // attempts and counts as unreadable.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t need = sys::GetXattr(path.constData(), name.constData(), nullptr, 0);
    if (need < 0) return false;
    value.resize(need);
    const ssize_t got = sys::GetXattr(path.constData(), name.constData(), value.data(), value.size());
    if (got >= 0) {
      value.resize(got);
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

}  // namespace

int32_t ReadFileSummary(const QString &FileName, TFileSummary &Summary) {
  Summary.clear();
  const QByteArray path = FileNameToBytes(FileName);
  QByteArray names;
  if (const uint32_t code = ListNames(path, names)) return HResultFromError(code);
  for (const QByteArray &set : SummaryPropertySets()) {
    TFilePropertySet entry;
    entry.FormatId = set;
    const QByteArray prefix = set + '.';
    for (qsizetype i = 0; i < names.size();) {
      // The list is a run of names that each end in a zero byte, so the next name starts at len +
      // 1: after "user.xdg.tags" (13 bytes) at 0 it starts at 14.
      const qsizetype len = static_cast<qsizetype>(std::strlen(names.constData() + i));
      const QByteArray name(names.constData() + i, len);
      i += len + 1;
      // The prefix includes the dot, so "user.xdgother.x" is not taken for a member of "user.xdg";
      // a name that is only the prefix has no property name and is skipped.
      if (!name.startsWith(prefix) || name.size() == prefix.size()) continue;
      TFileProperty prop;
      prop.PropId = name.mid(prefix.size());
      // A value that cannot be read is kept as an empty value, not left out.
      if (!ReadValue(path, name, prop.PropVariant)) prop.PropVariant.clear();
      entry.PropArray.push_back(std::move(prop));
    }
    // Sets without properties are left out, so a file without any gives an empty summary, and
    // WriteFileSummary then returns without touching its target.
    if (!entry.PropArray.empty()) Summary.push_back(std::move(entry));
  }
  return 0;
}

int32_t WriteFileSummary(const QString &FileName, const TFileSummary &Summary) {
  if (Summary.empty()) return 0;
  const QByteArray path = FileNameToBytes(FileName);
  if (sys::Access(path.constData(), F_OK) != 0) return HResultFromError(LastError());
  int32_t result = 0;
  for (const TFilePropertySet &set : Summary) {
    // A set that cannot be written is skipped; the following sets are still written.
    for (const TFileProperty &prop : set.PropArray) {
      const QByteArray name = set.FormatId + '.' + prop.PropId;
      // With flags 0 an attribute is created or replaced; others already on the file stay as they
      // are.
      if (sys::SetXattr(path.constData(), name.constData(), prop.PropVariant.constData(),
                        prop.PropVariant.size(), 0) != 0) {
        // Keeps the first error even when later sets succeed, so a result other than 0 can mean
        // that part of the summary was written.
        if (result == 0) result = HResultFromError(XattrError());
        break;
      }
    }
  }
  return result;
}

int32_t CopyFileSummary(const QString &Source, const QString &Dest) {
  TFileSummary summary;
  const int32_t rc = ReadFileSummary(Source, summary);
  // When reading fails, its error is returned and Dest is not touched.
  return rc != 0 ? rc : WriteFileSummary(Dest, summary);
}

}  // namespace arcavel
