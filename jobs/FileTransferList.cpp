/*
 * Keeps the entries of a run as pairs of display name and separately allocated item, reached by
 * index. Whatever way an entry is added, it goes through Append, which returns its index. Access
 * to an item at a caller's index is checked by Valid first, so a bad index changes no entry and
 * reads as the empty item. Sorting and removing move entries, after which an index kept from
 * before may name another one.
 */
#include "jobs/FileTransferList.h"

#include <algorithm>

namespace arcavel {

bool IsFileType(TFileType t) { return t == ftFile || t == ftLink; }
bool IsDirType(TFileType t, bool withEmpty) { return t == ftDir || (withEmpty && t == ftEmpty); }

// FName is what follows the last slash: "a/b.txt" gives "b.txt". Without a slash lastIndexOf
// returns -1, so mid starts at 0 and takes the whole path. As ftZipFile is stored as ftFile here,
// IsFileType holds for such entries without a case of its own.
TFileTransferInfo::TFileTransferInfo(TFileType type, const QString &source, const QString &dest,
                                     const QDateTime &timeStamp, int attr, int index, int64_t uSize, int64_t fSize,
                                     bool comp, bool zip, bool enc, bool sel)
    : FType(type == ftZipFile ? ftFile : type),
      IsSelected(sel),
      Compressed(comp),
      ZipCompressed(zip),
      Encrypted(enc),
      FromZip(type == ftZipFile),
      FName(dest.isEmpty() ? QString() : dest.mid(dest.lastIndexOf(u'/') + 1)),
      FSource(source),
      FDest(dest),
      FTimeStamp(timeStamp),
      DirIndex(index),
      FAttr(attr),
      USize(uSize),
      FSize(fSize) {}

namespace {
TFileTransferInfo NoItem() {
  return TFileTransferInfo(ftNone, QString(), QString(), QDateTime::currentDateTime(), 0, 0, 0, 0, false, false,
                           false, false);
}
}  // namespace

// scratch_ is copied from noItem_, which is built first only because the class declares it first;
// keep that order.
TFileTransferList::TFileTransferList() : noItem_(NoItem()), scratch_(noItem_) {}

QString TFileTransferList::Name(int index) const {
  return index >= 0 && index < Count() ? entries_[size_t(index)].Name : QString();
}

void TFileTransferList::Clear() { entries_.clear(); }

int TFileTransferList::Append(const QString &name, std::unique_ptr<TFileTransferInfo> item) {
  // The list becomes the sole owner of the item.
  entries_.push_back({name, std::move(item)});
  return Count() - 1;
}

int TFileTransferList::AddItem(const QString &name, TFileType type, const QString &source, const QString &dest,
                               const QDateTime &timeStamp, int attr, int index, int64_t uSize, int64_t fSize,
                               bool comp, bool zip, bool enc, bool sel) {
  return Append(name, std::make_unique<TFileTransferInfo>(type, source, dest, timeStamp, attr, index, uSize, fSize,
                                                          comp, zip, enc, sel));
}

int TFileTransferList::AddItem(const QString &name, TFileType type, const QString &source, const QString &dest,
                               const QDateTime &timeStamp, int attr) {
  return AddItem(name, type, source, dest, timeStamp, attr, 0, 0, 0, false, false, false, false);
}

int TFileTransferList::AddItem(const QString &name, TFileType type, const QString &source,
                               const QDateTime &timeStamp, int64_t fSize, int attr) {
  // Without a destination FName is empty as well, and IndexOfDestFile finds the entry only when
  // asked for an empty name.
  return AddItem(name, type, source, QString(), timeStamp, attr, 0, 0, fSize, false, false, false, false);
}

int TFileTransferList::AddAndSelectItem(const QString &name, TFileType type, const QString &source,
                                        const QString &dest, const QDateTime &timeStamp, int attr, bool comp) {
  return AddItem(name, type, source, dest, timeStamp, attr, 0, 0, 0, comp, false, false, true);
}

int TFileTransferList::AddError(const QString &msg) {
  return AddItem(msg, ftError, QString(), QString(), QDateTime(), 0);
}

void TFileTransferList::UpdateItem(int index, const QString &source, const QDateTime &timeStamp, int attr,
                                   int dirIndex, int64_t uSize, int64_t fSize, bool comp, bool zip, bool enc) {
  if (!Valid(index)) return;
  TFileTransferInfo &i = *entries_[size_t(index)].Item;
  // An equal time stamp is refused too, so of several copies with the same time the first one
  // recorded stays. The display name, kind, destination, selection and FromZip are left alone even
  // when the rest is replaced.
  if (!(timeStamp > i.FTimeStamp)) return;
  i.FSource = source;
  i.FTimeStamp = timeStamp;
  i.FAttr = attr;
  i.DirIndex = dirIndex;
  i.USize = uSize;
  i.FSize = fSize;
  i.Compressed = comp;
  i.ZipCompressed = zip;
  i.Encrypted = enc;
}

// The message replaces the display name. The other fields, IsSelected among them, keep their
// values, but TConfirmModel leaves error entries out of its totals because of their kind.
void TFileTransferList::SetError(int index, const QString &msg) {
  if (!Valid(index)) return;
  entries_[size_t(index)].Item->FType = ftError;
  entries_[size_t(index)].Name = msg;
}

void TFileTransferList::UpdateIndex(int index, int dirIndex) {
  if (Valid(index)) entries_[size_t(index)].Item->DirIndex = dirIndex;
}

int TFileTransferList::IndexOfDestFile(const QString &fileName) const {
  for (int i = 0; i < Count(); ++i)
    if (entries_[size_t(i)].Item && entries_[size_t(i)].Item->FDest.compare(fileName, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

int TFileTransferList::IndexOfSourceFile(const QString &fileName, int maxCount) const {
  // With 5 entries, a maxCount of 2 searches indexes 0 and 1, 9 searches all five, and 0 searches
  // none.
  const int n = maxCount < 0 ? Count() : std::min(maxCount, Count());
  for (int i = 0; i < n; ++i)
    if (entries_[size_t(i)].Item && entries_[size_t(i)].Item->FSource == fileName) return i;
  return -1;
}

// Kinds play no part in the order, so directories lose their place ahead of their files.
// TConfirmModel finds the files of a directory by that place.
void TFileTransferList::SortByDate() {
  std::stable_sort(entries_.begin(), entries_.end(), [](const TEntry &a, const TEntry &b) {
    return a.Item && b.Item && a.Item->FTimeStamp < b.Item->FTimeStamp;
  });
}

// Entries of equal size keep their order, so after SortByDate this leaves equally large ones
// oldest first.
void TFileTransferList::SortBySize() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TEntry &a, const TEntry &b) { return a.Item && b.Item && a.Item->FSize > b.Item->FSize; });
}

// The entries behind index move down by one; a loop that removes as it goes should run from the
// end or stay at the same index.
void TFileTransferList::RemoveEntry(int index) {
  if (index >= 0 && index < Count()) entries_.erase(entries_.begin() + index);
}

// A reference to a real item survives later additions, since growing the vector moves only the
// pointers; it ends when the entry is removed or the list cleared. References got for bad indexes
// all name the one scratch_ item, which the next such call resets.
TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int index) {
  if (Valid(index)) return *entries_[size_t(index)].Item;
  // Each caller gets a fresh copy of the empty item: what it writes there reaches nothing.
  scratch_ = noItem_;
  return scratch_;
}

// Callers cannot write through this result, so noItem_ itself can be handed out without a scratch
// copy.
const TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int index) const {
  return Valid(index) ? *entries_[size_t(index)].Item : noItem_;
}

TFileType TFileTransferList::GetFileType(int index) const { return Valid(index) ? entries_[size_t(index)].Item->FType : ftNone; }

// The kind is stored as given: the constructor's change of ftZipFile to ftFile does not happen
// here.
void TFileTransferList::SetFileType(int index, TFileType type) {
  if (Valid(index)) entries_[size_t(index)].Item->FType = type;
}

bool TFileTransferList::GetSelected(int index) const {
  return Valid(index) && entries_[size_t(index)].Item->IsSelected;
}

void TFileTransferList::SetSelected(int index, bool sel) {
  if (Valid(index)) entries_[size_t(index)].Item->IsSelected = sel;
}

}  // namespace arcavel
