#include "shared/navigation/app_shell.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "shared/navigation/page_stack.h"
#include "shared/theme.h"
#include "shared/material_icons.h"

namespace {

QFrame* divider(QWidget* parent, bool vertical) {
  auto* line = new QFrame(parent);
  line->setProperty("divider", true);
  if (vertical)
    line->setFixedWidth(1);
  else
    line->setFixedHeight(1);
  return line;
}

QFont labelFont(const QFont& base, bool rail) {
  QFont f = base;
  f.setPixelSize(rail ? 12 : 11);
  f.setWeight(QFont::DemiBold);
  f.setStyleName(QString());
  return f;
}

constexpr int kDestinationLabelFlags = Qt::AlignHCenter | Qt::AlignTop;
// The selection pill's band, and the label's place under it.
constexpr int kPillTop = 6;
constexpr int kPillBottom = kPillTop + 32;
constexpr int kLabelTop = 42;

}  // namespace

// Picks the rail or the bar for the width it is about to lay out: on the first
// show the layout runs before the shell hears of its size, and would otherwise
// lay the page out under a bottom bar, then again beside the rail.
class AppShell::ShellLayout : public QHBoxLayout {
 public:
  explicit ShellLayout(AppShell* shell) : QHBoxLayout(shell), shell_(shell) {}
  void setGeometry(const QRect& rect) override {
    if (shell_->updateLayoutMode(rect.width())) {
      // The column under the rail or above the bar measures again too.
      for (int i = 0; i < count(); ++i)
        if (QLayout* column = itemAt(i)->layout()) column->invalidate();
    }
    QHBoxLayout::setGeometry(rect);
  }

 private:
  AppShell* shell_;
};

const QList<TabDef>& AppShell::tabs() {
  static const QList<TabDef> rows{
      {"/dashboard", "Tableau de bord", "dashboard"},
      {"/clients", "Clients", "people"},
      {"/missions", "Missions", "assignment"},
      {"/biens", "Biens", "home_work"},
      {"/ca", "CA", "euro"},
      {"/reglages", "Réglages", "settings"},
  };
  return rows;
}

NavigationDestination::NavigationDestination(const TabDef& tab, bool rail, QWidget* parent)
    : QAbstractButton(parent), icon_(tab.icon), rail_(rail) {
  setText(tab.label);
  setAccessibleName(tab.label);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  if (rail)
    setFixedSize(sizeHint());
  else
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

const LaidOutText* NavigationDestination::label() const {
  return LaidOutText::keep(label_, text(), labelFont(font(), rail_), kDestinationLabelFlags);
}

// A rail destination is as wide as its label needs, 80 at least.
QSize NavigationDestination::sizeHint() const {
  if (!rail_) return {72, 68};
  if (!hint_.isValid() || hintText_ != text()) {
    const LaidOutText* laid = label();
    const int advance = laid ? qRound(laid->advance())
                             : QFontMetrics(labelFont(font(), rail_)).horizontalAdvance(text());
    hint_ = QSize(qMax(80, advance + 16), 68);
    hintText_ = text();
  }
  return hint_;
}

void NavigationDestination::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) hint_ = QSize();
  QAbstractButton::changeEvent(event);
}

void NavigationDestination::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void NavigationDestination::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void NavigationDestination::paintEvent(QPaintEvent*) {
  const AppTheme& t = appTheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int pillWidth = rail_ ? 56 : 64;
  const QRectF pill((width() - pillWidth) / 2.0, kPillTop, pillWidth, kPillBottom - kPillTop);
  if (isChecked() || hovered_ || hasFocus()) {
    QPainterPath path;
    path.addRoundedRect(pill, 16, 16);
    QColor fill = isChecked() ? t.navigationIndicator() : t.scheme.onSurface;
    if (!isChecked()) fill.setAlphaF(hasFocus() ? 0.12 : 0.06);
    p.fillPath(path, fill);
  }
  const QColor fg = isChecked() ? t.scheme.primary : t.scheme.onSurfaceVariant;
  // Drawn once in each colour (at start, the icon font's thread has drawn them
  // already); painted again only on a screen of another pixel ratio.
  const QRectF iconBox(pill.center() - QPointF(12, 12), QSizeF(24, 24));
  if (iconColor_ != fg || iconPixmap_.isNull()) {
    iconPixmap_ = MaterialIcons::pixmap(icon_, 24, fg);
    iconColor_ = fg;
  }
  if (qFuzzyCompare(iconPixmap_.devicePixelRatio(), devicePixelRatioF()))
    p.drawPixmap(iconBox.topLeft(), iconPixmap_);
  else
    MaterialIcons::paint(&p, iconBox, icon_, fg);

  const QFont f = labelFont(font(), rail_);
  p.setFont(f);
  p.setPen(isChecked() ? t.scheme.onSurface : t.scheme.onSurfaceVariant);
  const QRect box(2, kLabelTop, width() - 4, 18);
  const LaidOutText* laid = label();
  if (laid && laid->drawUnelided(&p, box, kDestinationLabelFlags)) return;
  if (!rail_ && drawWrappedLabel(&p)) return;
  p.drawText(box, kDestinationLabelFlags, QFontMetrics(f).elidedText(text(), Qt::ElideRight, box.width()));
}

