#include "portavel/DeviceTaskFile.h"

#include "backup/ExternalProgram.h"
#include "base/HistoryIni.h"
#include "base/UnicodeIniFile.h"
#include "model/DateTimeText.h"
#include "model/IniKeyTable.h"

#include <QFileInfo>

namespace arcavel {

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kFilter = QStringLiteral("FileFilter");
const QString kTimeSlot = QStringLiteral("TimeSlot");
const QString kDirs = QStringLiteral("Directories");
const QString kDestination = QStringLiteral("Destination");

using TTaskKeys = TIniKeyTable<TDeviceTask, TMemIniFile>;
using TSettingsKeys = TIniKeyTable<TDeviceSettings, TMemIniFile>;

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

// The filter as the mask list or expression keeps it: a lone match-all mask is "everything"
// and switches the filter off.
void ReadFilter(const TMemIniFile &ini, const QString &section, const QString &key, TDeviceTask &task) {
  TTextFilter filter(true, true);
  filter.SetRegular(task.FilterRegular);
  QString text = ini.ReadString(section, key, filter.MatchAll());
  if (text == u"*.*") text = filter.MatchAll();
  bool broken = false;
  try {
    filter.SetFilter(text);
  } catch (const EFilterError &) {
    broken = true;
  }
  // A broken filter stays as written: a run refuses it rather than copying everything.
  task.Filter = broken ? text : filter.Filter();
  // The mask list writes a lone match-all mask in its long form: it is still "everything".
  if (!task.FilterRegular && task.Filter == u"*.*") task.Filter = filter.MatchAll();
  if (!task.FilterRegular && task.Filter == filter.MatchAll()) task.FilterMode = fmOff;
}

// Nothing to read: the key is read with the one before it.
void ReadWithPrevious(const TMemIniFile &, const QString &, const QString &, TDeviceTask &) {}

// The keys both files share, read over what the task holds (missing keys keep their values
// where the files always did).
const TTaskKeys &SharedKeys() {
  static const TTaskKeys table = [] {
    TTaskKeys t(kConfig);
    t.Int(u"Overwrite", &TDeviceTask::Overwrite, TOverwriteRule::owOlder, InRange(0, 2))
        .Bool(u"ArchBit", &TDeviceTask::ArchBit, false)
        .Bool(u"Compress", &TDeviceTask::Compress, false)
        .Bool(u"CompressAsZip",
              GetSet([](const TDeviceTask &r) { return r.Compress && r.CompressAsZip; },
                     [](TDeviceTask &r, bool v) { r.CompressAsZip = r.Compress && v; }),
              false)
        // "#" is the empty list; an empty value keeps the list.
        .Text(u"NoCompTypes",
              GetSet([](const TDeviceTask &r) { return r.NoCompTypes.isEmpty() ? QStringLiteral("#") : r.NoCompTypes.join(u','); },
                     [](TDeviceTask &r, const QString &v) {
                       const QString types = v.trimmed();
                       if (types == u"#")
                         r.NoCompTypes.clear();
                       else if (!types.isEmpty())
                         r.NoCompTypes = types.split(u',', Qt::SkipEmptyParts);
                     }),
              QString());
    t.In(kFilter)
        .Bool(u"Regular", &TDeviceTask::FilterRegular, false)
        .Int(u"FilterMode", &TDeviceTask::FilterMode, fmOff, InRange(0, 2))
        .Custom(u"Filter", ReadFilter,
                [](TMemIniFile &ini, const QString &s, const QString &k, const TDeviceTask &r) { ini.WriteString(s, k, r.Filter); });
    t.In(kTimeSlot)
        .Custom(u"TimeMode",
                [](const TMemIniFile &ini, const QString &s, const QString &k, TDeviceTask &r) {
                  if (!ini.ValueExists(s, k)) return;
                  const int tm = ini.ReadInteger(s, k, 0);
                  r.Period.Mode = tm >= 0 && tm <= tmPrevDays ? TTimeMode(tm) : tmAll;
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TDeviceTask &r) {
                  ini.WriteInteger(s, k, int(r.Period.Mode));
                })
        .Custom(u"Days",
                [](const TMemIniFile &ini, const QString &s, const QString &k, TDeviceTask &r) {
                  if (ini.ValueExists(s, k)) r.Period.Days = ini.ReadInteger(s, k, r.Period.Days);
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TDeviceTask &r) {
                  ini.WriteInteger(s, k, r.Period.Days);
                })
        // The three texts are read as one group (ReadTimeTexts).
        .Custom(u"DayTime", [](const TMemIniFile &ini, const QString &, const QString &, TDeviceTask &r) { ReadTimeTexts(ini, r.Period); },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TDeviceTask &r) {
                  ini.WriteString(s, k, IsoTimeText(r.Period.DayTime).left(5));
                })
        .Custom(u"DateFrom", ReadWithPrevious,
                [](TMemIniFile &ini, const QString &s, const QString &k, const TDeviceTask &r) {
                  ini.WriteString(s, k, IsoDateText(r.Period.Dat1));
                })
        .Custom(u"DateTo", ReadWithPrevious, [](TMemIniFile &ini, const QString &s, const QString &k, const TDeviceTask &r) {
          ini.WriteString(s, k, IsoDateText(r.Period.Dat2));
        });
    return t;
  }();
  return table;
}

