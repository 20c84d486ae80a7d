#pragma once
// Placeholders: case-insensitive names between percent signs in paths, archive names, log names,
// mail subjects and commands, replaced by their values when the setting is used. The tables
// below are the vocabulary (their order selects the values); the routines expand them.

#include <QDate>
#include <QString>

#include <array>
#include <functional>

namespace arcavel {

inline constexpr std::array<const char16_t *, 14> kDatePlaceholders = {
    u"%date%", u"%yaw%",   u"%dow%",    u"%ldow%",  u"%dnw%",  u"%day%",  u"%week%",
    u"%dom%",  u"%wom%",   u"%month%",  u"%lmonth%", u"%year%", u"%user%", u"%computer%"};
inline constexpr std::array<const char16_t *, 12> kTimePlaceholders = {
    u"%time%", u"%hour%", u"%minute%", u"%d#?%", u"%w#?%", u"%m#?%", u"%y#?%", u"%v#?%",
    u"%username%", u"%computername%", u"%volume%", u"%mode%"};
inline constexpr std::array<const char16_t *, 11> kPathPlaceholders = {
    u"%perspath%", u"%apppath%", u"%profile%", u"%desktop%", u"%favorites%", u"%progfiles%",
    u"%progpath%", u"%username%", u"%computername%", u"%user%", u"%computer%"};
inline constexpr std::array<const char16_t *, 10> kSystemPlaceholders = {
    u"%appdata%", u"%localappdata%", u"%allusersprofile%", u"%public%", u"%programfiles%",
    u"%commonprogramfiles%", u"%programfiles(x86)%", u"%commonprogramfiles(x86)%",
    u"%programdata%", u"%userprofile%"};
inline constexpr std::array<const char16_t *, 8> kMailPlaceholders = {
    u"%taskname%", u"%username%", u"%computername%", u"%start%", u"%end%", u"%duration%",
    u"%status%", u"%computer%"};
inline constexpr std::array<const char16_t *, 13> kDevicePlaceholders = {
    u"%device%", u"%date%", u"%yaw%", u"%dow%", u"%ldow%", u"%dnw%", u"%day%", u"%week%",
    u"%dom%", u"%wom%", u"%month%", u"%lmonth%", u"%year%"};

// Where the values of names, folders and environment variables come from. The default reads
// the running system; tests install fixed values.
struct TPlaceholderSystem {
  std::function<QString()> UserName;
  std::function<QString()> ComputerName;
  // A folder by its placeholder name without the percent signs ("perspath", "appdata", ...,
  // "progpath", "sysdir"), without trailing "/"; null when the system has no such folder.
  std::function<QString(const QString &)> Folder;
  // The value of an environment variable (empty when undefined).
  std::function<QString(const QString &)> EnvVar;
};

// The source in force; SetPlaceholderSystem(nullptr) restores the system's own values.
const TPlaceholderSystem &PlaceholderSystem();
void SetPlaceholderSystem(const TPlaceholderSystem *system);
// The system's own values (what is in force when no other source is installed).
TPlaceholderSystem DefaultPlaceholderSystem();

// ISO week-of-the-month of a date (week 1 holds the month's first Thursday; days before it
// belong to the last week of the previous month).
int IsoWeekOfMonth(const QDate &date);

// The date and time groups and, when Count > 0, the cyclic forms (%d#n% %w#n% %m#n% %y#n% %v#n%;
// Count is the task's run counter).
QString ReplaceDatePlaceholders(const QString &text, int count);
// The path and system groups (folders without trailing "/"; %user% and %computer% give the user
// and computer names as in the date group; a folder Linux has no meaning for stays as written).
QString ReplacePathPlaceholders(const QString &text);
// The %evar(NAME)% forms by the values of their environment variables (undefined: as written).
QString ReplaceEnvVarForms(const QString &text);
// "%volume%" by Volume, the %evar(NAME)% forms, then the date and time groups.
QString ReplaceNamePlaceholders(const QString &text, const QString &volume, int count);
// The log-name group over the destination Dest.
QString ReplaceLogPlaceholders(const QString &text, const QString &dest);
// Every NAME between two percent signs whose environment variable is set by its value.
QString ExpandEnvVars(const QString &text);
// The fixed leading folders of a path with placeholders ("/data/%date%/x" gives "/data/").
QString PathBeforePlaceholder(const QString &path);
// Whether a text holds a placeholder of the date or time group (its value changes between runs).
bool HasPlaceholders(const QString &text);

// Case-insensitive replacement of every occurrence of Name by Value.
QString ReplaceText(const QString &text, const QString &name, const QString &value);

}  // namespace arcavel
