/*
 * Turns source names into the names a local destination holds, and settles which of several names
 * keeps a shared destination name. The two collision functions apply the same rule, KeepsBefore,
 * so they agree on the winner.
 */
#include "model/DestNames.h"

#include "base/PathUtils.h"
#include "base/StrUtils.h"

namespace arcavel {

namespace {

// A mode other than 1 or 2 leaves the case as it is.
TTextChange CaseMode(int32_t fnMode) {
  return fnMode == 1 ? tcLower : fnMode == 2 ? tcUpper : tcNone;
}

}  // namespace

QString DestinationFileName(const QString &name, int32_t fnMode, TCharRepl replMode, QChar replChar) {
  QString n = ChangeTextCase(name, CaseMode(fnMode));
  // Done after the case change, so replChar goes in exactly as given: lower case with "X" turns
  // "A:B" into "aXb".
  if (replMode == cpSimple) n = ReplaceIllegalChars(n, replChar);
  return n;
}

QString DestinationDirName(const QString &name, int32_t fnMode) { return ChangeTextCase(name, CaseMode(fnMode)); }

namespace {

// a keeps a stored name before b.
bool KeepsBefore(const QString &a, const QString &b, const QString &stored) {
  const bool aSame = a == stored, bSame = b == stored;
  if (aSame != bSame) return aSame;
  return a < b;
}

}  // namespace

// Expects names that share one stored form; it does not group them itself.
QString NameThatKeeps(const QStringList &names, const std::function<QString(const QString &)> &stored) {
  QString keeper;
  for (const QString &name : names) {
    const QString key = stored(name);
    if (key.isEmpty()) continue;
    if (keeper.isEmpty() || KeepsBefore(name, keeper, key)) keeper = name;
  }
  return keeper;
}

// Two passes, as the keeper of a form is known only once every name has been seen. With
// lower-casing, "README" and "readme" meet and "readme" keeps the name, although "README" sorts
// first. stored runs twice for each name and must answer the same both times.
QHash<QString, QString> NamesThatMeet(const QStringList &names, const std::function<QString(const QString &)> &stored) {
  QHash<QString, QString> keeper;  // stored form -> the name that keeps it
  for (const QString &name : names) {
    const QString key = stored(name);
    if (key.isEmpty()) continue;
    const auto it = keeper.find(key);
    if (it == keeper.end())
      keeper.insert(key, name);
    else if (KeepsBefore(name, *it, key))
      *it = name;
  }
  QHash<QString, QString> losers;
  for (const QString &name : names) {
    const QString key = stored(name);
    if (key.isEmpty()) continue;
    const QString kept = keeper.value(key);
    if (kept != name) losers.insert(name, kept);
  }
  return losers;
}

}  // namespace arcavel
