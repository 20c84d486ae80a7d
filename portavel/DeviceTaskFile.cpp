#include "portavel/DeviceTaskFile.h"

#include "base/HistoryIni.h"
#include "base/UnicodeIniFile.h"
#include "model/DateTimeText.h"

#include <QFileInfo>

namespace arcavel {

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kFilter = QStringLiteral("FileFilter");
const QString kTimeSlot = QStringLiteral("TimeSlot");
const QString kDirs = QStringLiteral("Directories");
const QString kDestination = QStringLiteral("Destination");

void WriteProgram(TUnicodeIniFile &ini) {
  ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Portavel"));
  ini.WriteProgramInfo(QStringLiteral("Version"), QStringLiteral(ARCAVEL_VERSION));
}

// The time slot's texts: empty keeps the value; one that does not convert turns the slot off
// and ends the group.
void ReadTimeTexts(const TMemIniFile &ini, TTimePeriod &p) {
  struct {
    const char *key;
    double *value;
    bool time;
  } items[] = {{"DayTime", &p.DayTime, true}, {"DateFrom", &p.Dat1, false}, {"DateTo", &p.Dat2, false}};
  for (const auto &item : items) {
    const QString text = ini.ReadString(kTimeSlot, QLatin1String(item.key), QString()).trimmed();
    if (text.isEmpty()) continue;
    double v = 0;
    const bool ok = item.time ? ReadTimeText(text, v) : ReadDateText(text, v);
    if (!ok) {
      p.Mode = tmAll;
      return;
    }
    *item.value = item.time ? v - double(int64_t(v)) : double(int64_t(v));
  }
}

}  // namespace

void ReadDeviceTaskKeys(const TMemIniFile &ini, TDeviceTask &task) {
  const int overwrite = ini.ReadInteger(kConfig, QStringLiteral("Overwrite"), 0);
  task.Overwrite = overwrite >= 0 && overwrite <= 2 ? TOverwriteRule(overwrite) : TOverwriteRule::owOlder;
  task.ArchBit = ini.ReadBool(kConfig, QStringLiteral("ArchBit"), false);
  task.Compress = ini.ReadBool(kConfig, QStringLiteral("Compress"), false);
  task.CompressAsZip = task.Compress && ini.ReadBool(kConfig, QStringLiteral("CompressAsZip"), false);
  const QString types = ini.ReadString(kConfig, QStringLiteral("NoCompTypes"), QString()).trimmed();
  if (types == u"#")
    task.NoCompTypes.clear();
  else if (!types.isEmpty())
    task.NoCompTypes = types.split(u',', Qt::SkipEmptyParts);

  task.FilterRegular = ini.ReadBool(kFilter, QStringLiteral("Regular"), false);
  const int mode = ini.ReadInteger(kFilter, QStringLiteral("FilterMode"), 0);
  task.FilterMode = mode >= 0 && mode <= 2 ? TFilterMode(mode) : fmOff;
  TTextFilter filter(true, true);
  filter.SetRegular(task.FilterRegular);
  QString text = ini.ReadString(kFilter, QStringLiteral("Filter"), filter.MatchAll());
  if (text == u"*.*") text = filter.MatchAll();
  try {
    filter.SetFilter(text);
  } catch (const EFilterError &) {
    // the filter fell back to its match-all text
  }
  task.Filter = filter.Filter();
  // The mask list writes a lone match-all mask in its long form: it is still "everything".
  if (!task.FilterRegular && task.Filter == u"*.*") task.Filter = filter.MatchAll();
  if (!task.FilterRegular && task.Filter == filter.MatchAll()) task.FilterMode = fmOff;

  if (ini.ValueExists(kTimeSlot, QStringLiteral("TimeMode"))) {
    const int tm = ini.ReadInteger(kTimeSlot, QStringLiteral("TimeMode"), 0);
    task.Period.Mode = tm >= 0 && tm <= tmPrevDays ? TTimeMode(tm) : tmAll;
  }
  if (ini.ValueExists(kTimeSlot, QStringLiteral("Days")))
    task.Period.Days = ini.ReadInteger(kTimeSlot, QStringLiteral("Days"), task.Period.Days);
  ReadTimeTexts(ini, task.Period);
}

