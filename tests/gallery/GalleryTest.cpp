// Renders every gallery entry in the light and the dark look, in English and German, and fails
// an entry that warns, is larger than 1024 x 768, cuts a label or button text, shows text or
// icons with less than 4.5:1 contrast, or has a button without an accessible name (an icon
// alone gives a screen reader nothing to say).
#include "tests/gallery/Gallery.h"

#include "base/Language.h"
#include "base/ProgramPaths.h"
#include "controls/Looks.h"
#include "controls/ScreenWindows.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace arcavel::gallery {

// Holds the list of registered windows and turns each into four tests: light and dark, English and
// German. A test sets the language and the look, makes the window, takes its picture, lets Check
// measure the live widgets and adds the Qt warnings gathered meanwhile. Check returns its findings
// as texts instead of failing at once, so one run reports every problem of a window, and a
// separate test can feed it a faulty window to prove that the checks work.
std::vector<TEntry> &Entries() {
  // A static inside the function exists from the first call on. Entries are registered by globals
  // in other files, whose order of construction is not fixed, so a global list might not be built
  // yet.
  static std::vector<TEntry> entries;
  return entries;
}

namespace {

// Qt may call the message handler from any thread, so the list is read and changed under this
// lock.
std::mutex gWarningsMutex;
QStringList gWarnings;

void CollectWarnings(QtMsgType type, const QMessageLogContext &, const QString &text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  // The offscreen platform notes what it cannot do (raise, size hints); a real desktop can.
  if (text.startsWith(QLatin1String("This plugin does not support"))) return;
  std::lock_guard lock(gWarningsMutex);
  gWarnings << text;
}

QString BuiltDataFolder() { return test::BuildDir() + QStringLiteral("/bin/"); }

// The contrast that the most distinct fifth of an image's opaque pixels has on Background: an
// icon is recognised by its outline and marks, not by every pixel of a coloured area.
double IconContrast(const QImage &image, const QColor &background) {
  std::vector<double> ratios;
  const QImage img = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb px = img.pixel(x, y);
      // Leaves out pixels that are mostly transparent, such as the soft edges of an icon; alpha
      // runs from 0 to 255.
      if (qAlpha(px) < 160) continue;
      ratios.push_back(ContrastRatio(QColor::fromRgb(px), background));
    }
  // Nothing opaque to judge: 21, the highest contrast ratio there is (black on white), lets the
  // image pass.
  if (ratios.empty()) return 21;
  // Sorting through reverse iterators puts the highest ratios first.
  std::sort(ratios.rbegin(), ratios.rend());
  // At least one pixel counts: 3 pixels would give 3 / 5 = 0. A full 16 x 16 icon has 256 and uses
  // the best 51.
  const size_t n = std::max<size_t>(1, ratios.size() / 5);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += ratios[i];
  return sum / double(n);
}

// Removes the marks of keyboard shortcuts, which take no room on screen. An ampersand followed by
// another is kept, so "Save && &Exit" becomes "Save & Exit".
QString Plain(QString text) { return text.remove(QRegularExpression(QStringLiteral("&(?!&)"))); }

