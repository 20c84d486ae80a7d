/*
 * Builds the message text for a packed copy error code or for a system error. CopyErrorText splits
 * the code into class, index and action, looks up the words for each in the tables here and adds
 * the file names; CopyFileErrorText first picks which of two names to show. System errors take a
 * separate path through FormatSystemError. The functions here keep no state between calls.
 */
#include "copyengine/CopyErrors.h"

#include "base/SafeFormat.h"
#include "platform/ErrorCodes.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

QString ClassWord(int32_t cls) {
  switch (cls) {
    case 1: return _("Error - ");
    case 2: return _("Warning - ");
    case 3: return _("Error(2) - ");
    default: return QString();
  }
}

QString ActionWord(int32_t action) {
  switch (action) {
    case 1: return _("Copy");
    case 2: return _("gzip");
    case 3: return _("gunzip");
    case 4: return _("Zip");
    case 5: return _("Encrypt");
    case 6: return _("Decrypt");
    case 7: return _("Unzip");
    default: return QString();
  }
}

// N_ only marks the text for translation; CopyErrorText translates it with _() at the time of use.
// Null, as for 39, sends the caller to its unknown-code text.
const char *IndexText(int32_t index) {
  switch (index) {
    case 1: return N_("Could not create file");
    case 2: return N_("Could not open file");
    case 3: return N_("Could not close file");
    case 4: return N_("Could not read from file");
    case 5: return N_("Could not write to file");
    case 6: return N_("Attributes could not be set");
    case 7: return N_("Low disk space");
    case 8: return N_("Illegal file header");
    case 9: return N_("Corrupt file");
    case 10: return N_("Encryption failed");
    case 11: return N_("Decryption failed");
    case 12: return N_("Verification failed");
    case 13: return N_("Path too long");
    case 14: return N_("File not found");
    case 15: return N_("Timestamp could not be set");
    case 16: return N_("Error copying file tags and comments");
    case 17: return N_("Timeout error on copying file");
    case 18: return N_("Undefined stream");
    case 19: return N_("Permissions could not be copied");
    case 20: return N_("File already exists");
    case 21: return N_("Size mismatch");
    case 22: return N_("Could not open destination file for verification");
    case 23: return N_("Could not create directory");
    case 24: return N_("Could not read from FTP");
    case 25: return N_("Could not write to FTP");
    case 26: return N_("Could not connect to FTP server");
    case 27: return N_("FTP connection was closed by server");
    case 28: return N_("Could not open FTP data connection");
    case 29: return N_("Timeout error on copying file via FTP");
    case 30: return N_("Different content");
    case 31: return N_("Error creating new zip segment");
    case 32: return N_("Illegal zip signature");
    case 33: return N_("Could not extract file");
    case 34: return N_("Unsupported file format");
    case 35: return N_("Could not rename temporary file");
    case 36: return N_("Error reading next zip segment");
    case 37: return N_("Error copying extended attributes");
    case 38: return N_("Error deleting file");
    case 40: return N_("Invalid zip format");
    case 128: return N_("Terminated by user");
    default: return nullptr;
  }
}

}  // namespace

// An unknown class or action adds no word. Class 1, index 4, action 1 with the names a.txt and
// b.txt gives, untranslated: Error - Could not read from file: "a.txt" (b.txt) (-> Copy). When
// name1 is empty, name2 is left out too.
QString CopyErrorText(int32_t code, const QString &name1, const QString &name2) {
  const int32_t index = CopyErrorIndex(code);
  QString message = ClassWord(CopyErrorClass(code));
  // Index 0 has no entry in IndexText and takes the system's message for code 0, so it must be
  // tested first or it would end in the unknown-code text.
  if (index == 0) {
    message += SystemErrorMessage(0);
  } else if (const char *text = IndexText(index)) {
    message += _(text);
  } else {
    message += SafeFormat(_("Unknown error code ($%.8x)"), {code});
  }
  const QString action = ActionWord(CopyErrorAction(code));
  if (name1.isEmpty()) return action.isEmpty() ? message : message + QStringLiteral(" (-> ") + action + u')';
  // The message is kept out of the pattern: a "%" in a translated text must not garble it.
  QString tail;
  if (name2.isEmpty() && action.isEmpty()) tail = SafeFormat(QStringLiteral(": \"%s\""), {name1});
  else if (action.isEmpty()) tail = SafeFormat(QStringLiteral(": \"%s\" (%s)"), {name1, name2});
  else if (name2.isEmpty()) tail = SafeFormat(QStringLiteral(": \"%s\" (-> %s)"), {name1, action});
  else tail = SafeFormat(QStringLiteral(": \"%s\" (%s) (-> %s)"), {name1, name2, action});
  return message + tail;
}

// The listed indexes show the destination name, as for creating (1), writing (5) or renaming (35);
// other codes show the source. Just one name is passed on, so no second one appears in brackets.
QString CopyFileErrorText(const QString &sourceName, const QString &destName, int32_t code) {
  switch (CopyErrorIndex(code)) {
    case 1: case 5: case 6: case 13: case 15: case 20: case 23: case 25: case 35:
      return CopyErrorText(code, destName);
    default:
      return CopyErrorText(code, sourceName);
  }
}


QString FormatSystemError(uint32_t code) {
  // The message goes in as an argument, so a percent sign in it is not read as part of the
  // pattern; code 5 adds (0x00000005).
  return SafeFormat(_("System error: %s"), {SystemErrorMessage(code) + SafeFormat(QStringLiteral(" (0x%.8x)"), {code})});
}

QString FormatLastError() { return FormatSystemError(LastError()); }

}  // namespace arcavel