void WriteDeviceTaskKeys(TMemIniFile &ini, const TDeviceTask &task) {
  ini.WriteInteger(kConfig, QStringLiteral("Overwrite"), int(task.Overwrite));
  ini.WriteBool(kConfig, QStringLiteral("ArchBit"), task.ArchBit);
  ini.WriteBool(kConfig, QStringLiteral("Compress"), task.Compress);
  ini.WriteBool(kConfig, QStringLiteral("CompressAsZip"), task.Compress && task.CompressAsZip);
  ini.WriteString(kConfig, QStringLiteral("NoCompTypes"),
                  task.NoCompTypes.isEmpty() ? QStringLiteral("#") : task.NoCompTypes.join(u','));
  ini.WriteBool(kFilter, QStringLiteral("Regular"), task.FilterRegular);
  ini.WriteInteger(kFilter, QStringLiteral("FilterMode"), int(task.FilterMode));
  ini.WriteString(kFilter, QStringLiteral("Filter"), task.Filter);
  ini.WriteInteger(kTimeSlot, QStringLiteral("TimeMode"), int(task.Period.Mode));
  ini.WriteInteger(kTimeSlot, QStringLiteral("Days"), task.Period.Days);
  ini.WriteString(kTimeSlot, QStringLiteral("DayTime"), IsoTimeText(task.Period.DayTime).left(5));
  ini.WriteString(kTimeSlot, QStringLiteral("DateFrom"), IsoDateText(task.Period.Dat1));
  ini.WriteString(kTimeSlot, QStringLiteral("DateTo"), IsoDateText(task.Period.Dat2));
}

bool LoadDeviceTask(const QString &fileName, TDeviceTask &task, QString *error) {
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    task.DeviceName = ini.ReadString(kConfig, QStringLiteral("DeviceName"), QString());
    task.Destination = ini.ReadString(kConfig, kDestination, QString());
    ReadDeviceTaskKeys(ini, task);
    task.Dirs.clear();
    const int count = ini.ReadInteger(kConfig, QStringLiteral("DirCount"), 0);
    for (int i = 0; i < count && i < 10000; ++i) {
      const QString dir = ini.ReadString(kDirs, QStringLiteral("Dir%1").arg(i, 2, 10, QChar(u'0')), QString());
      if (!dir.isEmpty()) task.Dirs << dir;
    }
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

bool SaveDeviceTask(const QString &fileName, const TDeviceTask &task, QString *error) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, true);
    WriteProgram(ini);
    ini.WriteString(kConfig, QStringLiteral("DeviceName"), task.DeviceName);
    ini.WriteString(kConfig, kDestination, task.Destination);
    WriteDeviceTaskKeys(ini, task);
    int n = 0;
    for (const QString &dir : task.Dirs) {
      if (dir.isEmpty()) continue;
      ini.WriteString(kDirs, QStringLiteral("Dir%1").arg(n++, 2, 10, QChar(u'0')), dir);
    }
    ini.WriteInteger(kConfig, QStringLiteral("DirCount"), n);
    ini.UpdateFile();
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

void LoadDeviceSettings(const QString &fileName, TDeviceSettings &settings) {
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(fileName);
    settings.Top = ini.ReadInteger(kConfig, QStringLiteral("Top"), settings.Top);
    settings.Left = ini.ReadInteger(kConfig, QStringLiteral("Left"), settings.Left);
    ReadDeviceTaskKeys(ini, settings.Task);
    LoadHistory(ini, kDestination, QStringLiteral("History"), settings.History, false, kDestinationHistoryCount);
  } catch (const Exception &) {
    // defaults
  }
}

bool SaveDeviceSettings(const QString &fileName, const TDeviceSettings &settings, QString *error) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    WriteProgram(ini);
    ini.WriteInteger(kConfig, QStringLiteral("Top"), settings.Top);
    ini.WriteInteger(kConfig, QStringLiteral("Left"), settings.Left);
    WriteDeviceTaskKeys(ini, settings.Task);
    SaveHistory(ini, kDestination, QStringLiteral("History"), true, settings.History, false, kDestinationHistoryCount);
    ini.UpdateFile();
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

}  // namespace arcavel
