/*
 * Presents the lines of a selection scan as a filtered, searchable table. The first character of a
 * line's text gives its kind, which decides whether VisiblePreviewRows keeps it and how the model
 * splits and colours it. The model holds no copies of lines, only rows_, the indices of the
 * visible ones, which SetChoice rebuilds when a radio button changes the filter. The window owns
 * the scan data and remembers in findIndex_ where the next search begins.
 */
#include "editor/ui/PreviewWindow.h"

#include "base/FileMask.h"
#include "base/PathUtils.h"
#include "base/StrUtils.h"
#include "platform/Translate.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QFontMetrics>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace arcavel {

// Returns indices into p.Lines in their old order. For the lines "#a", "*b" with 0 files, "*c"
// with 3 files and " d", choice 0 gives 0, 1, 2, 3, choice 1 gives 1, 2, 3 and choice 2 gives 2,
// 3.
std::vector<int> VisiblePreviewRows(const TSelectionPreview &p, int choice) {
  std::vector<int> rows;
  for (int i = 0; i < int(p.Lines.size()); ++i) {
    const TPreviewLine &l = p.Lines[size_t(i)];
    const QChar kind = l.Text.isEmpty() ? QChar(u' ') : l.Text.at(0);
    if (choice != 0 && kind == u'#') continue;
    if (choice == 2 && kind == u'*' && l.FileCount == 0) continue;
    rows.push_back(i);
  }
  return rows;
}

// Keeps a reference to the preview, which must therefore outlive the use of the model. The
// starting choice has to agree with the radio button that TPreviewWindow checks.
TPreviewModel::TPreviewModel(const TSelectionPreview &preview, int options, QObject *parent)
    : QAbstractTableModel(parent), preview_(preview), options_(options) {
  SetChoice((options & (poNotEmpty | poNoChoice)) ? 2 : 1);
}

void TPreviewModel::SetChoice(int choice) {
  // The reset makes attached views drop their indexes, since a row number may stand for another
  // line afterwards.
  beginResetModel();
  rows_ = VisiblePreviewRows(preview_, choice);
  endResetModel();
}

// A valid parent has no children, which keeps the table flat in the tree view.
int TPreviewModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int TPreviewModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 3; }

QVariant TPreviewModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  // A view row goes through rows_ first: with rows_ holding 1, 3, 4, row 2 shows Lines[4].
  const TPreviewLine &l = preview_.Lines[size_t(rows_[size_t(index.row())])];
  const QChar kind = l.Text.at(0);
  const QString rest = l.Text.mid(1);
  // Lines of the blank kind pass on from here and get no colour of their own.
  if (role == Qt::ForegroundRole && kind != u' ')
    return QPalette().color(kind == u'#' ? QPalette::BrightText : QPalette::Link);
  if (role == Qt::TextAlignmentRole && index.column() == 2) return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  if (kind == u'*') {
    if (index.column() == 0) return rest;
    if (index.column() == 1)
      return PluralText(_("No files"), _("1 file"), _("%u files"), l.FileCount, true);
    return {};
  }
  if (kind == u'#') {
    if (index.column() == 0) return rest;
    if (index.column() == 1) return (options_ & poNotExcluded) ? _("not excluded") : _("excluded");
    return {};
  }
  // Other lines carry their columns in the text, parted by "|": " x|y|z" gives "x", "y" and "z"
  // for columns 0, 1 and 2.
  return rest.section(u'|', index.column(), index.column());
}

QVariant TPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 0) return _("Name");
  if (section == 1) return (options_ & poCreated) ? _("Created") : _("Modified");
  return _("Size");
}

int TPreviewModel::Find(const QString &text, int from) const {
  // Text without a wildcard may match anywhere: "doc" becomes "*doc*". Text with "*" or "?" is
  // used as typed. The mask is tested against the whole line, its kind character and "|" fields
  // included.
  const QString mask = text.contains(u'*') || text.contains(u'?') ? text : u'*' + text + u'*';
  for (int r = std::max(0, from); r < int(rows_.size()); ++r)
    if (FileMatchesMask(mask, preview_.Lines[size_t(rows_[size_t(r)])].Text)) return r;
  return -1;
}

