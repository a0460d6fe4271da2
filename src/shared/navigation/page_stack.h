#pragma once

#include <QWidget>

class QStackedLayout;

// Pages of which one is shown at a time, as QStackedWidget holds them, but sized by the
// page shown only. QStackedWidget measures every page it holds (sizeHint, minimum size,
// height for a width) at each layout pass of the window, and hands a modal dialog's
// blocking of the window to every widget of every page: with the pages of every tab
// visited, that is most of the window's widgets on every tap. A page put away is measured
// again when it is shown.
class PageStack : public QWidget {
  Q_OBJECT
 public:
  explicit PageStack(QWidget* parent = nullptr);

  // Adds a page; the first one added is shown, the others wait hidden.
  int addWidget(QWidget* page);
  // Takes a page out (it stays a child, as QStackedWidget leaves it).
  void removeWidget(QWidget* page);
  QWidget* currentWidget() const;
  void setCurrentWidget(QWidget* page);
  int currentIndex() const;
  int count() const;
  QWidget* widget(int index) const;
  int indexOf(const QWidget* page) const;

 protected:
  bool event(QEvent* event) override;

 private:
  class Layout;
  Layout* layout_;
};
