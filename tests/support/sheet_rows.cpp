#include "support/sheet_rows.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTextEdit>

#include <optional>

#include "shared/bottom_sheet.h"
#include "shared/clickable_card.h"

namespace {

BottomSheet* openSheet(QWidget* window) {
  BottomSheet* open = nullptr;
  for (BottomSheet* s : window->findChildren<BottomSheet*>())
    if (s->isVisible()) open = s;  // the last one opened lies on top
  return open;
}

bool isRow(QWidget* w) {
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<ClickableCard*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
         qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

// A list with a scroll of its own (not a text field): a row of the sheet too.
bool isList(QWidget* w) {
  return qobject_cast<QAbstractItemView*>(w) || qobject_cast<QScrollArea*>(w);
}

// The height of a list's first row (none when it is empty): the list must show at
// least that much, or it has collapsed and none of its rows can be reached.
std::optional<int> firstRowHeight(QWidget* list) {
  if (auto* view = qobject_cast<QAbstractItemView*>(list)) {
    if (!view->model() || view->model()->rowCount(view->rootIndex()) == 0) return std::nullopt;
    return view->sizeHintForRow(0);
  }
  auto* scroll = qobject_cast<QScrollArea*>(list);
  QWidget* inner = scroll ? scroll->widget() : nullptr;
  if (!inner) return std::nullopt;
  QWidget* first = nullptr;
  int top = 0;
  for (QWidget* w : inner->findChildren<QWidget*>()) {
    if (!isRow(w) || !w->isVisibleTo(inner)) continue;
    const int y = w->mapTo(inner, QPoint(0, 0)).y();
    if (!first || y < top) {
      first = w;
      top = y;
    }
  }
  return first ? std::optional<int>(top + first->height()) : std::nullopt;
}

QString nameOf(QWidget* w) {
  QString text;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
  else if (auto* l = w->findChild<QLabel*>()) text = l->text();
  return QString("%1 %2 \"%3\"").arg(w->metaObject()->className(), w->objectName(), text);
}

}  // namespace

std::string sheetRowsOutsidePanel(QWidget* window) {
  QStringList faults;
  const QSize before = window->size();
  const auto restore = qScopeGuard([&] {
    window->resize(before);
    QCoreApplication::processEvents();
  });
  // First as it opened (a resize would place it again), then at both sizes.
  for (const QSize size : {before, QSize(1280, 800), QSize(600, 800)}) {
    window->resize(size);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    BottomSheet* sheet = openSheet(window);
    if (!sheet) return "no open sheet";
    const QString at = QString("%1×%2: ").arg(size.width()).arg(size.height());
    QWidget* panel = sheet->panel();
    if (!sheet->rect().contains(panel->geometry()) || sheet->geometry() != window->rect())
      faults << at + "the panel leaves the window";
    auto* scroll = panel->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    if (!scroll) return "sheet without its scroll area";
    QWidget* viewport = scroll->viewport();
    for (QWidget* w : sheet->content()->findChildren<QWidget*>()) {
      if (!(isRow(w) || isList(w)) || !w->isVisibleTo(sheet->content())) continue;
      // Rows of a list of their own scroll with it, not with the sheet.
      bool nested = false;
      for (QWidget* p = w->parentWidget(); p && p != sheet->content(); p = p->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(p)) nested = true;
      if (nested) continue;
      // Scrolled to as the user would, the whole row in view (ensureWidgetVisible
      // shows only a field's cursor).
      const QRect inContent(w->mapTo(sheet->content(), QPoint(0, 0)), w->size());
      QScrollBar* bar = scroll->verticalScrollBar();
      if (inContent.bottom() >= bar->value() + viewport->height()) bar->setValue(inContent.bottom() - viewport->height() + 1);
      if (inContent.top() < bar->value()) bar->setValue(inContent.top());
      const QRect shown(w->mapTo(viewport, QPoint(0, 0)), w->size());
      if (!viewport->rect().contains(shown))
        faults << at + nameOf(w) + QString(" at %1,%2 %3×%4 outside the visible %5×%6")
                                       .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                                       .arg(viewport->width()).arg(viewport->height());
      if (isList(w))
        if (const std::optional<int> first = firstRowHeight(w);
            first && static_cast<QAbstractScrollArea*>(w)->viewport()->height() < *first)
          faults << at + nameOf(w) + QString(" shows %1 pixels of the %2 its first row needs")
                                         .arg(static_cast<QAbstractScrollArea*>(w)->viewport()->height())
                                         .arg(*first);
    }
  }
  return faults.join('\n').toStdString();
}
