#pragma once
// A look at a task file before its folders are taken into another task: every number the
// reader would take in [Global] and the folder sections must be a number in its range, else the
// file is refused with the line that holds the value (the reader itself would quietly use a
// default, and the user would not learn that the file was damaged).

#include <QString>

namespace arcavel {

// True when the file's values can be read; else Error names the line ("line 12: DestMode=x").
bool CheckTaskFileValues(const QString &fileName, QString *error = nullptr);

}  // namespace arcavel
