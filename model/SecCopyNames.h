#pragma once
// Names of security copies: older versions of files kept by backups (a suffix before the
// extension, optionally a numbered history) and files and folders kept by synchronisation
// instead of being deleted. Templates hold the placeholders "%fdate%" (last-write time of the
// file, UTC, "yyyy-mm-dd-hh-nn"), "%bdate%" (date of the run, "yyyy-mm-dd"), "%btime%" (time
// of the run, "hh-nn-ss"), and for backup histories "#" (the copy number "01".."99").
// Placeholders are found without regard to case. Empty templates fall back to the names of the
// program preferences.

#include "base/MemIniFile.h"
#include "model/BuConsts.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace arcavel {

// The default names of the preferences; an empty preference gives its built-in value.
QString DefaultBakPrefix();
QString DefaultBakSuffix();
QString DefaultSyncPrefix();
QString DefaultSyncSuffix();

// ---- backups ----------------------------------------------------------------------------

// Template with "%fdate%" (from FileTime, a UTC FILETIME; a time that cannot be shown gives the
// current time), "%bdate%" and "%btime%" (now) replaced; an empty template gives the default
// backup suffix.
QString ExpandSecFileSuffix(const QString &tmpl, uint64_t fileTime);
// The same without a file time ("%fdate%" stays).
QString ExpandSecDirSuffix(const QString &tmpl);
// Template with each placeholder replaced by its wildcard mask (one "?" per character of the
// expanded text, the "-" kept); "#" stays; an empty template stays empty.
QString SecCopyMatchMask(const QString &tmpl);
// The text before the first "%", or when there is none before the first "#"; the whole template
// when neither occurs.
QString FixedSuffixPart(const QString &tmpl);

// True when FileName is a copy named by Template: "." + suffix stands directly before the
// extension (name.suffix.ext; a stored copy may carry ".gz", ".gze", ".enc" or ".zip" after
// it), or, unless WithoutExt, at the end (name.suffix, the copy of a file without extension).
// The suffix must match the whole template: placeholders as digits in their places, "#" as one
// or two digits (earlier versions numbered fewer than ten copies with one digit). A template
// without fixed text is recognised by the digits of its date or time placeholders, so that the
// old versions it names are never taken for files of their own; one of "#" alone names no copy
// that can be told apart, and recognises nothing.
bool HasSecCopySuffix(const QString &fileName, const QString &tmpl, bool withoutExt);
// The one test every reader (synchronisation, restore, verify, cleanup) uses to tell a backup's
// security copy: HasSecCopySuffix of the name, its suffix before the extension or at the end.
bool IsSecCopyName(const QString &fileName, const QString &tmpl);
// FileName without the suffix that IsSecCopyName finds (with its "."): report.bak.docx,
// report.docx.bak and report.bak-1.docx give report.docx, report.bak.docx.gz gives
// report.docx.gz. Unchanged when it is no copy.
QString RemoveSecCopySuffix(const QString &fileName, const QString &tmpl);

// Reads the date "yyyy?mm?dd" at 0-based position Index of Name (the separators are not
// checked): true and the date (days since 1899-12-30) when all three are numbers that form a
// valid date, else false and 0.
bool ParseSecCopyDate(const QString &name, qsizetype index, double &date);
// The same as seconds since 1970-01-01 (0 on failure).
bool ParseSecCopyUnixDate(const QString &name, qsizetype index, uint32_t &unixTime);

void DefaultBakSecSettings(TSecSettings &settings);

// The stored form of a backup suffix with its history counts (task key BakSuffix) is read and
// built by SplitHistorySuffix and JoinHistorySuffix (model/HistorySuffix.h).

