#pragma once
// Small texts the engine writes into logs, mails and the progress model.

#include <QDateTime>
#include <QString>

#include "base/StrUtils.h"
#include "base/SysErrorText.h"

#include <cstdint>

namespace arcavel {

// A date and time of a log line: "yyyy-MM-dd hh:mm:ss" in local time.
QString FormatLogDateTime(const QDateTime &dt);

// "hh:mm:ss" of a duration, the hours with at least two digits.
QString ElapsedText(int64_t ms);

// What a change below a root failed on, for its error line: " (Symbolic link: "<link>")" when
// a link stood where a folder belongs (ERROR_CANT_RESOLVE_FILENAME), else nothing.
QString LinkedFolderNote(uint32_t code, const QString &link);

// The log text of a file copied: "Copied and verified: "<rel>" <detail>" when the copy was read
// back and compared with its source (verify on, separate files), else "Copied: ...".
QString CopiedText(const QString &rel, const QString &detail, bool verified);

}  // namespace arcavel
