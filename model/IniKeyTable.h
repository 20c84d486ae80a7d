#pragma once
// One table of the keys a record keeps in a settings or task file. Each entry names its section
// and key once, with the member that holds the value, the default a missing or unusable value
// reads as, and how the value is stored; the same table reads the file into the record and
// writes the record into the file, in the table's order (which is the order of the keys in the
// file). Values that need more than one member, or keys of older versions, are entries of their
// own with a read and a write function beside each other.
//
// How a member is stored follows from its type: integers and enumerations as decimal numbers
// (an enumeration as its ordinal), 64-bit integers likewise, bools as 0/1, texts as they are
// (or through a text conversion such as an enciphered password), calendar days (QDate) as ISO
// dates. Lists of numbered keys ("Mask000", "Mask001", ... with a count key) have an entry kind
// of their own.
//
// A member is named by a pointer to it or by a function returning a reference to it
// ([](auto &r) -> auto & { return r.BakSec.DirPrefix; }); a value that is no member of its own
// by a getter and a setter (GetSet). A default is a value or a function of the record read so
// far (the entries before it have been read).

#include "base/UnicodeIniFile.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace arcavel {

// The stored forms of calendar days: ISO dates, and the locale's forms of older files on reading.
// A day is also held as a number of days since 1899-12-30 (the files' day numbers).
QString StoredDateText(const QDate &day);
// False when the text is empty or no date.
bool ReadStoredDate(const QString &text, QDate &day);
QDate DayFromNumber(double days);
double DayNumber(const QDate &day);

// Date-times held as days since 1899-12-30 (the time of day as fraction): a day ("2024-12-31",
// empty for 0), a time of day ("07:30:00"), a date-time ("2025-03-07 10:11:12", empty for none).
enum TDayForm : uint8_t { dfDate, dfTime, dfDateTime };
QString StoredDaysText(TDayForm form, double value);
// False when the text is empty or does not fit the form.
bool ReadStoredDays(TDayForm form, const QString &text, double &value);

// What a read number outside Lo..Hi becomes: the nearest bound, the entry's default, or Else.
struct TIntRule {
  enum TOutside : uint8_t { Clamp, Default, Value };
  int64_t Lo = std::numeric_limits<int64_t>::min();
  int64_t Hi = std::numeric_limits<int64_t>::max();
  TOutside Outside = Default;
  int64_t Else = 0;
  int64_t Apply(int64_t value, int64_t def) const {
    if (value >= Lo && value <= Hi) return value;
    return Outside == Clamp ? std::clamp(value, Lo, Hi) : Outside == Default ? def : Else;
  }
};
inline TIntRule Clamped(int64_t lo, int64_t hi) { return {lo, hi, TIntRule::Clamp, 0}; }
inline TIntRule InRange(int64_t lo, int64_t hi) { return {lo, hi, TIntRule::Default, 0}; }
inline TIntRule InRange(int64_t lo, int64_t hi, int64_t otherwise) { return {lo, hi, TIntRule::Value, otherwise}; }

// A stored form of a text: Encode on writing, Decode on reading (plain when empty).
struct TTextConv {
  QString (*Encode)(const QString &) = nullptr;
  QString (*Decode)(const QString &) = nullptr;
};

// A value reached through a getter and a setter.
template <class Get, class Set>
struct TGetSet {
  Get Getter;
  Set Setter;
};
template <class Get, class Set>
TGetSet<Get, Set> GetSet(Get get, Set set) {
  return {std::move(get), std::move(set)};
}

// The form of a list of numbered keys: the width of the number ("Mask000": 3, "Task0": 0) and
// whether the count key comes before the items.
struct TListForm {
  int Width = 3;
  bool CountFirst = false;
};

template <class R, class Ini = TUnicodeIniFile>
class TIniKeyTable {
 public:
  using TRead = std::function<void(const Ini &, const QString &section, const QString &key, R &)>;
  using TWrite = std::function<void(Ini &, const QString &section, const QString &key, const R &)>;
  struct TEntry {
    QString Section;
    QString Key;  // empty: the entry covers its whole section
    TRead Read;
    TWrite Write;
    std::function<bool(const R &)> WriteIf;  // empty: always written
    unsigned Groups = 0;                     // marks of the entry (see InGroups)
  };

  explicit TIniKeyTable(QString section = QString()) : section_(std::move(section)) {}

  // The section of the entries that follow.
  TIniKeyTable &In(const QString &section) {
    section_ = section;
    return *this;
  }

