/*
 * Builds the password questions and settles, before an archive is opened for its entries, whether
 * a password for its directory is at hand. CheckZipPassword goes from the cheapest source to the
 * user: names that are not hidden, a password already held, the task's, then AskArchivePassword.
 * No state is kept between calls; a password found goes back through the reference parameter.
 */
#include "jobs/PasswordQuestion.h"

#include "base/SafeFormat.h"
#include "copyengine/SegmentFiles.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include <exception>

namespace arcavel {

namespace {

QString WrongPasswordText(const QString &name) {
  return SafeFormat(_("The password entered for\r\n%s\r\nis invalid! Please try again!"), {name});
}

}  // namespace

QString QuestionName(const QString &name) {
  // The limit includes the dots: 51 characters become 3 + 47 = 50, losing the first four, while
  // exactly 50 stay whole.
  return name.size() > 50 ? QStringLiteral("...") + name.right(47) : name;
}

TPromptAnswer AskFilePassword(IUserPrompts &prompts, const QString &title, const QString &firstText,
                              const QString &name, bool wrongBefore, TShownName shown) {
  const QString text = shown == TShownName::Whole ? name : QuestionName(name);
  return prompts.InputPassword(title, wrongBefore ? WrongPasswordText(text) : SafeFormat(firstText, {text}), true);
}

bool AskArchivePassword(IUserPrompts &prompts, const QString &title, const QString &name, bool wrongBefore,
                        QString &password) {
  const TPromptAnswer a = prompts.InputPassword(
      title, wrongBefore ? WrongPasswordText(name)
                         : SafeFormat(_("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a password to read the directory!"),
                                      {name}));
  // OK with an empty entry counts as a refusal, and password then keeps its old value.
  if (a.Result != mrOk || !a.Password || a.Password->isEmpty()) return false;
  password = *a.Password;
  return true;
}

TArchiveAccess CheckZipPassword(const QString &archive, const QString &title, const QString &taskPassword,
                                IUserPrompts *prompts, QString &password, int &keyMode) {
  if (!EntryExists(archive, false)) return TArchiveAccess::Missing;
  int km = -1;
  bool hidden = false;
  try {
    hidden = ZipHasEncryptedNames(archive, km);
  } catch (const std::exception &) {
    return TArchiveAccess::Readable;  // reading the directory reports what is wrong with it
  }
  // Taken before the returns below, so a caller that already holds a password still gets the mode;
  // 0 is a mode too.
  if (km >= 0) keyMode = km;
  if (!hidden || !password.isEmpty()) return TArchiveAccess::Readable;
  if (!taskPassword.isEmpty()) {
    password = taskPassword;
    return TArchiveAccess::Readable;
  }
  if (!prompts) return TArchiveAccess::NoPassword;
  // Passes false for wrongBefore because no password has been tried yet; asking again after a
  // failed read is up to the caller.
  return AskArchivePassword(*prompts, title, FileNameOfPath(archive), false, password) ? TArchiveAccess::Readable
                                                                                        : TArchiveAccess::NoPassword;
}

}  // namespace arcavel