// Every problem of one rendered window.
QStringList Check(QWidget *window) {
  QStringList problems;
  if (window->frameGeometry().width() > 1024 || window->frameGeometry().height() > 768)
    problems << QStringLiteral("larger than 1024x768: %1x%2").arg(window->width()).arg(window->height());
  for (QLabel *label : window->findChildren<QLabel *>()) {
    // Asks whether the label would show if the window did, which leaves out widgets on hidden
    // pages.
    if (!label->isVisibleTo(window)) continue;
    const QColor back = label->palette().color(label->backgroundRole());
    if (!label->text().isEmpty()) {
      const QRect room = label->contentsRect();
      const QFontMetrics fm = label->fontMetrics();
      // With word wrap the text is broken at the label's width, so a long text shows up as too
      // high; without it, as too wide.
      const QRect needed = fm.boundingRect(room, int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
                                           Plain(label->text()));
      if (needed.width() > room.width() || needed.height() > room.height())
        problems << QStringLiteral("label cut: \"%1\" needs %2x%3, has %4x%5")
                        .arg(label->text())
                        .arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height());
      const double c = ContrastRatio(label->palette().color(label->foregroundRole()), back);
      if (c < 4.5) problems << QStringLiteral("label \"%1\" contrast %2").arg(label->text()).arg(c);
    }
    if (!label->pixmap().isNull()) {
      const double c = IconContrast(label->pixmap().toImage(), back);
      if (c < 4.5) problems << QStringLiteral("icon of %1 contrast %2").arg(label->objectName()).arg(c);
    }
  }
  // Lists and column headers: an entry or a heading wider than its room is cut off too.
  for (QListWidget *list : window->findChildren<QListWidget *>()) {
    // Icon views and wrapping lists are skipped, since there an entry wider than the view is not
    // simply cut off.
    if (!list->isVisibleTo(window) || list->viewMode() != QListView::ListMode || list->wordWrap()) continue;
    const int room = list->viewport()->width();
    for (int i = 0; i < list->count(); ++i)
      if (!list->item(i)->isHidden() && list->sizeHintForIndex(list->model()->index(i, 0)).width() > room)
        problems << QStringLiteral("list entry cut: \"%1\"").arg(list->item(i)->text());
  }
  for (QHeaderView *header : window->findChildren<QHeaderView *>()) {
    if (!header->isVisibleTo(window) || header->orientation() != Qt::Horizontal || !header->model()) continue;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int i = 0; i < header->count(); ++i) {
      if (header->isSectionHidden(i)) continue;
      const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
      // Room for the text and a margin on both sides: a text of 60 with a margin of 4 needs 68.
      // The column that shows the sort mark needs the mark and one more margin.
      int needed = header->fontMetrics().horizontalAdvance(text) + 2 * margin;
      if (header->isSortIndicatorShown() && header->sortIndicatorSection() == i)
        needed += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
      if (!text.isEmpty() && needed > header->sectionSize(i))
        problems << QStringLiteral("column heading cut: \"%1\"").arg(text);
    }
  }
  // Cells of flat tables (a tree's first column also holds the branch marks and is left out).
  for (QTreeWidget *tree : window->findChildren<QTreeWidget *>()) {
    if (!tree->isVisibleTo(window) || tree->rootIsDecorated()) continue;
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
      const QTreeWidgetItem *item = tree->topLevelItem(row);
      for (int col = 0; col < tree->columnCount(); ++col) {
        // A stretched column shares what the window's size leaves; the others must fit their texts.
        if (tree->isColumnHidden(col) || item->text(col).isEmpty() ||
            tree->header()->sectionResizeMode(col) == QHeaderView::Stretch)
          continue;
        if (tree->sizeHintForIndex(tree->model()->index(row, col)).width() > tree->columnWidth(col))
          problems << QStringLiteral("cell cut: \"%1\"").arg(item->text(col));
      }
    }
  }
  for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
    if (!button->isVisibleTo(window)) continue;
    // What a screen reader says for the button: an icon alone says nothing.
    if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
        a && a->text(QAccessible::Name).trimmed().isEmpty())
      problems << QStringLiteral("button without a name: %1 %2 (tool tip \"%3\")")
                      .arg(QString::fromLatin1(button->metaObject()->className()), button->objectName(), button->toolTip());
    // The size hint is the room the style wants for caption and frame. It is compared for buttons
    // with a text; one with just an icon may be smaller.
    const QSize hint = button->sizeHint();
    if (!button->text().isEmpty() && (hint.width() > button->width() || hint.height() > button->height()))
      problems << QStringLiteral("button cut: \"%1\"").arg(button->text());
    // A disabled control needs no contrast (and is drawn pale on purpose).
    if (!button->isEnabled()) continue;
    const QColor back = button->palette().color(QPalette::Button);
    if (!button->text().isEmpty()) {
      const double c = ContrastRatio(button->palette().color(QPalette::ButtonText), back);
      if (c < 4.5) problems << QStringLiteral("button \"%1\" contrast %2").arg(button->text()).arg(c);
    }
    if (!button->icon().isNull()) {
      // Drawn at the size the button uses, so the contrast is judged on the pixels a user sees.
      const double c = IconContrast(button->icon().pixmap(button->iconSize()).toImage(), back);
      if (c < 4.5) problems << QStringLiteral("icon of button \"%1\" contrast %2").arg(button->text()).arg(c);
    }
  }
  return problems;
}

// The entry is kept as an index into Entries(), which stays valid when the list grows, as a
// pointer to an element would not.
struct TRun {
  size_t Entry;
  bool Dark;
  const char *Language;
};

// Googletest calls this after main has started, when the globals of all files have registered
// their windows.
std::vector<TRun> Runs() {
  std::vector<TRun> runs;
  for (size_t i = 0; i < Entries().size(); ++i)
    for (bool dark : {false, true})
      for (const char *lang : {"en", "de"}) runs.push_back({i, dark, lang});
  return runs;
}

class Gallery : public ::testing::TestWithParam<TRun> {
 protected:
  // Done once for all windows. The configuration folder is pointed at an empty temporary one, so
  // the user's own settings cannot change a picture.
  static void SetUpTestSuite() {
    SetProgramFolders(QString(), BuiltDataFolder());
    // What the programs install beside their application (accessible names of icon buttons).
    InstallScreenWindows();
    home_ = new test::TempDir;
    ::setenv("XDG_CONFIG_HOME", home_->path().toUtf8().constData(), 1);
  }
  // Goes back to English, so tests that run later in the same process do not inherit German from
  // the last window.
  static void TearDownTestSuite() {
    InitLanguage(home_->file(QStringLiteral("none")), QStringLiteral("none.cfg"), {}, {QStringLiteral("-lang:en")});
    delete home_;
  }
  static test::TempDir *home_;
};

