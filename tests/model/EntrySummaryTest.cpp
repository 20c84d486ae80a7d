// The summary of a source folder's selection, as the editor's list and the task log show it.

#include "model/EntrySummary.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Walks through the parts of the summary text, each shown only when its setting differs from the
// default. The second argument picks the short form, which cuts a long filter after 25 characters
// instead of 75.
TEST(EntrySummary, Texts) {
  TExtensionList all;
  EXPECT_EQ(EntrySummary(all, true), QStringLiteral(" [all]"));

  TExtensionList e;
  e.TmPeriod.Mode = tmLastDays;
  e.TmPeriod.Days = 1;
  e.TmPeriod.TmRef = trCreate;
  e.FFilter.SetFilter(QStringLiteral("*.doc"));
  e.FFilter.SetMode(fmInclude);
  e.Attributes.Hidden = amExclude;
  e.SizeLimits.Mode = szSmaller;
  e.SizeLimits.MaxSize = 1024 * 1024;
  e.InclMode = buInclude;
  EXPECT_EQ(EntrySummary(e, true), QStringLiteral(" [not older than 1 day[C], only *.doc [-h] <1 MiB] [I]"));

  TExtensionList marks;
  marks.SubDirList.Add(QStringLiteral("/d/a/"));
  marks.SubDirList.Add(QStringLiteral("/d/b/"));
  marks.Exclude.Add(QStringLiteral("TMP"));
  marks.TmPeriod.Mode = tmUpdate;
  // The number counts marked folders, with a minus when they are left out and a plus when only
  // they are taken. Zero is shown just for the plus form: the first entry has no marks and no
  // number.
  EXPECT_EQ(EntrySummary(marks, true), QStringLiteral(" [-2] [U] [E]"));
  marks.IncludeDirs = true;
  marks.SubDirList.Clear();
  EXPECT_EQ(EntrySummary(marks, true), QStringLiteral(" [+0] [U] [E]"));

  TExtensionList files(TTimePeriod(), sdmFiles);
  // At 81 characters the filter exceeds both limits, so the long form is cut too.
  const QString names = QString(40, u'a') + u'|' + QString(40, u'b');
  files.FFilter.SetFilter(names);
  files.FFilter.SetMode(fmExclude);
  EXPECT_EQ(EntrySummary(files, true), QStringLiteral(" [F] [all except ") + names.left(25) + QStringLiteral("..]"));
  EXPECT_EQ(EntrySummary(files, false), QStringLiteral(" [F] [all except ") + names.left(75) + QStringLiteral("..]"));

  TExtensionList regex;
  regex.FFilter.SetRegular(true);
  regex.FFilter.SetFilter(QStringLiteral("^a.*"));
  regex.FFilter.SetMode(fmInclude);
  regex.TmPeriod.Mode = tmSpan;
  regex.TmPeriod.Dat1 = 45000;
  regex.TmPeriod.Dat2 = 45001;
  EXPECT_EQ(EntrySummary(regex, false), QStringLiteral(" [from 2023-03-15 to 2023-03-16, only R:^a.*]"));
}

}  // namespace
}  // namespace arcavel