// A task file: the device and destination, the shared keys, the folders ("Dir00", ... with
// the count in [Config]; empty ones are left out).
const TTaskKeys &TaskFileKeys() {
  static const TTaskKeys table = [] {
    TTaskKeys t(kConfig);
    t.Text(u"DeviceName", &TDeviceTask::DeviceName, QString())
        .Text(kDestination, &TDeviceTask::Destination, QString())
        .Custom(QString(), [](const TMemIniFile &ini, const QString &, const QString &, TDeviceTask &r) { SharedKeys().Read(ini, r); },
                [](TMemIniFile &ini, const QString &, const QString &, const TDeviceTask &r) { SharedKeys().Write(ini, r); })
        .Custom(u"DirCount",
                [](const TMemIniFile &ini, const QString &s, const QString &k, TDeviceTask &r) {
                  r.Dirs.clear();
                  const int count = ini.ReadInteger(s, k, 0);
                  for (int i = 0; i < count && i < 10000; ++i) {
                    const QString dir = ini.ReadString(kDirs, QStringLiteral("Dir%1").arg(i, 2, 10, QChar(u'0')), QString());
                    if (!dir.isEmpty()) r.Dirs << dir;
                  }
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TDeviceTask &r) {
                  int n = 0;
                  for (const QString &dir : r.Dirs) {
                    if (dir.isEmpty()) continue;
                    ini.WriteString(kDirs, QStringLiteral("Dir%1").arg(n++, 2, 10, QChar(u'0')), dir);
                  }
                  ini.WriteInteger(s, k, n);
                });
    return t;
  }();
  return table;
}

// The settings file: the window's place, the shared keys of its last task, the destination
// history. Missing keys keep the values held.
const TSettingsKeys &SettingsKeys() {
  static const TSettingsKeys table = [] {
    TSettingsKeys t(kConfig);
    t.Int(u"Top", &TDeviceSettings::Top, [](const TDeviceSettings &r) { return r.Top; })
        .Int(u"Left", &TDeviceSettings::Left, [](const TDeviceSettings &r) { return r.Left; })
        .Custom(QString(), [](const TMemIniFile &ini, const QString &, const QString &, TDeviceSettings &r) { SharedKeys().Read(ini, r.Task); },
                [](TMemIniFile &ini, const QString &, const QString &, const TDeviceSettings &r) { SharedKeys().Write(ini, r.Task); })
        .In(kDestination)
        .Custom(u"History",
                [](const TMemIniFile &ini, const QString &s, const QString &k, TDeviceSettings &r) {
                  LoadHistory(ini, s, k, r.History, false, kDestinationHistoryCount);
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TDeviceSettings &r) {
                  SaveHistory(ini, s, k, true, r.History, false, kDestinationHistoryCount);
                });
    return t;
  }();
  return table;
}

}  // namespace

void ReadDeviceTaskKeys(const TMemIniFile &ini, TDeviceTask &task) { SharedKeys().Read(ini, task); }

void WriteDeviceTaskKeys(TMemIniFile &ini, const TDeviceTask &task) { SharedKeys().Write(ini, task); }

bool LoadDeviceTask(const QString &fileName, TDeviceTask &task, QString *error) {
  // As root a task file that another user owns or can change is not read: it would choose
  // what root copies and where.
  if (const QString why = RootTaskFileRefusal(fileName); !why.isEmpty()) {
    if (error) *error = why;
    return false;
  }
  try {
    TaskFileKeys().Read(TUnicodeIniFile::CreateForRead(fileName), task);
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
    TaskFileKeys().Write(ini, task);
    ini.UpdateFile();
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

void LoadDeviceSettings(const QString &fileName, TDeviceSettings &settings) {
  try {
    SettingsKeys().Read(TUnicodeIniFile::CreateForRead(fileName), settings);
  } catch (const Exception &) {
    // defaults
  }
}

bool SaveDeviceSettings(const QString &fileName, const TDeviceSettings &settings, QString *error) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, false);
    WriteProgram(ini);
    SettingsKeys().Write(ini, settings);
    ini.UpdateFile();
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

}  // namespace arcavel
