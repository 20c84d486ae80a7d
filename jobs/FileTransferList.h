#pragma once
// The work list of restore and cleanup runs: one entry per root folder, archive, directory and
// file that a run may copy back or delete, each with a display name and an item that the
// scanners fill, the confirmation model selects and the engines process in list order.
//
// Read accessors never fail: a bad index gives the list's own "no item" (kind ftNone), whose
// changes reach no entry. Indexes are 0-based.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace arcavel {

enum TFileType : uint8_t {
  ftRoot, ftZipName, ftDir, ftFile, ftZipFile, ftDirUp, ftEmpty, ftTarget, ftLink, ftSubRoot, ftError, ftNone
};

// ftFile and ftLink.
bool IsFileType(TFileType t);
// ftDir, and ftEmpty when withEmpty.
bool IsDirType(TFileType t, bool withEmpty);

struct TFileTransferInfo {
  TFileType FType = ftNone;
  bool IsSelected = false;
  bool Compressed = false;
  bool ZipCompressed = false;
  bool Encrypted = false;
  bool FromZip = false;
  QString FName;    // file-name part of FDest
  QString FSource;
  QString FDest;
  QDateTime FTimeStamp;
  int DirIndex = 0;
  int FAttr = 0;
  int64_t USize = 0;
  int64_t FSize = 0;

  // ftZipFile becomes ftFile with FromZip set.
  TFileTransferInfo(TFileType type, const QString &source, const QString &dest, const QDateTime &timeStamp,
                    int attr, int index, int64_t uSize, int64_t fSize, bool comp, bool zip, bool enc, bool sel);
};

class TFileTransferList {
 public:
  TFileTransferList();

  int Count() const { return int(entries_.size()); }
  // The display name; empty for a bad index.
  QString Name(int index) const;
  void Clear();

  int AddItem(const QString &name, TFileType type, const QString &source, const QString &dest,
              const QDateTime &timeStamp, int attr, int index, int64_t uSize, int64_t fSize, bool comp, bool zip,
              bool enc, bool sel);
  // Not selected, no flags, sizes 0.
  int AddItem(const QString &name, TFileType type, const QString &source, const QString &dest,
              const QDateTime &timeStamp, int attr);
  // Without destination: FSize as given, not selected.
  int AddItem(const QString &name, TFileType type, const QString &source, const QDateTime &timeStamp,
              int64_t fSize, int attr);
  int AddAndSelectItem(const QString &name, TFileType type, const QString &source, const QString &dest,
                       const QDateTime &timeStamp, int attr, bool comp = false);
  int AddError(const QString &msg);

  // Nothing for a bad index or a time stamp not later than the entry's.
  void UpdateItem(int index, const QString &source, const QDateTime &timeStamp, int attr, int dirIndex,
                  int64_t uSize, int64_t fSize, bool comp, bool zip, bool enc);
  void SetError(int index, const QString &msg);
  void UpdateIndex(int index, int dirIndex);

  // First entry whose destination equals fileName (case ignored); -1 when none.
  int IndexOfDestFile(const QString &fileName) const;
  // The same on the source path among the first maxCount entries (all when negative; clamped to
  // the count); paths compare exactly.
  int IndexOfSourceFile(const QString &fileName, int maxCount) const;

  void SortByDate();   // oldest first
  void SortBySize();   // largest stored copy first
  void RemoveEntry(int index);

  TFileTransferInfo &GetFileTransferInfo(int index);
  const TFileTransferInfo &GetFileTransferInfo(int index) const;
  TFileType GetFileType(int index) const;
  void SetFileType(int index, TFileType type);
  bool GetSelected(int index) const;
  void SetSelected(int index, bool sel);

 private:
  struct TEntry {
    QString Name;
    std::unique_ptr<TFileTransferInfo> Item;
  };
  bool Valid(int index) const { return index >= 0 && index < Count() && entries_[size_t(index)].Item; }
  int Append(const QString &name, std::unique_ptr<TFileTransferInfo> item);

  std::vector<TEntry> entries_;
  TFileTransferInfo noItem_;
  mutable TFileTransferInfo scratch_;  // handed out for bad indexes, reset each time
};

}  // namespace arcavel
