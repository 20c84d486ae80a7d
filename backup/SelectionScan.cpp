/*
 * Lists what a source entry would select, without copying anything. Walk goes through the folders
 * depth first and appends a head line for each, marked * when taken and # when not, followed by
 * its matching files; AddFile keeps the totals. The result is false only when the scan was
 * cancelled, and the lines gathered until then stay in the output.
 */
#include "backup/SelectionScan.h"

#include "base/PathUtils.h"
#include "model/DateTimeText.h"
#include "model/TaskSummaries.h"
#include "platform/DirectorySearch.h"
#include "platform/PathQueries.h"


namespace arcavel {

namespace {

class TPreviewWalker {
 public:
  TPreviewWalker(const TExtensionList &e, const TSelectionContext &c, const TSelectionScanOptions &o,
                 TSelectionPreview &out)
      : e_(e), c_(c), o_(o), out_(out), times_(true) {}

  bool Walk(const QString &rel, bool included) {
    if (o_.Cancel && o_.Cancel->load(std::memory_order_relaxed)) return false;
    const QString path = AddPathDelimiter(rel.isEmpty() ? e_.SPath : AddPath(e_.SPath, rel));
    const QString shown = o_.FullPaths ? path : (rel.isEmpty() ? QStringLiteral("./") : QStringLiteral("./") + rel + u'/');
    bool take;
    if (e_.IncludeDirs) {
      // With IncludeDirs the list names folders to take, and taking passes down: if /a/b/ is
      // listed, /a/b/c/ is taken too. Otherwise the list names the folders to leave out.
      take = included || e_.SubDirList.Contains(path);
      included = take;
    } else {
      take = !e_.SubDirList.Contains(path);
    }
    if (e_.SubDirMode == sdmFiles) take = true;
    std::vector<QString> folders;
    TSearchRec rec;
    rec.WithoutArchiveBit = e_.Attributes.Archive == amIgnore;
    // Kept as an index because AddFile appends to Lines, after which a reference to the head line
    // might no longer hold.
    const size_t head = out_.Lines.size();
    out_.Lines.push_back({(take ? u'*' : u'#') + shown, 0});
    int count = 0;
    if (FindFirst(path + u'*', faDirectory | faHidden | faSysFile | faReadOnly | faArchive, rec) == 0) {
      do {
        if (rec.Attr & faDirectory) {
          // Subfolders are only collected here and walked after FindClose, so that one search is
          // open at a time and a folder's files directly follow its head line. Entries with a
          // reparse tag, such as junctions, are not entered.
          if (IsNormalDirName(rec.Name) && rec.FindData.ReparseTag == 0) folders.push_back(rec.Name);
          continue;
        }
        // One comparison serves both views: with Excluded false it skips unselected files, with
        // Excluded true the selected ones. Files of a folder that is not taken appear in neither.
        if (!take || Selected(rec.FindData) == o_.Excluded) continue;
        AddFile(rec.FindData);
        ++count;
      } while (FindNext(rec) == 0);
    }
    FindClose(rec);
    out_.Lines[head].FileCount = count;
    if (e_.SubDirMode != sdmNormal) return true;
    // A folder left out takes everything below it along, unless tagged folders may lie below.
    if (!take && !e_.IncludeDirs) return true;
    for (const QString &name : folders)
      if (!Walk(rel.isEmpty() ? name : AddPath(rel, name), included)) return false;
    return true;
  }

 private:
  bool Selected(const TFindData &d) {
    QString ext;
    return FileMatchesFilter(d.FileName, FileInfoOfFindData(d, times_), e_, c_) && FileTypeSelected(d.FileName, e_, ext);
  }

  void AddFile(const TFindData &d) {
    const TFileInfo info = FileInfoOfFindData(d, true);
    // The creation time is shown only when the period filter refers to it and it is known, that
    // is, not 0.
    const double when = e_.TmPeriod.TmRef == trCreate && info.CreationTime != 0 ? info.CreationTime : info.DateTime;
    out_.Lines.push_back({u' ' + d.FileName + u'|' + IsoDateTimeText(when) + u'|' + FormatSize(d.Size, false), 0});
    ++out_.Files;
    out_.Bytes += d.Size;
  }

  const TExtensionList &e_;
  const TSelectionContext &c_;
  const TSelectionScanOptions &o_;
  TSelectionPreview &out_;
  bool times_;
};

}  // namespace

bool ScanSelection(const TExtensionList &entry, const TSelectionContext &context, const TSelectionScanOptions &options,
                   TSelectionPreview &out) {
  // A missing folder is not a cancellation: the output stays as it was and a caller can go on.
  if (entry.SPath.isEmpty() || !PathIsFolder(entry.SPath)) return true;
  TPreviewWalker walker(entry, context, options, out);
  return walker.Walk(QString(), false);
}

}  // namespace arcavel