  // A number: integers and enumerations (stored as their ordinals), and bools.
  template <class A, class D>
  TIniKeyTable &Int(QStringView key, A access, D def, TIntRule rule = {}) {
    return AddInt(key, access, def, rule, false);
  }
  // The same, written as "$" and at least four upper-case hexadecimal digits (flag words).
  template <class A, class D>
  TIniKeyTable &Hex(QStringView key, A access, D def) {
    return AddInt(key, access, def, TIntRule(), true);
  }
  template <class A, class D>
  TIniKeyTable &Int64(QStringView key, A access, D def) {
    return Add(key, [access, def](const Ini &ini, const QString &s, const QString &k, R &r) {
      int64_t v = 0;
      Set(access, r, ParseIniInt64(ini.ReadString(s, k, QString()), &v) ? v : int64_t(DefaultOf(def, r)));
    }, [access](Ini &ini, const QString &s, const QString &k, const R &r) {
      ini.WriteString(s, k, QString::number(int64_t(Get(access, r))));
    });
  }
  template <class A, class D>
  TIniKeyTable &Bool(QStringView key, A access, D def) {
    return Add(key, [access, def](const Ini &ini, const QString &s, const QString &k, R &r) {
      Set(access, r, ini.ReadBool(s, k, bool(DefaultOf(def, r))));
    }, [access](Ini &ini, const QString &s, const QString &k, const R &r) {
      ini.WriteBool(s, k, bool(Get(access, r)));
    });
  }
  template <class A, class D>
  TIniKeyTable &Text(QStringView key, A access, D def, TTextConv conv = {}) {
    return Add(key, [access, def, conv](const Ini &ini, const QString &s, const QString &k, R &r) {
      const QString stored = ini.ReadString(s, k, QString(DefaultOf(def, r)));
      Set(access, r, conv.Decode ? conv.Decode(stored) : stored);
    }, [access, conv](Ini &ini, const QString &s, const QString &k, const R &r) {
      const QString value = Get(access, r);
      ini.WriteString(s, k, conv.Encode ? conv.Encode(value) : value);
    });
  }
  // A calendar day as an ISO date; an empty or unreadable value reads as today.
  template <class A>
  TIniKeyTable &Date(QStringView key, A access) {
    return Add(key, [access](const Ini &ini, const QString &s, const QString &k, R &r) {
      QDate day;
      Set(access, r, ReadStoredDate(ini.ReadString(s, k, QString()), day) ? day : QDate::currentDate());
    }, [access](Ini &ini, const QString &s, const QString &k, const R &r) {
      ini.WriteString(s, k, StoredDateText(Get(access, r)));
    });
  }
  // A date-time as days (see TDayForm). An empty value reads as Default; one that cannot be read
  // as Default too, or calls Unreadable (which may mark the record) when given. Empty, when given,
  // is called after an empty or missing value has read as Default.
  template <class A, class D>
  TIniKeyTable &Days(QStringView key, A access, TDayForm form, D def, std::function<void(R &)> unreadable = {},
                     std::function<void(R &)> empty = {}) {
    return Add(key, [access, form, def, unreadable, empty](const Ini &ini, const QString &s, const QString &k, R &r) {
      const QString text = ini.ReadString(s, k, QString());
      double value = 0;
      if (ReadStoredDays(form, text, value)) {
        Set(access, r, value);
      } else if (!text.isEmpty() && unreadable) {
        unreadable(r);
      } else {
        Set(access, r, double(DefaultOf(def, r)));
        if (text.isEmpty() && empty) empty(r);
      }
    }, [access, form](Ini &ini, const QString &s, const QString &k, const R &r) {
      ini.WriteString(s, k, StoredDaysText(form, Get(access, r)));
    });
  }
  // Numbered keys ItemKey<n> for n below the count in CountKey. Get gives the stored texts;
  // Set takes the texts read (empty ones included, in order).
  template <class Get, class Set>
  TIniKeyTable &List(QStringView countKey, QStringView itemKey, TListForm form, Get get, Set set) {
    const QString item = itemKey.toString();
    return Add(countKey, [item, form, set](const Ini &ini, const QString &s, const QString &k, R &r) {
      QStringList values;
      // A count beyond the keys the section holds names items that are not there: it is bound
      // by the file, not by what it claims.
      const int count = int(std::min<int64_t>(ini.ReadInteger(s, k, 0), ini.ReadSection(s).size()));
      for (int i = 0; i < count; ++i) values << ini.ReadString(s, NumberedKey(item, i, form.Width), QString());
      set(r, values);
    }, [item, form, get](Ini &ini, const QString &s, const QString &k, const R &r) {
      const QStringList values = get(r);
      if (form.CountFirst) ini.WriteInteger(s, k, int32_t(values.size()));
      for (int i = 0; i < values.size(); ++i) ini.WriteString(s, NumberedKey(item, i, form.Width), values[i]);
      if (!form.CountFirst) ini.WriteInteger(s, k, int32_t(values.size()));
    });
  }
  // A key read and written by functions of its own (Key empty: a whole section).
  TIniKeyTable &Custom(QStringView key, TRead read, TWrite write) {
    return Add(key, std::move(read), std::move(write));
  }

  // The entry added last is written only when Pred holds for the record.
  TIniKeyTable &WrittenIf(std::function<bool(const R &)> pred) {
    entries_.back().WriteIf = std::move(pred);
    return *this;
  }
  // The entry added last carries the marks Groups (a bit set of the caller's), so that a part
  // of the record can be read or written alone.
  TIniKeyTable &InGroups(unsigned groups) {
    entries_.back().Groups |= groups;
    return *this;
  }

