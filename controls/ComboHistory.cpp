/*
 * Moves plain history lists between an ini file and a combo box, and hides the drop-down button of
 * a combo with fewer than two entries. Loading and inserting both rebuild the items, select the
 * first and then choose the style by the count. The simple style is one shared object, and a
 * dynamic property on each combo records whether it is in use.
 */
#include "controls/ComboHistory.h"

#include "base/HistoryIni.h"
#include "base/MemIniFile.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace arcavel {

// ---- simple combo style ---------------------------------------------------------------------

namespace {

const char *const kSimpleProperty = "arcavelSimpleCombo";

// A combo box drawn as an edit field, without a drop-down button.
class TSimpleComboStyle : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the style it is given, so it gets a new instance made by name
  // and not the application's own style object.
  TSimpleComboStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                       const QWidget *widget) const override {
    if (cc == CC_ComboBox) {
      // The empty rectangle leaves no arrow to draw or hit, and the edit field takes its room: a
      // 100 x 24 combo gets a field of 94 x 20.
      if (sc == SC_ComboBoxArrow) return {};
      if (sc == SC_ComboBoxEditField) return opt->rect.adjusted(3, 2, -3, -2);
    }
    return QProxyStyle::subControlRect(cc, opt, sc, widget);
  }

  void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                          const QWidget *widget) const override {
    if (cc == CC_ComboBox) {
      QStyleOptionFrame frame;
      frame.QStyleOption::operator=(*opt);
      frame.lineWidth = 1;
      frame.features = QStyleOptionFrame::None;
      drawPrimitive(PE_PanelLineEdit, &frame, p, widget);
      // Returning before the base style keeps the combo's own frame and arrow from being painted.
      return;
    }
    QProxyStyle::drawComplexControl(cc, opt, p, widget);
  }
};

}  // namespace

// One style for every simple combo, owned by the application: a widget's style must outlive
// the widget, whose destructor still looks at it.
static QStyle *SimpleComboStyle() {
  // The pointer turns null when the application deletes the style, so a later application object
  // gets a new one instead of a dangling pointer.
  static QPointer<TSimpleComboStyle> style;
  if (!style) {
    style = new TSimpleComboStyle;
    style->setParent(qApp);
  }
  return style;
}

void SetComboSimpleStyle(QComboBox *combo, bool simple) {
  // A combo without the property counts as not simple, so asking for the normal style on a fresh
  // combo does nothing.
  if (IsComboSimpleStyle(combo) == simple) return;
  combo->setProperty(kSimpleProperty, simple);
  // A null style returns the combo to the application's style. setStyle takes no ownership, which
  // is why the shared style has the application as parent.
  combo->setStyle(simple ? SimpleComboStyle() : nullptr);
  combo->updateGeometry();
  combo->update();
}

bool IsComboSimpleStyle(const QComboBox *combo) { return combo->property(kSimpleProperty).toBool(); }

// ---- plain history lists on combo and list boxes ------------------------------------------

void LoadComboHistory(const QString &fileName, const QString &section, QComboBox *combo, int maxCount, bool quoted) {
  if (maxCount < 0) maxCount = combo->maxVisibleItems();
  const TMemIniFile ini(fileName);
  // Leaves before clear, so the combo keeps its items, selection and style.
  if (!ini.SectionExists(section)) return;
  QStringList list;
  LoadHistory(ini, section, QStringLiteral("History"), list, quoted, maxCount);
  combo->clear();
  combo->addItems(list);
  if (combo->count() > 0) combo->setCurrentIndex(0);
  SetComboSimpleStyle(combo, combo->count() < 2);
}

void SaveComboHistory(const QString &fileName, const QString &section, bool eraseFirst, const QComboBox *combo,
                      int maxCount, bool quoted) {
  if (maxCount < 0) maxCount = combo->maxVisibleItems();
  QStringList list;
  // Takes the list entries only; text typed into the edit field is saved only if it was added
  // before, as by InsertComboHistory.
  for (int i = 0; i < combo->count(); ++i) list.append(combo->itemText(i));
  SaveHistoryToFile(fileName, section, QStringLiteral("History"), eraseFirst, list, quoted, maxCount);
}

void InsertComboHistory(QComboBox *combo, const QString &text) {
  QStringList list;
  for (int i = 0; i < combo->count(); ++i) list.append(combo->itemText(i));
  // Works on a copy of the items, which is then put back as a whole, so slots connected to the
  // combo's index signals may run during the refill.
  AddHistoryItem(list, text, combo->maxVisibleItems());
  combo->clear();
  combo->addItems(list);
  if (combo->count() > 0) combo->setCurrentIndex(0);
  // A fixed list keeps its present style even with one entry, whereas LoadComboHistory sets the
  // style for either kind.
  if (combo->isEditable()) SetComboSimpleStyle(combo, combo->count() < 2);
}

QString GetSelectedText(const QListWidget *list) {
  const QList<QListWidgetItem *> selected = list->selectedItems();
  // With several items selected, only the first of the returned list counts.
  return selected.isEmpty() ? QString() : selected.first()->text();
}

}  // namespace arcavel
