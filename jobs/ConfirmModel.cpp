/*
 * Answers a confirmation window's questions from the flat work list: check states, files of a
 * directory, totals and search hits. A directory's files are the entries that follow it up to the
 * next directory entry, so list order is the only link between them. States and totals are worked
 * out anew on each call, while the directory indexes are gathered once by the constructor. The
 * list must therefore not be sorted, shortened or extended while the model is in use.
 */
#include "jobs/ConfirmModel.h"

#include <algorithm>

namespace arcavel {

TConfirmModel::TConfirmModel(TFileTransferList &list, TConfMode mode, bool showEmpty)
    : list_(list), mode_(mode), showEmpty_(showEmpty) {
  for (int i = 0; i < list_.Count(); ++i)
    if (IsDir(i)) dirs_.push_back(i);
}

bool TConfirmModel::IsDir(int index) const { return IsDirType(list_.GetFileType(index), showEmpty_); }

bool TConfirmModel::Counts(int index) const {
  return mode_ == cmCleanUpDirs ? IsDir(index) : IsFileType(list_.GetFileType(index));
}

std::vector<int> TConfirmModel::FilesOf(int dir) const {
  std::vector<int> out;
  for (int i = dir + 1; i < list_.Count() && !IsDir(i); ++i) {
    // Error entries are listed so that they can be seen, but DirState and SetDirSelected pass over
    // them.
    const TFileType t = list_.GetFileType(i);
    if (IsFileType(t) || t == ftError) out.push_back(i);
  }
  const auto key = [this](int a, int b) {
    const TFileTransferInfo &x = list_.GetFileTransferInfo(a), &y = list_.GetFileTransferInfo(b);
    switch (column_) {
      case 1: return x.FTimeStamp < y.FTimeStamp;
      case 2: return x.FSize < y.FSize;
      default: return list_.Name(a).compare(list_.Name(b), Qt::CaseInsensitive) < 0;
    }
  };
  // Swapping the arguments, not negating the result, keeps the ordering strict; entries with equal
  // keys stay in list order in both directions.
  std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return reverse_ ? key(b, a) : key(a, b); });
  return out;
}

TDirCheck TConfirmModel::DirState(int dir) const {
  if (mode_ == cmCleanUpDirs) return list_.GetSelected(dir) ? dcAll : dcNone;
  int files = 0, selected = 0;
  for (int i = dir + 1; i < list_.Count() && !IsDir(i); ++i) {
    if (!IsFileType(list_.GetFileType(i))) continue;
    ++files;
    if (list_.GetSelected(i)) ++selected;
  }
  // Has to come before the test for 0, as without files both would match. Of 3 files, 3 selected
  // give dcAll, 0 dcNone and 1 dcSome.
  if (selected == files) return dcAll;  // also a directory without files
  return selected == 0 ? dcNone : dcSome;
}

void TConfirmModel::SetDirSelected(int dir, bool selected) {
  if (mode_ == cmCleanUpDirs) {
    list_.SetSelected(dir, selected);
    return;
  }
  for (int i = dir + 1; i < list_.Count() && !IsDir(i); ++i)
    if (IsFileType(list_.GetFileType(i))) list_.SetSelected(i, selected);
}

bool TConfirmModel::SetSelected(int index, bool selected) {
  const TFileType t = list_.GetFileType(index);
  // A bad index reads as ftNone, so it is turned away here too.
  if (t == ftError || t == ftNone || list_.GetSelected(index) == selected) return false;
  list_.SetSelected(index, selected);
  return true;
}

void TConfirmModel::SetOrder(int column, bool reverse) {
  // An unknown column goes to the nearest one: 7 sorts by size, -1 by name.
  column_ = std::clamp(column, 0, 2);
  reverse_ = reverse;
}

int TConfirmModel::SelectedCount() const {
  int n = 0;
  for (int i = 0; i < list_.Count(); ++i)
    if (Counts(i) && list_.GetSelected(i)) ++n;
  return n;
}

int64_t TConfirmModel::SelectedSize() const {
  const bool clean = mode_ == cmCleanupFiles || mode_ == cmCleanUpDirs;
  int64_t n = 0;
  for (int i = 0; i < list_.Count(); ++i) {
    if (!Counts(i) || !list_.GetSelected(i)) continue;
    const TFileTransferInfo &t = list_.GetFileTransferInfo(i);
    n += clean ? t.FSize : t.USize;
  }
  return n;
}

int TConfirmModel::FindFile(const QString &text, int from) const {
  const int n = list_.Count();
  if (text.isEmpty() || n == 0) return -1;
  for (int k = 1; k <= n; ++k) {
    // k starts at 1, so from itself is tested last: with 5 entries and from 3 the order is 4, 0,
    // 1, 2, 3. A negative from begins at 0.
    const int i = ((from < 0 ? -1 : from) + k) % n;
    if (IsFileType(list_.GetFileType(i)) && list_.Name(i).contains(text, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

}  // namespace arcavel
