#pragma once
// Document summary properties (title, author, keywords, ...). Linux keeps such properties of
// any file in extended attributes under the names the desktop's tools use: "user.xdg.*"
// (comment, tags, origin, ...) and "user.dublincore.*" (title, creator, subject, ...). A set is
// one of these namespaces, a property one attribute in it. (Properties inside a document's
// own content travel with the file's data.)
// Results are HRESULT values: 0 = success, 0x8007xxxx = the system error xxxx.

#include <QByteArray>
#include "platform/ErrorCodes.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace arcavel {

struct TFileProperty {
  QByteArray PropId;       // the attribute name within its set ("title")
  QByteArray PropVariant;  // its value as read; empty when it could not be read
};
using TFilePropertyArray = std::vector<TFileProperty>;

struct TFilePropertySet {
  QByteArray FormatId;  // the set: "user.xdg" or "user.dublincore"
  TFilePropertyArray PropArray;
};
using TFileSummary = std::vector<TFilePropertySet>;

// The sets that are summary properties.
const std::vector<QByteArray> &SummaryPropertySets();


int32_t ReadFileSummary(const QString &FileName, TFileSummary &Summary);
int32_t WriteFileSummary(const QString &FileName, const TFileSummary &Summary);
int32_t CopyFileSummary(const QString &Source, const QString &Dest);

}  // namespace arcavel
