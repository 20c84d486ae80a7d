// Gallery entries of the shared controls and dialogs: number edits, histories, check combos,
// lamps, the time-slot, choice, list and text dialogs, and the confirmations.
#include "controls/CheckBoxes.h"
#include "controls/HistoryList.h"
#include "controls/Indicators.h"
#include "controls/ListDialogs.h"
#include "controls/ListPopup.h"
#include "controls/NumberEdits.h"
#include "controls/SelectDialog.h"
#include "controls/StatusDialogs.h"
#include "controls/TextInputDialogs.h"
#include "controls/TimeSlotDialog.h"
#include "tests/gallery/Gallery.h"
#include "tests/support/TestSupport.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace arcavel {
namespace {

ARCAVEL_GALLERY_ENTRY("number-edits", [] {
  auto host = std::make_unique<QWidget>();
  // Passing the host installs the layout on it. Widgets added with addRow become children of the
  // host, so the plain new calls below need no delete: they go with the unique_ptr.
  auto *form = new QFormLayout(host.get());
  auto *hex = new TNumberEdit;
  // The number format is set up before the value. 255 is 0xFF and fits the 16 bits, whose largest
  // value is 65535.
  hex->SetNumMode(nmHex);
  hex->SetBits(16);
  hex->SetBytes(true);
  hex->SetValue(255);
  form->addRow(QStringLiteral("Mask"), hex);
  // This row has no layout, so its children are placed by hand and it gives the form no size hint;
  // without the minimum size below the form could squeeze it flat.
  auto *row = new QWidget;
  auto *range = new TRangeEdit(row);
  // The limits come before the value, so that 30 is set when 1 to 999 already applies.
  range->SetRange(1, 999);
  range->SetValue(30);
  // 80 of the row's 100 pixels go to the edit, which leaves 20 at its right; the height of 26 is
  // the row's own.
  range->setGeometry(0, 0, 80, 26);
  auto *spin = new TNumUpDown(row);
  // Both controls are children of the same row and so share its coordinates. The edit already has
  // its final geometry when the up-down control is tied to it.
  spin->SetAssociate(range);
  row->setMinimumSize(100, 26);
  form->addRow(QStringLiteral("Time-out"), row);
  auto *margin = new TFloatEdit;
  margin->SetValue(2.5);
  form->addRow(QStringLiteral("Margin"), margin);
  host->resize(300, 120);
  return host;
});

ARCAVEL_GALLERY_ENTRY("history-combo", [] {
  auto host = std::make_unique<QWidget>();
  auto *layout = new QVBoxLayout(host.get());
  // Two combos side by side: this one gets no history and no text, the other gets both, so the
  // empty and the filled look can be compared.
  auto *empty = new THistoryCombo;
  auto *filled = new THistoryCombo;
  filled->AssignList({QStringLiteral("backup.example.org"), QStringLiteral("ftp.example.net")});
  // Set after the list, so that this text stands whatever filling the list does to the edit field.
  // It repeats the first history entry.
  filled->setEditText(QStringLiteral("backup.example.org"));
  layout->addWidget(new QLabel(QStringLiteral("New server")));
  layout->addWidget(empty);
  layout->addWidget(new QLabel(QStringLiteral("Server")));
  layout->addWidget(filled);
  host->resize(300, 130);
  return host;
});

ARCAVEL_GALLERY_ENTRY("check-combo-and-lamps", [] {
  auto host = std::make_unique<QWidget>();
  auto *layout = new QVBoxLayout(host.get());
  auto *days = new TCheckComboBox;
  // The order of adding fixes the positions: Monday is item 0 and Sunday item 6. Each string holds
  // a long and a short name with a bar between them, and all items start unchecked.
  for (const char *d : {"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Thursday|Th", "Friday|Fr", "Saturday|Sa", "Sunday|Su"})
    days->AddChecked(QString::fromLatin1(d), false);
  // 0x11 is binary 10001, bits 0 and 4. Counted from the first item added, these are Monday and
  // Friday.
  days->SetSelected(0x11);
  layout->addWidget(days);
  auto *group = new TCheckGroupBox(QStringLiteral("Run a program after the backup"));
  // The layout belongs to the group box, so the line edit becomes a child of the box and not of
  // the host.
  auto *inner = new QVBoxLayout(group);
  inner->addWidget(new QLineEdit(QStringLiteral("/usr/bin/notify-send")));
  layout->addWidget(group);
  // Created without a parent; addLayout below hands it to the outer layout, and its widgets then
  // become children of the host.
  auto *lamps = new QHBoxLayout;
  auto *lamp = new TLamp;
  // The fixed size keeps the layout from stretching the indicator. This lamp stays in its initial
  // state, while the spot beside it is switched on.
  lamp->setFixedSize(16, 16);
  auto *spot = new TSpotIndicator;
  spot->setFixedSize(16, 16);
  spot->SetIndicate(true);
  lamps->addWidget(lamp);
  lamps->addWidget(new QLabel(QStringLiteral("Administrator")));
  lamps->addWidget(spot);
  lamps->addWidget(new QLabel(QStringLiteral("Certificate")));
  // The stretch takes up the spare width, so that the indicators and their labels stay together at
  // the left.
  lamps->addStretch();
  layout->addLayout(lamps);
  host->resize(340, 170);
  return host;
});

ARCAVEL_GALLERY_ENTRY("time-slot", [] {
  auto dlg = std::make_unique<TTimeSlotDialog>();
  TTimePeriod t;
  t.Mode = tmSpan;
  // The end lies 10 above the start, so the span runs forwards.
  t.Dat1 = 46000;
  t.Dat2 = 46010;
  dlg->Load(t);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("select-button", [] {
  auto dlg = std::make_unique<TSelectDialog>();
  dlg->Setup(kCentreOnScreen, QString(), QStringLiteral("How shall the folder /home/user/Old be deleted?"), mdtConfirm,
             false, {QStringLiteral("Definitely"), QStringLiteral("To Trash"), QStringLiteral("Skip"), QStringLiteral("Later")},
             QStringLiteral("Same answer for all folders"), 0, 1, QString());
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("list-editor", [] {
  auto dlg = std::make_unique<TSelectFromListDialog>();
  // The mask *.bak occurs in the comma-separated string, in the list of three and once by itself,
  // spelled alike each time; ~* stands only in the list.
  dlg->Setup(kCentreOnScreen, QStringLiteral("File masks"), QStringLiteral("Masks of excluded files:"),
             QStringLiteral("Separate several masks with a blank."), soEdit | soOrder | soDelAll, 1,
             QStringLiteral("*.tmp,*.bak"), {QStringLiteral("*.tmp"), QStringLiteral("*.bak"), QStringLiteral("~*")},
             QStringLiteral("*.bak"), true, {});
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("history-editor", [] {
  auto dlg = std::make_unique<TEditHistListDialog>();
  // Each path is paired with a null pointer, so no object is attached to the entries.
  dlg->Setup(kCentreOnScreen, QString(), QStringLiteral("Recently used tasks:"),
             {{QStringLiteral("/home/user/Arcavel/Documents.buj"), nullptr}, {QStringLiteral("/home/user/Arcavel/Photos.buj"), nullptr}},
             true, true, 0);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("check-list", [] {
  auto dlg = std::make_unique<TSelectListItemsDialog>();
  // The two folders carry different numbers, 1 and 0, so that the picture does not show two equal
  // items.
  dlg->Setup(kCentreOnScreen, QStringLiteral("Source folders"), QStringLiteral("Folders to back up:"),
             QStringLiteral("Source folder"), {{QStringLiteral("/home/user/Documents"), 1}, {QStringLiteral("/home/user/Photos"), 0}});
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("input-string", [] {
  auto dlg = std::make_unique<TInputStringDialog>();
  dlg->Setup(kCentreOnScreen, QString(), QStringLiteral("File mask:"), QStringLiteral("*.odt"));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("input-text", [] {
  auto dlg = std::make_unique<TInputTextDialog>();
  // The field exists from construction on and is filled before Setup, which then passes a text
  // equal to the first of these items.
  dlg->Field()->addItems({QStringLiteral("Backup report"), QStringLiteral("Weekly backup")});
  dlg->Setup(kCentreOnScreen, QStringLiteral("Mail subject"), QStringLiteral("Subject of the report mail:"), true,
             QString(), QStringLiteral("Backup report"));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("memo", [] {
  auto dlg = std::make_unique<TMemoDialog>();
  // One string holds both quoted parts, divided by a comma outside the quotes.
  dlg->Setup(kCentreOnScreen, QStringLiteral("Description"), QStringLiteral("Description of the task:"),
             QStringLiteral("\"Daily documents\",\"to the USB drive\""), true);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("char-table", [] {
  auto dlg = std::make_unique<TCharTableDialog>();
  dlg->Setup(kCentreOnScreen, QString());
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("status-list", [] {
  auto dlg = std::make_unique<TShowStringListDialog>();
  dlg->setWindowTitle(QStringLiteral("Export"));
  // This dialog has no Setup call here; title, lines and status are set through its accessors. The
  // number in the status text is written by hand and must be kept equal to the count of items
  // added.
  dlg->Lines()->addItems({QStringLiteral("Documents.buj"), QStringLiteral("Photos.buj")});
  dlg->StatusLabel()->setText(QStringLiteral("2 tasks could not be exported."));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("confirm-remove-dir", [] {
  auto dlg = std::make_unique<TConfirmDelDirDialog>();
  dlg->Setup(kCentreOnScreen, QStringLiteral("/home/user/Documents/Projects"), QStringLiteral("/media/backup/Documents/Projects"));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("confirm-delete-at-source", [] {
  auto dlg = std::make_unique<TConfirmDeleteDialog>();
  dlg->Setup(QStringLiteral("Documents"), 1);
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("show-files", [] {
  auto dlg = std::make_unique<TShowFilesDialog>();
  // This is a real folder of the source tree and not a fixed sample, so changes to the sources can
  // change the picture.
  dlg->Setup(QStringLiteral("Source folder"), test::SourceDir() + QStringLiteral("/controls"));
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("list-popup", [] {
  auto popup = std::make_unique<TListSelectDialog>();
  // The number beside each name is its Windows code page identifier, for example 65001 for UTF-8.
  popup->AddItem(QStringLiteral("Windows-1252"), 1252);
  popup->AddItem(QStringLiteral("UTF-8"), 65001);
  popup->AddItem(QStringLiteral("ISO-8859-15"), 28605);
  popup->AddItem(QStringLiteral("IBM850"), 850);
  // The items have to be in before this call, so that the list is complete when it opens. The
  // position is fixed at 100, 100.
  popup->ShowList({100, 100});
  return popup;
});

}  // namespace
}  // namespace arcavel
