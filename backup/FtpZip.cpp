#include "backup/FtpZip.h"

#include "backup/FtpDest.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/SegmentFiles.h"
#include "copyengine/ZipStream.h"
#include "platform/StagingFolder.h"
#include "platform/Translate.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <vector>

namespace arcavel {

namespace {

constexpr int32_t kOldTemporaryNotDeleted = 0x126;  // error class, "Error deleting file"
constexpr int32_t kInvalidZip = 0x128;              // error class, "Invalid zip format"

// The number of segments before the archive file, or -1 when its end record cannot be read.
int SegmentsOf(const QString &zipName) {
  try {
    TZipStream stream(zipName, fmOpenRead | fmShareDenyNone);
    if (GetZipEntryCount(stream) < 0) return -1;
  } catch (const Exception &) {
    return -1;
  }
  try {
    return GetZipSegmentCount(zipName);
  } catch (const Exception &) {
    return -1;
  }
}

struct TPart {
  QString Local, Temporary, Final;
};

// The name the archive goes up under: "<name>.tmp.zip"; where that (or a segment's name) would
// be longer than a name can be, a short one made from the final name, so that the temporary
// name never makes an archive fail whose final name fits, and a later run still finds what a
// killed one left.
QString TemporaryUploadName(const QString &destName) {
  const QString plain = AddNameSuffix(destName, QStringLiteral(".tmp"));
  if (plain.toUtf8().size() <= 255) return plain;
  const QByteArray hash = QCryptographicHash::hash(destName.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return QStringLiteral(".~") + QString::fromLatin1(hash) + QStringLiteral(".tmp.zip");
}

}  // namespace

QString NewStagedArchiveName(uint32_t *error) {
  TStagingFile file;
  const uint32_t rc = file.Create(QStringLiteral("ArcavelTemp"), QStringLiteral(".zip"));
  if (error) *error = rc;
  if (rc != 0) return {};
  const QString path = file.Path();
  file.Release();
  return path;
}

QString ZipSizeText(int segments, int64_t size, bool decimalSizes) {
  QString text = QStringLiteral(" (") + SizeToStr(size, decimalSizes);
  if (segments > 1) text += QStringLiteral(" - ") + QString::number(segments) + u' ' + _("segments");
  return text + u')';
}

TFtpZipResult CopyZipToFtp(TFtpDestination &ftp, const QString &zipName, const QString &destDir,
                           const QString &destName, const TFtpZipOptions &options) {
  TFtpZipResult r;
  TTaskLog &log = ftp.Log();
  const int n = SegmentsOf(zipName);
  if (n < 0) {
    // Nothing that cannot be read back goes up as if it were the archive.
    r.Code = kInvalidZip;
    log.WriteErrorToLog(llShort, QStringLiteral("B"), CopyErrorText(r.Code, zipName), _("The end record of the archive is missing"));
    return r;
  }
  r.Segments = n + 1;
  r.Size = GetZipArchiveSize(zipName);
  if (!ftp.EnterFolder(destDir)) {
    r.Code = ftp.Broken() ? kFtpClosed : 0x117;  // connection closed, or "Could not create directory"
    return r;
  }
  const QString temporary = TemporaryUploadName(destName);
  std::vector<TPart> parts;
  for (int i = 0; i < n; ++i)
    parts.push_back({SegmentFileName(zipName, i), SegmentFileName(temporary, i), SegmentFileName(destName, i)});
  parts.push_back({zipName, temporary, destName});

  TExtFtp &client = ftp.Client();
  std::vector<QString> uploaded;
  for (const TPart &p : parts) {
    if (ftp.StopRequested()) {
      r.Code = ceUserBreak;
      break;
    }
    if (TProgressModel *pm = ftp.Progress()) pm->SetPrompt(p.Final);
    // What a killed run left under the temporary name goes first.
    if (ftp.Entry(p.Temporary) && !client.DeleteFile(p.Temporary, true)) {
      r.Code = kOldTemporaryNotDeleted;
      log.WriteErrorToLog(llShort, QStringLiteral("B"), CopyErrorText(r.Code, p.Temporary), client.TakeLastError());
      break;
    }
    QString error;
    const TCopyEnd end = ftp.Put(p.Local, p.Temporary, options.Verify, options.TimeoutSec, options.BufSize, error);
    if (end.Result != TCopyResult::Copied) {
      r.Code = end.Code != 0 ? end.Code : ceWrite;
      r.Full = end.Result == TCopyResult::DestinationFull;
      log.WriteErrorToLog(llShort, QStringLiteral("B"), CopyErrorText(r.Code, p.Temporary), error);
      break;
    }
    uploaded.push_back(p.Temporary);
  }
  if (r.Code != 0) {
    // The parts already up are of no use alone; the previous archive stays as it was.
    if (!ftp.Broken() && client.Connected())
      for (const QString &name : uploaded) client.DeleteFile(name, true);
    return r;
  }
  // All parts are on the server: now they take their names, over the previous archive's.
  for (const TPart &p : parts) {
    bool renamed = client.RenameFile(p.Temporary, p.Final, true);
    if (!renamed && ftp.Entry(p.Final) && client.Connected() && client.DeleteFile(p.Final, true))
      renamed = client.RenameFile(p.Temporary, p.Final, true);
    if (!renamed) {
      r.Code = ceRename;
      log.WriteErrorToLog(llShort, QStringLiteral("B"),
                          SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), p.Temporary, p.Final}),
                          client.TakeLastError());
      return r;
    }
    log.WriteToLog(llVerbose, QStringLiteral("      ") +
                          SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), p.Temporary, p.Final}));
  }
  // Segments of a previous, longer archive belong to no archive any more.
  for (int i = n; i < 100; ++i) {
    const QString stale = SegmentFileName(destName, i);
    if (ftp.Entry(stale)) client.DeleteFile(stale, true);
  }
  return r;
}

}  // namespace arcavel
