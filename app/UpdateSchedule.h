#pragma once
// When the weekly update check is due, and what it compares: plain functions over dates so that
// a fixed clock decides them in tests.

#include <QDate>
#include <QString>

#include <functional>

namespace arcavel {

struct TUpdateDue {
  bool Due = false;
  QDate SavedLastCheck;  // when due: the most recent check day up to today
};

// UpdateDay 1 Monday .. 7 Sunday; LastCheck invalid (never checked) makes it due at once. Due
// when today is the check day and at least 7 days passed, or more than 7 days passed.
TUpdateDue UpdateCheckDue(int updateDay, const QDate &lastCheck, const QDate &today);

// A check day from 1 to 7 drawn by Random (bounded: a value 0 .. bound-1).
int DrawUpdateDay(const std::function<int(int bound)> &random);

// The version an automatic check compares with: the declined version when it is set and not
// older than the running one, else the running one.
QString VersionToCompare(const QString &running, const QString &lastChecked);

}  // namespace arcavel
