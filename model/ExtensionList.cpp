/*
 * Holds the rules behind a source folder's selection: attribute bits, size limits, file-type keys,
 * marked sub-folders and the entry that combines them. Type keys sit in a vector in the order they
 * were added, and sub-folders in a sorted map whose value tells a mask's mark from a hand-made
 * one. Nothing here touches the disk.
 */
#include "model/ExtensionList.h"

namespace arcavel {

// Archive required (1) and hidden excluded (2) give 1 + (2 << 4) = 33, which FromBits splits back
// into the same modes.
int32_t TAttributes::ToBits() const {
  return int32_t(Archive) | (int32_t(ReadOnly) << 2) | (int32_t(Hidden) << 4) | (int32_t(System) << 6);
}

TAttributes TAttributes::FromBits(int32_t bits) {
  // Two bits can also hold 3, which is no mode; it is read as amIgnore.
  auto mode = [](int32_t v) { return v <= 2 ? TAttrMode(v) : amIgnore; };
  TAttributes a;
  a.Archive = mode(bits & 3);
  a.ReadOnly = mode((bits >> 2) & 3);
  a.Hidden = mode((bits >> 4) & 3);
  a.System = mode((bits >> 6) & 3);
  return a;
}

bool TSizeLimits::Passes(int64_t size) const {
  switch (Mode) {
    case szSmaller: return size < MaxSize;
    case szLarger: return size > MinSize;
    case szBetween: return size >= MinSize && size <= MaxSize;
    default: return true;
  }
}

QString FileTypeKey(const QString &fileName) {
  const qsizetype slash = fileName.lastIndexOf(u'/');
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // Covers a name without a dot, a dot that belongs to a folder ("/a.b/c") and a dot at the end
  // ("name."). A leading dot counts: ".profile" has the key "PROFILE".
  if (dot <= slash || dot + 1 >= fileName.size()) return kNoExtensionKey;
  // Every file of a walk asks for its key: plain ASCII is raised here, the rest by Unicode's rules.
  QString key = fileName.mid(dot + 1);
  for (QChar &c : key) {
    const char16_t u = c.unicode();
    // The whole key is handed over, because upper case may change its length: "ß" becomes "SS".
    if (u >= 0x80) return std::move(key).toUpper();
    if (u >= u'a' && u <= u'z') c = QChar(char16_t(u - (u'a' - u'A')));
  }
  return key;
}

int TTypeList::IndexOf(const QString &key) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Key.compare(key, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

// Does not look for the key first: a key added twice gets two entries, and IndexOf finds only the
// earlier one.
int TTypeList::Add(const QString &key) {
  Entry e;
  e.Key = key;
  e.Data.Index = int32_t(entries_.size());
  entries_.push_back(std::move(e));
  return int(entries_.size()) - 1;
}

QStringList TTypeList::Keys() const {
  QStringList keys;
  for (const Entry &e : entries_) keys << e.Key;
  return keys;
}

void TTypeList::ResetCounts() {
  for (Entry &e : entries_) e.Data.Reset();
}

void TSubDirList::Add(const QString &path, bool fromMask) {
  // An entry chosen by hand stays so when a mask also matches it.
  auto it = entries_.find(path);
  if (it == entries_.end()) entries_.emplace(path, fromMask);
}

bool TSubDirList::FromMask(const QString &path) const {
  auto it = entries_.find(path);
  return it != entries_.end() && it->second;
}

QStringList TSubDirList::Paths() const {
  QStringList out;
  for (const auto &[path, mask] : entries_) out << path;
  return out;
}

QStringList TSubDirList::HandChosen() const {
  QStringList out;
  for (const auto &[path, mask] : entries_)
    if (!mask) out << path;
  return out;
}

TExtensionList::TExtensionList(const TTimePeriod &newPeriod, TSubDirMode subDirMode)
    : SubDirMode(subDirMode), EFilter(false, true), FFilter(subDirMode == sdmNormal, true) {
  // The file-name filter treats its masks as file masks only for whole folders; lists of
  // chosen files match plain names.
  TmPeriod.Mode = tmAll;
  // Mode and Days are not taken from newPeriod: a new folder starts without a time limit, but the
  // dates and day time are ready if the mode is changed.
  TmPeriod.Days = 1;
  TmPeriod.TmRef = newPeriod.TmRef;
  TmPeriod.DayTime = newPeriod.DayTime;
  TmPeriod.Dat1 = newPeriod.Dat1;
  TmPeriod.Dat2 = newPeriod.Dat2;
}

void TExtensionList::Clear() {
  InclMode = buExclude;
  Include.Clear();
  Exclude.Clear();
  ICount = ECount = TCount = 0;
  IBytes = EBytes = 0;
}

void TExtensionList::Reset() {
  Include.ResetCounts();
  Exclude.ResetCounts();
  ICount = ECount = TCount = 0;
  IBytes = EBytes = 0;
}

// The other entry must be a different object, since Clear runs first and would empty the lists to
// be copied.
void TExtensionList::CopyFilter(const TExtensionList &other) {
  Clear();
  InclMode = other.InclMode;
  // Only the list that InclMode puts in force is copied; the opposite one stays empty. Adding key
  // by key numbers the entries anew with zero counts.
  const TTypeList &from = other.InclMode == buExclude ? other.Exclude : other.Include;
  TTypeList &to = other.InclMode == buExclude ? Exclude : Include;
  for (const auto &e : from) to.Add(e.Key);
  FFilter.SetMode(fmOff);
}

}  // namespace arcavel