// In a narrow window a bar destination can be narrower than its label: the label
// is broken between its words and raised as far as its lines need, never onto the pill.
bool NavigationDestination::drawWrappedLabel(QPainter* painter) const {
  constexpr int flags = kDestinationLabelFlags | Qt::TextWordWrap;
  const int w = width() - 4;
  const LaidOutText* laid = LaidOutText::keep(wrappedLabel_, text(), labelFont(font(), rail_), flags, w);
  if (!laid || laid->widestUnbreakable() > w) return false;
  const int h = laid->boundingRect(QRect(0, 0, w, height()), flags).height();
  const int top = qMin(kLabelTop, height() - h);
  if (top < kPillBottom) return false;
  return laid->draw(painter, QRect(2, top, w, h), flags);
}

void showPage(PageStack* navigator, QWidget* page) {
  QWidget* shown = navigator->currentWidget();
  if (shown && shown != page) {
    shown->setUpdatesEnabled(false);
    navigator->setCurrentWidget(page);
  }
  if (page->updatesEnabled()) return;
  // Turned back on, every widget of the page asks to be painted, the page first: Qt paints
  // the opaque page alone, then all of it again under its widgets' requests. Stacked anew
  // first, the page's whole area is to be painted from the window, which takes in every
  // request: the page is painted once.
  if (page->isVisible()) {
    page->lower();
    page->raise();
  }
  page->setUpdatesEnabled(true);
}

AppShell::AppShell(QWidget* parent) : QWidget(parent) {
  auto* outer = new ShellLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  rail_ = new QWidget(this);
  rail_->setObjectName("navigationRail");
  rail_->setProperty("surface", "bar");
  rail_->setAttribute(Qt::WA_StyledBackground);
  auto* railLayout = new QVBoxLayout(rail_);
  railLayout->setContentsMargins(8, 16, 8, 16);
  railLayout->setSpacing(8);

  branches_ = new PageStack(this);
  for (int i = 0; i < tabs().size(); ++i) {
    auto* r = new NavigationDestination(tabs()[i], true, rail_);
    railLayout->addWidget(r, 0, Qt::AlignHCenter);
    railButtons_ << r;
    connect(r, &QAbstractButton::clicked, this, [this, i] { select(i); });
  }
  railLayout->addStretch(1);
  int railWidth = 0;
  for (auto* r : railButtons_) railWidth = qMax(railWidth, r->sizeHint().width());
  for (auto* r : railButtons_) r->setFixedWidth(railWidth);

  railDivider_ = divider(this, true);
  column_ = new QVBoxLayout();
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(branches_, 1);
  outer->addWidget(rail_);
  outer->addWidget(railDivider_);
  outer->addLayout(column_, 1);

  // The rail or the bar is chosen when the shell is first laid out or resized.
  setCurrentIndex(0);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    for (auto* d : railButtons_ + barButtons_) d->update();
  });
}

PageStack* AppShell::branchNavigator(int index) {
  if (index < 0 || index >= tabs().size()) return nullptr;
  // In branch order, each at its branch's index.
  while (navigators_.size() <= index) {
    auto* nav = new PageStack(branches_);
    nav->setObjectName("branchNavigator" + QString::number(navigators_.size()));
    branches_->addWidget(nav);
    navigators_ << nav;
  }
  return navigators_[index];
}

QWidget* AppShell::bottomBar() {
  makeBar();
  return bar_;
}

QList<NavigationDestination*> AppShell::barDestinations() {
  makeBar();
  return barButtons_;
}

void AppShell::makeBar() {
  if (bar_) return;
  bar_ = new QWidget(this);
  bar_->setObjectName("navigationBar");
  bar_->setProperty("surface", "bar");
  bar_->setAttribute(Qt::WA_StyledBackground);
  bar_->setFixedHeight(68);
  bar_->setVisible(!usesRail_);
  auto* barLayout = new QHBoxLayout(bar_);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setSpacing(0);
  for (int i = 0; i < tabs().size(); ++i) {
    auto* b = new NavigationDestination(tabs()[i], false, bar_);
    b->setChecked(i == current_);
    barLayout->addWidget(b, 1);
    barButtons_ << b;
    connect(b, &QAbstractButton::clicked, this, [this, i] { select(i); });
    // Tab goes from each rail destination to the bar's, as it would had they
    // been made together.
    QWidget::setTabOrder(railButtons_[i], b);
  }
  barDivider_ = divider(this, false);
  barDivider_->setVisible(!usesRail_);
  column_->addWidget(barDivider_);
  column_->addWidget(bar_);
}

void AppShell::setCurrentIndex(int index) {
  current_ = index;
  showPage(branches_, branchNavigator(index));
  for (int i = 0; i < railButtons_.size(); ++i) railButtons_[i]->setChecked(i == index);
  for (int i = 0; i < barButtons_.size(); ++i) barButtons_[i]->setChecked(i == index);
}

void AppShell::select(int index) {
  // A click unchecks a checked button; the current section stays selected.
  setCurrentIndex(current_);
  if (index != current_) Q_EMIT destinationSelected(index);
}

void AppShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateLayoutMode(width());
}

bool AppShell::updateLayoutMode(int width) {
  // A page added while the window is built lays the shell out at no real width:
  // the mode waits for the window's first show.
  if (!window()->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
  const bool rail = width >= kRailMinWidth;
  if (rail == usesRail_ && layoutModeSet_) return false;
  layoutModeSet_ = true;
  usesRail_ = rail;
  if (!usesRail_) makeBar();
  rail_->setVisible(usesRail_);
  railDivider_->setVisible(usesRail_);
  if (bar_) {
    bar_->setVisible(!usesRail_);
    barDivider_->setVisible(!usesRail_);
  }
  return true;
}
