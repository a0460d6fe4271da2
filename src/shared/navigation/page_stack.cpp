#include "shared/navigation/page_stack.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStackedLayout>

// QStackedLayout, measured by its current page alone: it bypasses the layout items of
// hidden pages to ask every page directly. Showing or hiding a page invalidates the
// layout, so the page coming up is measured when it does.
class PageStack::Layout : public QStackedLayout {
 public:
  using QStackedLayout::QStackedLayout;

  QSize sizeHint() const override {
    const QWidget* page = currentWidget();
    if (!page) return {0, 0};
    QSize size = page->sizeHint();
    if (page->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) size.setWidth(0);
    if (page->sizePolicy().verticalPolicy() == QSizePolicy::Ignored) size.setHeight(0);
    return size.expandedTo({0, 0});
  }
  QSize minimumSize() const override {
    const QLayoutItem* item = shown();
    return item ? item->minimumSize().expandedTo({0, 0}) : QSize(0, 0);
  }
  bool hasHeightForWidth() const override {
    const QLayoutItem* item = shown();
    return item && item->hasHeightForWidth();
  }
  int heightForWidth(int width) const override {
    const QWidget* page = currentWidget();
    return qMax(page ? page->heightForWidth(width) : 0, minimumSize().height());
  }

 private:
  const QLayoutItem* shown() const { return currentIndex() >= 0 ? itemAt(currentIndex()) : nullptr; }
};

PageStack::PageStack(QWidget* parent) : QWidget(parent), layout_(new Layout(this)) {}

int PageStack::addWidget(QWidget* page) { return layout_->addWidget(page); }

void PageStack::removeWidget(QWidget* page) { layout_->removeWidget(page); }

QWidget* PageStack::currentWidget() const { return layout_->currentWidget(); }

void PageStack::setCurrentWidget(QWidget* page) { layout_->setCurrentWidget(page); }

int PageStack::currentIndex() const { return layout_->currentIndex(); }

int PageStack::count() const { return layout_->count(); }

QWidget* PageStack::widget(int index) const { return layout_->widget(index); }

int PageStack::indexOf(const QWidget* page) const { return layout_->indexOf(page); }

bool PageStack::event(QEvent* event) {
  // A window-modal dialog opened or closed: Qt hands the news to every widget of the
  // window, one event each. Widgets read whether they are blocked when they need to, and a
  // hidden page takes no input anyway; the page shown hears it as before.
  if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) {
    if (QWidget* page = currentWidget(); page && !page->isWindow()) QCoreApplication::sendEvent(page, event);
    return true;
  }
  return QWidget::event(event);
}