// The one rule by which the name of a backup's security copy is built. DotSuffix (".bak-01")
// goes before the extension of PlainName ("a.bak-01.txt"; "a.bak-01" without one; a name whose
// only dot leads, ".bashrc", has no stem: ".bak-01.bashrc"; a name ending in a dot keeps that
// dot: "b.bak-01."), then StoredExt (".gz", ".gze", ".enc", ".zip") follows. Where that name is
// longer than a file name may be, the stem is cut to fit and marked with "~" and twelve hex
// digits of a digest of the whole plain name ("long~3f09a1c2d4e5.bak-01.txt"): two names that
// agree in the bytes kept still get names of their own. Empty when not even one character of
// the stem is left.
QString SecCopyFileName(const QString &plainName, const QString &dotSuffix, const QString &storedExt = QString());
// True when CopyName is a security copy of PlainName by Template (also one whose stem was cut),
// with or without a compression or encryption extension behind it. Proven by PlainName, so
// also for a template that names no copy by its shape alone ("#").
bool SecCopyMatches(const QString &copyName, const QString &plainName, const QString &tmpl);
// The same for the cut mark earlier versions wrote ("~" alone), which names that agree in their
// first bytes shared: a reader keeps such a copy, never deletes it for being one.
bool SecCopyMatchesEarlierCut(const QString &copyName, const QString &plainName, const QString &tmpl);
// Stem (a copy's name without suffix and extension) ends in the mark of a cut.
bool IsCutStem(const QString &stem);
// The plain name whose copy CopyName would be by Template ("notes.01.txt" by "#" gives
// "notes.txt"), also for a template that names no copy by its shape alone; empty when the name
// has no such suffix. Only a source entry of that name proves it a copy (SecCopyMatches).
QString SecCopyOwnerName(const QString &copyName, const QString &tmpl);
// The file-suffix template of a backup task's stored BakSuffix value ("bak-#3/4/2" gives
// "bak-#"); an empty value gives the preferences' backup suffix, as the backup writes it.
QString BakCopyTemplate(const QString &stored);

// The name of history copy Number (1..99) of FileName: "#" of the suffix is the two-digit number.
QString HistoryCopyName(const QString &fileName, const QString &historySuffix, int number);
// The name earlier versions of the program gave copies 1..9: "#" as one digit (empty for
// numbers from 10 on, which always had two).
QString LegacyHistoryCopyName(const QString &fileName, const QString &historySuffix, int number);

// ---- synchronisation ----------------------------------------------------------------------

// "-" + the template with the three placeholders replaced; empty for an empty template.
QString ExpandSyncFileSuffix(const QString &tmpl, uint64_t fileTime);
// "-" + the template with "%bdate%" and "%btime%" replaced; empty for an empty template.
QString ExpandSyncDirSuffix(const QString &tmpl);
// "." + the template with the three placeholders replaced; empty for an empty template.
QString ExpandSyncNameSuffix(const QString &tmpl, uint64_t fileTime);
// The copy name of a file: a template beginning with "+" puts the suffix after the whole name,
// any other before the extension; an empty template leaves the name.
QString MakeSyncSecCopyName(const QString &fileName, const QString &tmpl, uint64_t fileTime);
// The name the synchronisation gives the copy of a file (StoredExt: the compression or
// encryption extension of the stored copy), cut to fit a file name by the rule of backup copies.
QString SyncCopyFileName(const QString &fileName, const QString &tmpl, uint64_t fileTime, const QString &storedExt);
// The template with placeholders replaced by masks; an empty template gives the default
// synchronisation suffix.
QString SyncSecCopyMatchMask(const QString &tmpl);
// True when FileName is not a synchronisation copy. IsZip, IsGz, IsEnc: the task stores files
// with the additional extension ".zip", ".gz"/".gze" or ".enc".
bool IsNoSyncSecCopy(const QString &fileName, const QString &tmpl, bool isZip, bool isGz, bool isEnc);

void DefaultSyncSecSettings(TSecSettings &settings);

// ---- restore, verify and cleanup ------------------------------------------------------------

// The names of the security copies a backup task made, from section "Global" of its open task
// file: BakSec gets the copy folder (prefix + default backup suffix) and the file suffix without
// its history counts (up to and including "#"); SyncSec the copy folder (prefix + default
// synchronisation suffix) and the file suffix. Both get DirMode sdNone and an empty Selection;
// other fields stay.
void ReadSecSettingsFromTask(const TMemIniFile &ini, TSecSettings &bakSec, TSecSettings &syncSec);

}  // namespace arcavel
