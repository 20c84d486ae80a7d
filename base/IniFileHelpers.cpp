/*
 * Each function loads the file into its own TMemIniFile, handles one key and drops the object, so
 * no state is shared between calls. The writers change the copy in memory and need UpdateFile to
 * bring it to disk. Setting several values this way loads and writes the file once per value.
 */
#include "base/IniFileHelpers.h"

#include "base/MemIniFile.h"

namespace arcavel {

QString ReadIniString(const QString &fileName, const QString &section, const QString &ident,
                      const QString &defaultValue) {
  // The temporary lives until the end of this statement, long enough for the value to be returned
  // by copy.
  return TMemIniFile(fileName).ReadString(section, ident, defaultValue);
}

int32_t ReadIniInteger(const QString &fileName, const QString &section, const QString &ident,
                       int32_t defaultValue) {
  return TMemIniFile(fileName).ReadInteger(section, ident, defaultValue);
}

bool ReadIniBool(const QString &fileName, const QString &section, const QString &ident, bool defaultValue) {
  return TMemIniFile(fileName).ReadBool(section, ident, defaultValue);
}

void WriteIniString(const QString &fileName, const QString &section, const QString &ident,
                    const QString &value) {
  TMemIniFile ini(fileName);
  ini.WriteString(section, ident, value);
  ini.UpdateFile();
}

void WriteIniInteger(const QString &fileName, const QString &section, const QString &ident, int32_t value) {
  TMemIniFile ini(fileName);
  ini.WriteInteger(section, ident, value);
  ini.UpdateFile();
}

void WriteIniBool(const QString &fileName, const QString &section, const QString &ident, bool value) {
  TMemIniFile ini(fileName);
  ini.WriteBool(section, ident, value);
  ini.UpdateFile();
}

void DeleteIniKey(const QString &fileName, const QString &section, const QString &ident) {
  TMemIniFile ini(fileName);
  ini.DeleteKey(section, ident);
  ini.UpdateFile();
}

}  // namespace arcavel
