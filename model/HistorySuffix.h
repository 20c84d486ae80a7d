#pragma once
// The stored form of the backup security-copy suffix: the file-suffix template with the history
// limits appended ("bak-#5/4/2": up to 5 numbered copies, copies older than 4 weeks dropped
// while more than 2 remain).

#include <QString>

#include <cstdint>

namespace arcavel {

// Parses a stored value: Suffix becomes the template, the limits are set (1, 1, 0 when absent).
void SplitHistorySuffix(QString &suffix, int32_t &maxHist, int32_t &minHist, int32_t &ageInWeeks);
// Builds the stored value: the template, MaxHist when at least 2, then "/" + AgeInWeeks + "/" +
// MinHist when AgeInWeeks is above 0.
QString JoinHistorySuffix(const QString &suffix, int32_t maxHist, int32_t minHist, int32_t ageInWeeks);

}  // namespace arcavel
