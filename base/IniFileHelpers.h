#pragma once
// One value of an INI file in one call. The file keeps the encoding it was read in (a UTF-16
// task or settings file stays UTF-16 with its mark); a new file is UTF-8 with mark. Errors
// propagate: EIniOpenError when an existing file cannot be read, EWriteError when it cannot be
// written (the old file then stays as it was).

#include <QString>

#include <cstdint>

namespace arcavel {

QString ReadIniString(const QString &fileName, const QString &section, const QString &ident,
                      const QString &defaultValue);
int32_t ReadIniInteger(const QString &fileName, const QString &section, const QString &ident,
                       int32_t defaultValue);
bool ReadIniBool(const QString &fileName, const QString &section, const QString &ident, bool defaultValue);

void WriteIniString(const QString &fileName, const QString &section, const QString &ident,
                    const QString &value);
void WriteIniInteger(const QString &fileName, const QString &section, const QString &ident, int32_t value);
void WriteIniBool(const QString &fileName, const QString &section, const QString &ident, bool value);
void DeleteIniKey(const QString &fileName, const QString &section, const QString &ident);

}  // namespace arcavel
