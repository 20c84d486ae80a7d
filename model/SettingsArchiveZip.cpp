#include "model/SettingsArchiveZip.h"

#include "copyengine/CopyErrors.h"
#include "copyengine/ZipRead.h"
#include "copyengine/ZipWrite.h"
#include "platform/Exception.h"

namespace arcavel {
namespace {

// The reader's buffer: task and preferences files are small.
constexpr int kSettingsZipBufferSize = 512 * 1024;

// What failed beneath the archive's own message (the system's text, else the code's).
QString ZipErrorDetail(const EZipError &e) {
  return e.SysErrorMsg().isEmpty() ? CopyErrorText(e.ZipError()) : e.SysErrorMsg();
}

[[noreturn]] void ThrowArchiveError(const EZipError &e) {
  throw ESettingsArchiveError(e.Message() + QStringLiteral(": ") + ZipErrorDetail(e));
}

// Stream failures the ZIP classes let through are failures of the archive as well.
[[noreturn]] void ThrowArchiveError(const QString &zipName, const Exception &e) {
  throw ESettingsArchiveError(QStringLiteral("\"") + zipName + QStringLiteral("\": ") + e.Message());
}

}  // namespace

TSettingsZipWriter::TSettingsZipWriter(const QString &zipName) : zipName_(zipName) {}

TSettingsZipWriter::~TSettingsZipWriter() = default;

TZipWrite &TSettingsZipWriter::Zip() {
  if (!zip_) zip_ = std::make_unique<TZipWrite>(zipName_, QString());
  return *zip_;
}

void TSettingsZipWriter::AddFile(const QString &fileName, const QString &entryName) {
  try {
    TZipWrite &zip = Zip();
    try {
      zip.AddFile(fileName, entryName, true);
    } catch (const EZipError &e) {
      // The writer has rolled the archive back to before this file; only a broken archive
      // (write error, full disk) ends the export.
      if (zip.ErrorFlag()) throw;
      QString text = CopyErrorText(e.ZipError(), fileName);
      if (!e.SysErrorMsg().isEmpty()) text += QStringLiteral(" - ") + e.SysErrorMsg();
      throw ESettingsArchiveError(text, true);
    }
  } catch (const EZipError &e) {
    ThrowArchiveError(e);
  } catch (const Exception &e) {
    ThrowArchiveError(zipName_, e);
  }
}

void TSettingsZipWriter::Finish() {
  try {
    Zip().WriteDirectory();
  } catch (const EZipError &e) {
    ThrowArchiveError(e);
  } catch (const Exception &e) {
    ThrowArchiveError(zipName_, e);
  }
}

TSettingsZipReader::TSettingsZipReader(const QString &zipName) : zipName_(zipName) {}

TSettingsZipReader::~TSettingsZipReader() = default;

TZipRead &TSettingsZipReader::Zip() {
  if (!zip_) {
    auto zip = std::make_unique<TZipRead>(zipName_, QString(), 0, kSettingsZipBufferSize);
    zip->ReadDirectory();
    zip_ = std::move(zip);
  }
  return *zip_;
}

QStringList TSettingsZipReader::EntryNames() {
  try {
    QStringList names;
    for (const TPkHeader &h : Zip().Directory()) names.append(h.Folder ? h.Name + u'/' : h.Name);
    return names;
  } catch (const EZipError &e) {
    ThrowArchiveError(e);
  } catch (const Exception &e) {
    ThrowArchiveError(zipName_, e);
  }
}

void TSettingsZipReader::Extract(int index, const QString &destFile) {
  try {
    TZipRead &zip = Zip();
    if (index < 0 || index >= int(zip.Directory().size()))
      throw EZipError(QStringLiteral("Error reading from \"") + zipName_ + u'"', ceRead);
    TPkHeader header = zip.Directory()[size_t(index)];
    header.ErrCode = 0;
    zip.ExtractToFile(header, destFile, false);
  } catch (const EZipError &e) {
    ThrowArchiveError(e);
  } catch (const Exception &e) {
    ThrowArchiveError(zipName_, e);
  }
}

}  // namespace arcavel
