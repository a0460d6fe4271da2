#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "shared/laid_out_text.h"

class PageStack;
class QPainter;
class QVBoxLayout;

// Makes page the navigator's current page. Around a switch, the navigator turns updates
// off and on again through every widget of every page it holds; a page put away keeps
// its own updates off, so that this walk passes it by.
void showPage(PageStack* navigator, QWidget* page);

// One top-level section of the shell.
struct TabDef {
  QString path;
  QString label;
  QString icon;  // Material Icons name
};

// A navigation destination: icon above label, with the selection pill.
class NavigationDestination : public QAbstractButton {
  Q_OBJECT
 public:
  NavigationDestination(const TabDef& tab, bool rail, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString icon_;
  bool rail_;
  bool hovered_ = false;
  // The label laid out once, measured and painted from that layout; nullptr
  // when it must be measured and drawn by QFontMetrics and QPainter.
  const LaidOutText* label() const;
  // A bar label too long for one line, drawn wrapped in the room under the pill;
  // false when it does not fit there either.
  bool drawWrappedLabel(QPainter* painter) const;
  // Measured once, again for another text or after a font or style change.
  mutable QSize hint_;
  mutable QString hintText_;
  mutable LaidOutText label_;
  mutable LaidOutText wrappedLabel_;
  QPixmap iconPixmap_;
  QColor iconColor_;
};

// The frame around the six sections: a navigation rail on the left from 700 px
// wide, a bottom navigation bar below that. Each section shows its own
// navigator (a stack of pages), all kept alive. The bar and the navigator of a
// section are made when first needed: at start the window shows the rail and
// the first section only.
class AppShell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRailMinWidth = 700;
  static const QList<TabDef>& tabs();

  explicit AppShell(QWidget* parent = nullptr);

  PageStack* branchNavigator(int index);
  void setCurrentIndex(int index);
  int currentIndex() const { return current_; }
  bool usesRail() const { return usesRail_; }
  QWidget* rail() const { return rail_; }
  QWidget* bottomBar();
  QList<NavigationDestination*> railDestinations() const { return railButtons_; }
  QList<NavigationDestination*> barDestinations();

 Q_SIGNALS:
  // The user chose another section (never emitted for the current one).
  void destinationSelected(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class ShellLayout;
  // True when it switched between the rail and the bar.
  bool updateLayoutMode(int width);
  void select(int index);
  void makeBar();

  QWidget* rail_;
  QWidget* railDivider_;
  QWidget* bar_ = nullptr;
  QWidget* barDivider_ = nullptr;
  QVBoxLayout* column_;
  PageStack* branches_;
  QList<PageStack*> navigators_;
  QList<NavigationDestination*> railButtons_;
  QList<NavigationDestination*> barButtons_;
  int current_ = 0;
  bool usesRail_ = true;
  bool layoutModeSet_ = false;
};