test::TempDir *Gallery::home_ = nullptr;

TEST_P(Gallery, RendersCleanly) {
  const TRun run = GetParam();
  const TEntry &entry = Entries().at(run.Entry);
  // Language and look are set before the window is made, because texts and colours are taken up
  // while it is being built.
  InitLanguage(home_->file(QStringLiteral("none")), QStringLiteral("none.cfg"), {},
               {QStringLiteral("-lang:") + QLatin1String(run.Language)});
  ApplyLook(run.Dark);
  {
    std::lock_guard lock(gWarningsMutex);
    gWarnings.clear();
  }
  // Installed after the language and the look are set, so just the messages from making, showing
  // and closing the window count against it.
  QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
  std::unique_ptr<QWidget> window = entry.Make();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QCoreApplication::processEvents();
  // Taken before the checks, so the picture shows the window as it first appeared.
  const QImage image = window->grab().toImage();
  QStringList problems = Check(window.get());
  // The window is destroyed while the handler is still in place, so warnings from its destruction
  // are caught too.
  window.reset();
  qInstallMessageHandler(previous);
  {
    std::lock_guard lock(gWarningsMutex);
    for (const QString &w : gWarnings) problems << QStringLiteral("warning: ") + w;
  }
  const QString dir = QDir(test::BuildDir()).absolutePath() + QStringLiteral("/gallery");
  QDir().mkpath(dir);
  // English carries no language mark: "log-dialog" gives log-dialog-light.png in English and
  // log-dialog-de-dark.png in dark German. The environment variable adds an ending, so the
  // pictures of two runs can lie side by side.
  const QString file = QStringLiteral("%1/%2%3-%4%5.png")
                           .arg(dir, QString::fromStdString(entry.Name),
                                QString::fromLatin1(run.Language) == QLatin1String("en") ? QString() : QStringLiteral("-de"),
                                run.Dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                qEnvironmentVariable("ARCAVEL_GALLERY_SUFFIX"));
  // Saved before the problems are judged, so a failing window has its picture to look at.
  EXPECT_TRUE(image.save(file)) << file.toStdString();
  EXPECT_TRUE(problems.isEmpty()) << entry.Name << (run.Dark ? " dark " : " light ") << run.Language << ":\n"
                                  << problems.join(u'\n').toStdString();
}

// The checks themselves: a window with each fault is caught.
TEST(GalleryChecks, CatchCutTextLowContrastAndOversizedWindows) {
  // The pale label below counts as pale against a light background, so the look must not depend on
  // which test ran before.
  ApplyLook(false);
  QWidget window;
  auto *cut = new QLabel(QStringLiteral("A label far too long for its room"), &window);
  cut->setGeometry(0, 0, 40, 30);
  // Has ample room, so its contrast is the one fault it shows.
  auto *pale = new QLabel(QStringLiteral("pale"), &window);
  pale->setGeometry(0, 40, 200, 30);
  QPalette p = pale->palette();
  // Even on pure white this grey reaches only about 1.7:1, far below 4.5:1.
  p.setColor(QPalette::WindowText, QColor(0xC8, 0xC8, 0xC8));
  pale->setPalette(p);
  auto *button = new QPushButton(QStringLiteral("A button with a long caption"), &window);
  button->setGeometry(0, 80, 50, 30);
  // An icon without text, tool tip or accessible name: the case in which a screen reader has
  // nothing to say.
  auto *bare = new QPushButton(&window);
  bare->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton));
  bare->setGeometry(0, 120, 40, 30);
  // Wider than 1024 but not too high, so the width alone must be enough for the report.
  window.resize(1100, 200);
  window.show();
  const QString problems = Check(&window).join(u'\n');
  EXPECT_TRUE(problems.contains(QStringLiteral("button without a name: QPushButton"))) << problems.toStdString();
  EXPECT_TRUE(problems.contains(QStringLiteral("larger than 1024x768"))) << problems.toStdString();
  EXPECT_TRUE(problems.contains(QStringLiteral("label cut: \"A label far"))) << problems.toStdString();
  EXPECT_TRUE(problems.contains(QStringLiteral("label \"pale\" contrast"))) << problems.toStdString();
  EXPECT_TRUE(problems.contains(QStringLiteral("button cut"))) << problems.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, Gallery, ::testing::ValuesIn(Runs()), [](const auto &info) {
  // Test names may hold just letters, digits and underscores: "log-dialog" in light German becomes
  // log_dialog_light_de. They must also be unique, so two entry names may not differ in
  // punctuation alone.
  std::string name = Entries().at(info.param.Entry).Name + (info.param.Dark ? "_dark_" : "_light_") + info.param.Language;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '_'; }, '_');
  return name;
});

}  // namespace
}  // namespace arcavel::gallery