TPreviewWindow::TPreviewWindow(const QString &title, const QString &base, const QString &hint, int options,
                               TSelectionPreview preview, QWidget *parent)
    : QDialog(parent), preview_(std::move(preview)) {
  setObjectName(QStringLiteral("PreviewWindow"));
  setWindowTitle(title);
  auto *v = new QVBoxLayout(this);
  auto *baseLabel = new QLabel(base, this);
  baseLabel->setToolTip(base);
  v->addWidget(baseLabel);
  v->addWidget(new QLabel(hint, this));
  // Built on the member, because the parameter has been moved from and ends with the constructor.
  model_ = new TPreviewModel(preview_, options, this);
  if (!(options & poNoChoice)) {
    auto *choice = new QHBoxLayout;
    choice->addWidget(new QLabel(_("Show directories"), this));
    const char *names[] = {N_("All"), N_("Only selected"), N_("Only not empty")};
    const int start = (options & poNotEmpty) ? 2 : 1;
    // The button number is passed on as the choice, so the order of names must fit
    // VisiblePreviewRows.
    for (int i = 0; i < 3; ++i) {
      auto *r = new QRadioButton(_(names[i]), this);
      // Checked before the connect, so the model, which already starts with this choice, is not
      // rebuilt.
      r->setChecked(i == start);
      connect(r, &QRadioButton::toggled, this, [this, i](bool on) {
        // A change of choice toggles two buttons; only the one switched on acts.
        if (on) model_->SetChoice(i);
      });
      choice->addWidget(r);
    }
    choice->addStretch(1);
    v->addLayout(choice);
  }
  view_ = new QTreeView(this);
  view_->setRootIsDecorated(false);
  view_->setUniformRowHeights(true);
  view_->setModel(model_);
  view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The time and size columns hold their longest text whole (a date and a time of day; a size
  // or a count), measured once instead of over every row.
  const QFontMetrics fm = view_->fontMetrics();
  const int pad = 2 * view_->style()->pixelMetric(QStyle::PM_HeaderMargin) + 16;
  const QString widest[] = {QStringLiteral("88/88/8888 88:88:88 PM"), QStringLiteral("8,888.8 MiB ") + _("8,888 files")};
  for (int c = 1; c <= 2; ++c) {
    const QString header = model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    view_->header()->setSectionResizeMode(c, QHeaderView::Interactive);
    // The wider of sample and header wins: with a sample of 150, a header of 60 and a header
    // margin of 4 the width is 150 + 2 * 4 + 16 = 174.
    view_->setColumnWidth(c, std::max(fm.horizontalAdvance(widest[c - 1]), fm.horizontalAdvance(header)) + pad);
  }
  v->addWidget(view_, 1);
  auto *find = new QHBoxLayout;
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(_("Search for matching file or directory"));
  auto *findButton = new QPushButton(_("Find"), this);
  auto *nextButton = new QPushButton(_("Find next"), this);
  find->addWidget(search_, 1);
  find->addWidget(findButton);
  find->addWidget(nextButton);
  v->addLayout(find);
  note_ = new QLabel(this);
  v->addWidget(note_);
  connect(findButton, &QPushButton::clicked, this, [this] {
    // "Find" starts again at the top, while "Find next" goes on from the stored row.
    findIndex_ = 0;
    FindNext();
  });
  connect(nextButton, &QPushButton::clicked, this, [this] { FindNext(); });
  auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
  v->addWidget(ok);
  resize(640, 420);
}

// With matches in rows 3 and 7, the first call selects 3 and stores 4, the second selects 7 and
// stores 8. A third finds nothing and leaves both the selection and findIndex_ alone; the search
// does not wrap round.
bool TPreviewWindow::FindNext() {
  const int row = model_->Find(search_->text(), findIndex_);
  if (row < 0) {
    note_->setText(_("No more matches found!"));
    return false;
  }
  note_->clear();
  findIndex_ = row + 1;
  const QModelIndex index = model_->index(row, 0);
  view_->setCurrentIndex(index);
  view_->scrollTo(index);
  return true;
}

}  // namespace arcavel
