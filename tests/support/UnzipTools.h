#pragma once
// The common Linux programs that extract a ZIP archive, run the way a person would in a UTF-8
// locale, and the tree of files they leave, by the exact bytes of the names.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace arcavel::test {

struct TUnzipTool {
  const char *Name;     // for messages
  const char *Program;  // must be installed (scripts/packages-test.txt)
  const char *Command;  // %Z: the archive, %D: the folder to extract into
};

inline const std::vector<TUnzipTool> &UnzipTools() {
  static const std::vector<TUnzipTool> tools = {
      {"unzip", "unzip", "unzip -q %Z -d %D"},
      {"bsdtar", "bsdtar", "bsdtar -xf %Z -C %D"},
      {"7z", "7z", "7z x -y -o%D %Z >/dev/null"},
      {"python3 zipfile", "python3",
       "/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' %Z %D"},
  };
  return tools;
}

// Names that each take another path through the writer: ASCII, with a blank, code page 437
// (Latin-1 range, also as a folder), Greek, CJK, an emoji (beyond the 16-bit range), and
// characters outside code page 437 below U+0100 and beyond. Relative, "/" between levels.
inline const std::vector<std::string> &ZipTestNames() {
  static const std::vector<std::string> names = {
      "plain.txt",
      "with blank.txt",
      "notes/r\u00e9sum\u00e9 final.txt",
      "caf\u00e9/d\u00e9j\u00e0 vu.txt",
      "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac/\u03b1\u03c1\u03c7\u03b5\u03af\u03bf.txt",
      "\u65e5\u672c\u8a9e.txt",
      "emoji \U0001F600.txt",
      "price \u20ac \u00a7.txt",
  };
  return names;
}

// Runs the tool with LC_ALL=C.UTF-8 on zip into the new folder dir; its exit status, what it
// printed in output. Paths are quoted in single quotes: they must hold none.
inline int RunUnzipTool(const TUnzipTool &tool, const std::string &zip, const std::string &dir, std::string *output) {
  std::filesystem::create_directories(dir);
  std::string command = tool.Command;
  for (const auto &[key, value] : {std::pair<std::string, std::string>{"%Z", zip}, {"%D", dir}}) {
    const auto at = command.find(key);
    command.replace(at, key.size(), "'" + value + "'");
  }
  return RunShell("LC_ALL=C.UTF-8 " + command, output);
}

// Every file below dir: its path relative to dir (the bytes the file system holds) -> content.
inline std::map<std::string, std::string> FileTree(const std::string &dir) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    tree[entry.path().lexically_relative(dir).native()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return tree;
}

// The names first (the contents would bury them in a message), then the contents.
inline void ExpectSameTree(const std::map<std::string, std::string> &actual,
                           const std::map<std::string, std::string> &expected) {
  std::vector<std::string> actualNames, expectedNames;
  for (const auto &[name, content] : actual) actualNames.push_back(name);
  for (const auto &[name, content] : expected) expectedNames.push_back(name);
  EXPECT_EQ(actualNames, expectedNames);
  if (actualNames != expectedNames) return;
  for (const auto &[name, content] : expected) EXPECT_TRUE(actual.at(name) == content) << "content of " << name;
}

}  // namespace arcavel::test
