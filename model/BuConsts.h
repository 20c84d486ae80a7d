#pragma once
// The small types the whole main program shares: how a run starts, asks and ends, the records of
// security-copy naming, alternating schedules and saved window positions, and a few program-wide
// values set once at start. Task and settings files store the ordinals of these enumerations, so
// the order of their values never changes.

#include "base/FormPos.h"  // TFormPos, the saved position of a window
#include "base/TimePeriod.h"
#include "base/UserPrompts.h"  // TInteraction, IsQuietMode and the message types live there

#include <QChar>
#include <QString>

#include <cstdint>

namespace arcavel {

enum TBuResult : uint8_t { brOK, brShutdown, brLogOff, brStandby, brHibernate, brError, brWait, brRepeat };

enum TBuStatus : uint8_t { bsOK, bsCanceled, bsCancelAll, bsFull, bsBroken };

enum TAutoStart : uint8_t { asNone, asLogon, asDaily, asDailyAt, asLogoff, asWeekly, asWeekDay, asByRequest };

enum TDownMode : uint8_t { dmNone, dmPowerOff, dmShutdown, dmLogOff, dmRestart, dmIdleOff, dmHybrid };

enum TSuspendMode : uint8_t { smNone, smStandby, smHibernate };

enum TStatusStyle : uint8_t { ssDefault, ssNormal, ssOnTop, ssBehind };

enum TIncludeMode : uint8_t { buInclude, buExclude };

enum TACaptionType : uint8_t { ctNew, ctNewTask, ctBuTask };

enum TEditStatus : uint8_t { esNew, esChanged, esSaved };

enum TSizeMode : uint8_t { szAll, szSmaller, szLarger, szBetween };

enum TCharRepl : uint8_t { cpNot, cpSimple };

enum TIniLoc : uint8_t { ilNormal, ilRegistry, ilCommand };

enum TFileSystem : uint8_t {
  fsNotAvail, fsNtfs, fsExtFat, fsLtfs, fsRemote, fsReFS, fsBTRFS, fsCryptomat, fsExt4, fsFat
};

enum TSchedMode : uint8_t { smNormal, smDiff, smIncr, smDiff2, smIncr2 };

enum TSecDirMode : uint8_t { sdNone, sdSubDir, sdSepDir, sdRootDir, sdRootDate, sdRootDrive };

enum TSecSelection : uint8_t { ssDirs, ssFiles };

enum TAction : uint8_t { taRestore, taVerify, taCleanup };

enum TWindowAction : uint8_t { waDefPos, waChangeSize, waToolTips };

enum TSVGFactory : uint8_t { svgImage32, svgDirect2D };

// A set of small enumeration values, one bit per value (the sets of the settings records).
template <typename E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }
  constexpr bool Contains(E v) const { return (bits_ >> unsigned(v)) & 1u; }
  constexpr void Include(E v) { bits_ |= uint32_t(1u << unsigned(v)); }
  constexpr void Exclude(E v) { bits_ &= ~uint32_t(1u << unsigned(v)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint32_t Bits() const { return bits_; }
  static constexpr TEnumSet FromBits(uint32_t bits) {
    TEnumSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr bool operator==(const TEnumSet &) const = default;

 private:
  uint32_t bits_ = 0;
};

using TSecSelections = TEnumSet<TSecSelection>;
using TWindowActions = TEnumSet<TWindowAction>;

// How security copies of changed files are named and kept (one for backups, one for
// synchronisation per task).
struct TSecSettings {
  TSecDirMode DirMode = sdNone;
  QString DirPrefix;
  QString DirSuffix;
  QString FileSuffix;  // may hold %bdate%, %btime%, %fdate%, #
  int32_t MaxHist = 0;
  int32_t MinHist = 0;
  int32_t AgeInWeeks = 0;  // 0 = no age limit
  TSecSelections Selection;
  QChar BDateSeparator = QChar(0);  // the character after %bdate% in FileSuffix, or 0

  // Sets BDateSeparator from FileSuffix: the character right after "%bdate%" (any case) when at
  // least two characters follow the placeholder, else character code 0.
  void SetBDateSeparator();
  bool operator==(const TSecSettings &) const = default;
};

// Alternating schedule of an automatic task.
struct TSchedule {
  int32_t StepMode = 0;  // 0 off, otherwise the kind of step
  int32_t LastCycle = 0;     // the step of the last run ("LastCycle"; 1000 on a new schedule)
  int32_t CurrentStep = 0;   // the step the next run is (1-based)
  int32_t CurrentWeek = 0;   // the week within a cycle of several weeks (0-based)
  int32_t StepsPerCycle = 0;
  int32_t FullStep = 0;      // the step (weekday of a week cycle, 0 = Monday) of the full backup
  TSchedMode SchedMode = smNormal;
  bool operator==(const TSchedule &) const = default;
};

// Which old entries a log clean-up deletes.
struct TDateSelection {
  int32_t Mode = 0;
  int32_t Count = 0;
  int32_t Auto = 0;
  double Date = 0;  // days since 1899-12-30
  bool operator==(const TDateSelection &) const = default;
};

// Program-wide values set once at start.
extern const bool Win64System;      // 64-bit system
extern const bool Native64Process;  // the process runs natively on a 64-bit system
extern bool ScreenReaderOn;         // set by the program at start when a screen reader runs

// Short codes of the program that started a run, put in front of the progress window's
// caption; index 0 (a start by the user) is empty. Indexes: 0 user, 1 internal schedule,
// 2 system timer, 3 command line, 4 logon/logoff.
inline constexpr int kStartOriginCount = 5;
QString StartOriginCode(int origin);
// The log's words for the program that started this one ("-sched", "-startapp"); empty for 0
// (the user) and unknown codes.
QString StartedByText(int origin);

// Display formats (set by InitDateTimeFormats; these are also the initial values).
// DisplayDateFormat and the time formats use the program's own date-format letters
// (yyyy mm dd hh nn ss, "am/pm"), the picker formats Qt's (yyyy MM dd HH mm).
extern QString DisplayDateFormat;      // "yyyy-mm-dd"
extern QString DisplayTimeFormat;      // "hh:nn"
extern QString DisplayLongTimeFormat;  // "hh:nn:ss"
extern QString PickerDateFormat;       // "yyyy-MM-dd"
extern QString PickerTimeFormat;       // "HH:mm"

// Sets the five display formats from the user's locale (12- or 24-hour clock, date order).
void InitDateTimeFormats();
// The same from explicit locale facts: TwentyFourHours and the date order (0 month-day-year,
// 1 day-month-year, any other year-month-day).
void InitDateTimeFormatsFrom(bool twentyFourHours, int dateOrder);

// Names of weekday Day (1 = Monday .. 7 = Sunday) in the interface language; ShortDayName(0) is
// empty, as is any day outside 1..7.
QString LongDayName(int day);
QString ShortDayName(int day);

// Placeholder tables that the log-name and external-program expansions use.
inline constexpr const char16_t *kLogPlaceholders[10] = {
    u"%date%", u"%time%", u"%yaw%", u"%yam%", u"%year%", u"%username%", u"%computername%",
    u"%dest%", u"%drive%", u"%volume%"};
inline constexpr const char16_t *kExtProgPlaceholders[10] = {
    u"%taskname%", u"%dest%", u"%zipname%", u"%sysdir%", u"%taskdir%", u"%progpath%",
    u"%username%", u"%password%", u"%logfile%", u"%status%"};

}  // namespace arcavel
