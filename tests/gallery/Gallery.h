#pragma once
// The gallery: every window of the program with sample data. Each file of entries registers
// its windows with ARCAVEL_GALLERY_ENTRY; GalleryTest renders each one light and dark (and in
// German) to gallery/<name>-light.png and -dark.png in the build tree and checks it.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace arcavel::gallery {

struct TEntry {
  std::string Name;
  std::function<std::unique_ptr<QWidget>()> Make;
};

std::vector<TEntry> &Entries();

struct TRegistration {
  TRegistration(const char *name, std::function<std::unique_ptr<QWidget>()> make) {
    Entries().push_back({name, std::move(make)});
  }
};

}  // namespace arcavel::gallery

#define ARCAVEL_GALLERY_CONCAT2(a, b) a##b
#define ARCAVEL_GALLERY_CONCAT(a, b) ARCAVEL_GALLERY_CONCAT2(a, b)
#define ARCAVEL_GALLERY_ENTRY(name, ...) \
  static ::arcavel::gallery::TRegistration ARCAVEL_GALLERY_CONCAT(galleryEntry, __LINE__)(name, __VA_ARGS__)