  // Reads every entry into the record, or those of Sections only.
  void Read(const Ini &ini, R &r, const QStringList &sections = {}) const {
    for (const TEntry &e : entries_)
      if (sections.isEmpty() || sections.contains(e.Section, Qt::CaseInsensitive)) e.Read(ini, e.Section, e.Key, r);
  }
  // Writes every entry, or those with one of the marks Groups when not 0.
  void Write(Ini &ini, const R &r, unsigned groups = 0) const { WriteIn(ini, r, QString(), groups); }

  // A record kept in several sections of the same form ("Dir000", "Dir001", ...): the entries
  // are read from and written to Section. ReadIn reads the entries with one of the marks
  // Groups (all when 0), or, with Except, those without any of them.
  void ReadIn(const Ini &ini, R &r, const QString &section, unsigned groups = 0, bool except = false) const {
    for (const TEntry &e : entries_) {
      const bool marked = (e.Groups & groups) != 0;
      if (groups == 0 || marked != except) e.Read(ini, section.isEmpty() ? e.Section : section, e.Key, r);
    }
  }
  void WriteIn(Ini &ini, const R &r, const QString &section, unsigned groups = 0) const {
    for (const TEntry &e : entries_)
      if ((groups == 0 || (e.Groups & groups) != 0) && (!e.WriteIf || e.WriteIf(r)))
        e.Write(ini, section.isEmpty() ? e.Section : section, e.Key, r);
  }
  // Reads or writes only the entries whose keys are in Keys, in the table's order: the share of
  // a record a window keeps between uses in another file.
  void ReadKeys(const Ini &ini, R &r, const QStringList &keys) const {
    for (const TEntry &e : entries_)
      if (keys.contains(e.Key, Qt::CaseInsensitive)) e.Read(ini, e.Section, e.Key, r);
  }
  void WriteKeys(Ini &ini, const R &r, const QStringList &keys) const {
    for (const TEntry &e : entries_)
      if (keys.contains(e.Key, Qt::CaseInsensitive) && (!e.WriteIf || e.WriteIf(r))) e.Write(ini, e.Section, e.Key, r);
  }
  const std::vector<TEntry> &Entries() const { return entries_; }

  static QString NumberedKey(const QString &item, int i, int width) {
    return item + QString::number(i).rightJustified(width, u'0');
  }

 private:
  template <class A, class D>
  TIniKeyTable &AddInt(QStringView key, A access, D def, TIntRule rule, bool hex) {
    return Add(key, [access, def, rule](const Ini &ini, const QString &s, const QString &k, R &r) {
      using V = std::remove_cvref_t<decltype(Get(access, r))>;
      const int64_t d = int64_t(StoredInt(DefaultOf(def, r)));
      Set(access, r, FromInt<V>(rule.Apply(ini.ReadInteger(s, k, int32_t(d)), d)));
    }, [access, hex](Ini &ini, const QString &s, const QString &k, const R &r) {
      const int32_t v = int32_t(StoredInt(Get(access, r)));
      if (hex)
        ini.WriteString(s, k, u'$' + QStringLiteral("%1").arg(uint32_t(v), 4, 16, QChar(u'0')).toUpper());
      else
        ini.WriteInteger(s, k, v);
    });
  }

  TIniKeyTable &Add(QStringView key, TRead read, TWrite write) {
    entries_.push_back({section_, key.toString(), std::move(read), std::move(write), {}, 0});
    return *this;
  }

  template <class G, class S>
  static auto Get(const TGetSet<G, S> &a, const R &r) {
    return a.Getter(r);
  }
  template <class A>
  static decltype(auto) Get(const A &a, const R &r) {
    return std::invoke(a, r);
  }
  template <class G, class S, class V>
  static void Set(const TGetSet<G, S> &a, R &r, V &&v) {
    a.Setter(r, std::forward<V>(v));
  }
  template <class A, class V>
  static void Set(const A &a, R &r, V &&v) {
    using M = std::remove_reference_t<decltype(std::invoke(a, r))>;
    std::invoke(a, r) = M(std::forward<V>(v));
  }

  template <class D>
  static auto DefaultOf(const D &def, const R &r) {
    if constexpr (std::is_invocable_v<const D &, const R &>)
      return def(r);
    else
      return def;
  }
  template <class V>
  static int64_t StoredInt(V v) {
    if constexpr (std::is_enum_v<V>)
      return int64_t(std::underlying_type_t<V>(v));
    else
      return int64_t(v);
  }
  template <class V>
  static V FromInt(int64_t v) {
    if constexpr (std::is_enum_v<V>)
      return V(std::underlying_type_t<V>(v));
    else
      return V(v);
  }

  QString section_;
  std::vector<TEntry> entries_;
};

}  // namespace arcavel
