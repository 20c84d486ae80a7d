#pragma once
// Lists a folder below a root without following links: the names relative to the root (folders
// with a trailing "/"), fast enough for trees of many thousand files.

#include <QString>

#include <functional>

namespace arcavel {

// Calls Fn for every entry of Root/RelDir (RelDir empty or with a trailing "/"), and with
// Recursive for every entry below. Links are reported as files. False when the folder cannot be
// read.
bool ListTree(const QString &root, const QString &relDir, bool recursive,
              const std::function<void(const QString &rel, bool isDir)> &fn);

}  // namespace arcavel
