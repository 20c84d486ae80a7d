/*
 * Classifies objects by file name extension and turns numeric device codes into display texts. One
 * table indexed by format serves both directions: FormatExtension reads it by index, and
 * FormatOfName searches it after handling a few alternative spellings. ContentOfName works from
 * its own extension lists, so a name can have a content type without having a known format.
 */
#include "portavel/DeviceTypes.h"

#include "platform/Translate.h"

#include <array>

namespace arcavel {

namespace {

// Indexed by TObjectFormat, so the order must follow the enum entry for entry. An empty text marks
// a format without an extension and is skipped by the search in FormatOfName.
constexpr std::array<const char *, kObjectFormatCount> kExtensions = {
    "",     "txt",  "",     "txt",      "html", "dpof", "aiff", "wav", "mp3",  "avi",  "mpeg", "asf",
    "jpg",  "tiffep", "flashpix", "bmp", "ciff", "gif", "jfif", "pcd", "pict", "png",  "tiff", "tiffit",
    "jp2",  "jpx",  "wim",  "wma",      "wmv",  "wpl",  "m3u",  "mpl", "asx",  "pls",  "",     "",
    "vcs",  "ics",  "",     "vcf",      "vcf",  "ico",  "xml",  "aac", "aax",  "flac", "ogg",  "mp4",
    "m4a",  "mp2",  "doc",  "chm",      "xls",  "pps",  "",     "x509", "wfc", "3gp",  "gpa",  ""};

bool ExtIn(const QString &ext, std::initializer_list<const char *> list) {
  for (const char *e : list)
    if (ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// A leading dot does not start an extension: ".nomedia" gives the empty text, as does "name.",
// while "a.tar.gz" gives "gz".
QString ExtOf(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot <= 0 ? QString() : name.mid(dot + 1);
}

}  // namespace

// ctUnspecified counts as a file but ctUnknown does not; folders, albums, appointments and tasks
// fall to the default.
bool IsFileContent(TContentType type) {
  switch (type) {
    case ctImage: case ctDocument: case ctContact: case ctAudio: case ctVideo: case ctTelevision:
    case ctPlayList: case ctMemo: case ctEmail: case ctProgram: case ctGenericFile: case ctCalendar:
    case ctGenericMessage: case ctTypeCertificate: case ctMediaCast: case ctUnspecified:
      return true;
    default:
      return false;
  }
}

QString FormatExtension(TObjectFormat format) {
  return int(format) < kObjectFormatCount ? QString::fromLatin1(kExtensions[format]) : QString();
}

TObjectFormat FormatOfName(const QString &name) {
  const QString ext = ExtOf(name);
  if (ext.isEmpty()) return ofUnknown;
  // These spellings differ from the table's own ("jpg" covers "jpeg", "tiff" covers "tif"), so
  // they are settled before the search.
  if (ExtIn(ext, {"jpg", "jpeg"})) return ofExif;
  if (ExtIn(ext, {"tif"})) return ofTiff;
  if (ExtIn(ext, {"htm"})) return ofHtml;
  if (ExtIn(ext, {"mpg"})) return ofMpeg;
  // Starts at 1 to pass over ofUnknown. The lowest index wins where formats share an extension:
  // "vcf" gives ofVCard2, not ofVCard3.
  for (int i = 1; i < kObjectFormatCount; ++i)
    if (kExtensions[i][0] && ext.compare(QLatin1String(kExtensions[i]), Qt::CaseInsensitive) == 0)
      return TObjectFormat(i);
  return ofUnknown;
}

// "photo.heic" gives ctImage here although FormatOfName returns ofUnknown for it. A name without
// an extension matches no list and ends as ctGenericFile.
TContentType ContentOfName(const QString &name) {
  const QString ext = ExtOf(name);
  if (ExtIn(ext, {"jpg", "jpeg", "jfif", "png", "gif", "bmp", "tif", "tiff", "heic", "heif", "webp", "dng",
                  "cr2", "cr3", "nef", "arw", "orf", "rw2", "raf", "jp2", "jpx", "pcd", "pict", "ciff"}))
    return ctImage;
  if (ExtIn(ext, {"mp4", "mov", "avi", "mkv", "3gp", "mpg", "mpeg", "wmv", "asf", "webm", "m4v", "mts"}))
    return ctVideo;
  if (ExtIn(ext, {"mp3", "wav", "wma", "flac", "ogg", "m4a", "aac", "aiff", "opus", "amr", "mp2", "aax"}))
    return ctAudio;
  if (ExtIn(ext, {"m3u", "pls", "wpl", "asx", "mpl"})) return ctPlayList;
  if (ExtIn(ext, {"vcf"})) return ctContact;
  if (ExtIn(ext, {"ics", "vcs"})) return ctCalendar;
  if (ExtIn(ext, {"eml", "msg"})) return ctEmail;
  if (ExtIn(ext, {"apk", "exe"})) return ctProgram;
  if (ExtIn(ext, {"txt", "pdf", "doc", "docx", "odt", "xls", "xlsx", "ods", "pps", "ppt", "pptx", "odp", "html",
                  "htm", "xml", "rtf", "epub", "chm"}))
    return ctDocument;
  if (ExtIn(ext, {"crt", "cer", "pem", "x509"})) return ctTypeCertificate;
  return ctGenericFile;
}

QString PowerSourceText(uint32_t code) {
  switch (code) {
    case 0: return _("Battery");
    case 1: return _("External");
    default: return _("Unknown");
  }
}

QString DeviceTypeText(uint32_t code) {
  static const std::array<const char *, 7> texts = {N_("Generic"), N_("Camera"),
                                                     N_("Media Player"), N_("Phone"),
                                                     N_("Video"), N_("Personal Information Manager"),
                                                     N_("Audio Recorder")};
  // The bound check comes before the indexing; 3 gives "Phone", 7 and above the empty text.
  return code < texts.size() ? _(texts[code]) : QString();
}

}  // namespace arcavel
