#include "features/dashboard/dashboard_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "shared/navigation/screen_registry.h"
#include "shared/scroll_area.h"
#include "shared/theme.h"
#include "features/dashboard/dashboard_values.h"
#include "features/dashboard/drive_badge.h"
#include "features/dashboard/tool_grid.h"
#include "features/dashboard/tools/pick_mission.h"
#include "shared/after_first_frame.h"
#include "shared/clock.h"
#include "shared/confirm_dialog.h"
#include "shared/form_fields.h"
#include "shared/laid_out_text.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/text_label.h"
#include "shared/theme_color.h"

namespace {

const AppStyleRules homeRules([](const AppTheme& theme) {
  QString css = QStringLiteral(
                    "QWidget#dashboardHeader { background: %1; }\n"
                    "QLabel#todayTime { background: %2; color: %1; border-radius: 8px; padding: 4px 8px; font-weight: 700; }\n"
                    "QFrame#backupCard QLabel { background: transparent; }\n")
                    .arg(theme.scheme.primary.name(), withOpacity(theme.scheme.primary, 0.12).name(QColor::HexArgb));
  for (const QColor& accent : {dashboard::kBackupOverdue, dashboard::kBackupDue})
    css += QStringLiteral("QFrame#backupCard[accent=\"%1\"] { background: %2; border-radius: 12px; }\n")
               .arg(accent.name(), withOpacity(accent, 0.12).name(QColor::HexArgb));
  return css;
});

// Something the widget holding it draws where its layout puts it, as the label
// that showed it there would: a label for each was one more widget to make,
// style and lay out before the first frame.
class PaintedItem : public QLayoutItem {
 public:
  using QLayoutItem::QLayoutItem;
  virtual void paint(QPainter& painter) const = 0;
};

// An icon, placed as a label of the icon's size.
class IconItem : public PaintedItem {
 public:
  IconItem(QWidget* host, const QString& icon, int size, const QColor& color, Qt::Alignment alignment)
      : PaintedItem(alignment), host_(host), pixmap_(MaterialIcons::pixmap(icon, size, color)), size_(size, size) {}

  QSize sizeHint() const override { return size_; }
  QSize minimumSize() const override { return size_; }
  QSize maximumSize() const override {
    // Aligned, it takes the room it is given and sits in it.
    QSize s = size_;
    if (alignment() & Qt::AlignHorizontal_Mask) s.setWidth(QLAYOUTSIZE_MAX);
    if (alignment() & Qt::AlignVertical_Mask) s.setHeight(QLAYOUTSIZE_MAX);
    return s;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool isEmpty() const override { return false; }
  QRect geometry() const override { return placed_; }
  void setGeometry(const QRect& rect) override {
    const QSize room = rect.size().boundedTo(size_);
    int x = rect.x();
    int y = rect.y();
    if (alignment() & Qt::AlignRight)
      x += rect.width() - room.width();
    else if (!(alignment() & Qt::AlignLeft))
      x += (rect.width() - room.width()) / 2;
    if (alignment() & Qt::AlignBottom)
      y += rect.height() - room.height();
    else if (!(alignment() & Qt::AlignTop))
      y += (rect.height() - room.height()) / 2;
    const QRect placed(QPoint(x, y), size_);
    if (placed == placed_) return;
    host_->update(placed_);
    placed_ = placed;
    host_->update(placed_);
  }
  void paint(QPainter& painter) const override {
    host_->style()->drawItemPixmap(&painter, placed_, Qt::AlignLeft | Qt::AlignVCenter, pixmap_);
  }

 private:
  QWidget* host_;
  QPixmap pixmap_;
  QSize size_;
  QRect placed_;
};

// A text aligned in the place it gets, as a label showing it there would be
// placed and would draw it: one line as wide as the text, wrapped at word
// boundaries only where the place is narrower (a narrow window), or, when it may
// be cut with an ellipsis, of no width of its own; in a colour of its own or the
// holder's text colour.
class TextItem : public PaintedItem {
 public:
  enum Fit { whole, elided };
  TextItem(QWidget* host, const QString& text, const QFont& font, const QColor& color, Fit fit,
           Qt::Alignment alignment)
      : host_(host), text_(text), font_(font), color_(color), fit_(fit), alignment_(alignment) {
    const int flags = Qt::TextExpandTabs;
    const QRect box(0, 0, 2000, 2000);
    const LaidOutText* laid = LaidOutText::keep(measured_, text_, font_, flags, box.width());
    const QRect bounds = laid ? laid->boundingRect(box, flags) : QFontMetrics(font_).boundingRect(box, flags, text_);
    size_ = QSize(fit_ == elided ? 0 : bounds.width(), bounds.height());
  }

  QSize sizeHint() const override { return size_; }
  QSize minimumSize() const override {
    if (fit_ == elided) return size_;
    // Down to its widest word, read off the line measured the first time a layout asks.
    if (widestWord_ < 0) {
      const int flags = Qt::TextExpandTabs | Qt::TextWordWrap;
      const QRect box(0, 0, 1, 100000);
      const int widest = measured_.isValid() ? int(std::ceil(measured_.widestUnbreakable()))
                                             : QFontMetrics(font_).boundingRect(box, flags, text_).width();
      widestWord_ = std::min(size_.width(), widest);
    }
    return {widestWord_, size_.height()};
  }
  QSize maximumSize() const override { return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}; }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return fit_ == whole; }
  int heightForWidth(int width) const override {
    if (width >= size_.width()) return size_.height();
    const int flags = Qt::TextExpandTabs | Qt::TextWordWrap;
    const LaidOutText* laid = LaidOutText::keep(wrapped_, text_, font_, flags, width);
    const QRect box(0, 0, width, 100000);
    return (laid ? laid->boundingRect(box, flags) : QFontMetrics(font_).boundingRect(box, flags, text_)).height();
  }
  bool isEmpty() const override { return false; }
  QRect geometry() const override { return rect_; }
  void setGeometry(const QRect& rect) override {
    if (rect == rect_) return;
    host_->update(rect_);
    rect_ = rect;
    host_->update(rect_);
  }
  void paint(QPainter& painter) const override {
    painter.save();
    painter.setFont(font_);
    painter.setPen(color_.isValid() ? color_ : host_->palette().color(QPalette::WindowText));
    int flags = fit_ == elided ? int(alignment_) : alignment_ | Qt::TextExpandTabs;
    if (fit_ == whole && rect_.width() < size_.width()) flags |= Qt::TextWordWrap;
    // The line measured is the line drawn, when its width allows.
    const LaidOutText* laid = measured_.matches(text_, font_, flags, rect_.width())
                                  ? &measured_
                                  : LaidOutText::keep(drawn_, text_, font_, flags, rect_.width());
    if (fit_ == whole) {
      if (!laid || !laid->draw(&painter, rect_, flags)) painter.drawText(rect_, flags, text_);
    } else if (!laid || !laid->drawUnelided(&painter, rect_, flags)) {
      painter.drawText(rect_, flags, QFontMetrics(font_).elidedText(text_, Qt::ElideRight, rect_.width()));
    }
    painter.restore();
  }

 private:
  QWidget* host_;
  QString text_;
  QFont font_;
  QColor color_;
  Fit fit_;
  Qt::Alignment alignment_;
  QSize size_;
  QRect rect_;
  LaidOutText measured_;
  mutable LaidOutText drawn_;
  mutable LaidOutText wrapped_;
  mutable int widestWord_ = -1;
};

// A widget that draws the icons of its layout over its own look.
template <class Base>
class IconHost : public Base {
 public:
  using Base::Base;

  IconItem* icon(const QString& name, int size, const QColor& color, Qt::Alignment alignment = {}) {
    return new IconItem(this, name, size, color, alignment);
  }
  TextItem* text(const QString& text, const QFont& font, const QColor& color = {},
                 TextItem::Fit fit = TextItem::whole, Qt::Alignment alignment = Qt::AlignCenter) {
    // A drawn text is no label that assistive technologies could read: its holder is
    // named after the first, and described by the second, unless named or described already.
    if (this->accessibleName().isEmpty())
      this->setAccessibleName(text);
    else if (this->accessibleDescription().isEmpty())
      this->setAccessibleDescription(text);
    return new TextItem(this, text, font, color, fit, alignment);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    Base::paintEvent(event);
    if (!this->layout()) return;
    QPainter painter(this);
    paintIcons(painter, this->layout());
  }

 private:
  static void paintIcons(QPainter& painter, QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (auto* painted = dynamic_cast<PaintedItem*>(item))
        painted->paint(painter);
      else if (QLayout* inner = item->layout())
        paintIcons(painter, inner);
    }
  }
};

using IconFrame = IconHost<QFrame>;

// A card that answers a tap anywhere on it.
class TapCard : public IconFrame {
 public:
  explicit TapCard(std::function<void()> onTap, QWidget* parent = nullptr)
      : IconFrame(parent), onTap_(std::move(onTap)) {
    setProperty("card", true);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
      // The page may rebuild and take this card away while it answers.
      QTimer::singleShot(0, this, onTap_);
    }
    QFrame::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> onTap_;
};


// The holder's font in a size and weight, as a label's style sheet would set them
// (weight 0: the holder's).
QFont textFont(const QWidget* holder, int pixelSize, int weight = 0) {
  QFont font = holder->font();
  font.setPixelSize(pixelSize);
  if (weight) font.setWeight(QFont::Weight(weight));
  return font;
}

// Every widget of the page is made inside its final parent: one placed later
// would be restyled, with all it holds, at each level it is placed in. A font
// of its own rather than a style sheet of its own: Qt would read each label's
// sheet apart, and twice when it is only declarations.
QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new TextLabel(text, parent);
  label->setFont(font);
  return label;
}

QToolButton* closeButton(const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setProperty("variant", "icon");
  button->setIcon(MaterialIcons::icon(QStringLiteral("close"), 20, appTheme().scheme.onSurfaceVariant));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(QStringLiteral("Fermer"));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QPushButton* filledButton(const QString& text, const QString& icon, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setProperty("variant", "filled");
  button->setIcon(MaterialIcons::icon(icon, 18, appTheme().scheme.onPrimary));
  button->setIconSize(QSize(18, 18));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Empty space around one widget, kept by a layout rather than a widget of its own.
QVBoxLayout* padded(QWidget* widget, int left, int top, int right, int bottom) {
  auto* box = new QVBoxLayout;
  box->setContentsMargins(left, top, right, bottom);
  box->addWidget(widget);
  return box;
}

// A card row that opens something: a leading widget or icon, two lines of text
// the card draws, a chevron. The caller adds the leading one to the row first.
QHBoxLayout* rowCardLayout(TapCard* card) {
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 10, 12, 10);
  row->setSpacing(16);
  return row;
}

// The two lines, placed as two labels in a column would be, and the chevron.
void finishRowCard(TapCard* card, QHBoxLayout* row, TextItem* first, TextItem* second) {
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addItem(first);
  texts->addItem(second);
  row->addLayout(texts, 1);
  row->addItem(card->icon(QStringLiteral("chevron_right"), 24, appTheme().scheme.onSurfaceVariant));
}

using Section = IconHost<QWidget>;

// A section of the page: its title above what the caller adds to the returned column.
QVBoxLayout* sectionColumn(Section* section, const QString& name, const QString& icon, const QString& title) {
  section->setObjectName(name);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(16, 20, 16, 8);
  row->setSpacing(8);
  row->addItem(section->icon(icon, 18, appTheme().scheme.primary));
  // As a "titleMedium" label, in bold.
  row->addItem(section->text(title, textFont(section, 16, QFont::Bold), appTheme().scheme.onSurface, TextItem::whole,
                             Qt::AlignLeft | Qt::AlignVCenter));
  row->setStretch(row->count() - 1, 1);
  column->addLayout(row);
  return column;
}

QWidget* statPill(const QString& icon, const QString& label, const QString& value, const QColor& color,
                  std::function<void()> onTap, QWidget* parent) {
  auto* pill = new TapCard(std::move(onTap), parent);
  pill->setObjectName("statPill");
  pill->setProperty("label", label);
  pill->setProperty("value", value);
  pill->setAccessibleName(label);
  pill->setAccessibleDescription(value);
  auto* column = new QVBoxLayout(pill);
  column->setContentsMargins(4, 10, 4, 10);
  column->setSpacing(2);
  column->addItem(pill->icon(icon, 22, color, Qt::AlignHCenter));
  column->addItem(pill->text(value, textFont(pill, 15, QFont::Bold), color));
  column->addItem(pill->text(label, textFont(pill, 11), appTheme().scheme.onSurfaceVariant));
  return pill;
}

QWidget* toolTile(const QString& icon, const QString& label, std::function<void()> onTap, QWidget* parent) {
  auto* tile = new TapCard(std::move(onTap), parent);
  tile->setObjectName("toolTile");
  tile->setProperty("label", label);
  tile->setToolTip(label);
  auto* column = new QVBoxLayout(tile);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(5);
  column->addStretch(1);
  column->addItem(tile->icon(icon, 22, appTheme().scheme.primary, Qt::AlignHCenter));
  QFont f = tile->font();
  f.setPointSizeF(10.5 * 72.0 / 96.0);
  column->addItem(tile->text(label, f, {}, TextItem::elided));
  column->addStretch(1);
  return tile;
}

}  // namespace

const QList<DashboardScreen::Tool>& DashboardScreen::tools() {
  static const QList<Tool> list{
      {QStringLiteral("Optimisateur de trajet"), QStringLiteral("route"), QStringLiteral("RouteOptimizerScreen")},
      {QStringLiteral("Calcul surfaces"), QStringLiteral("square_foot"), QStringLiteral("SurfaceCalculatorScreen")},
      {QStringLiteral("Mémo normes"), QStringLiteral("menu_book"), QStringLiteral("MemoNormesScreen")},
      {QStringLiteral("Test vitrage"), QStringLiteral("window"), QStringLiteral("GlazingTestScreen")},
      {QStringLiteral("Masques solaires"), QStringLiteral("wb_sunny"), QStringLiteral("SolarMaskScreen")},
      {QStringLiteral("HAP"), QStringLiteral("science"), QString()},
      {QStringLiteral("Infos BDNB"), QStringLiteral("apartment"), QStringLiteral("BdnbScreen")},
      {QStringLiteral("Générer des ERP gratuitement"), QStringLiteral("gavel"), QStringLiteral("ErpScreen")},
      {QStringLiteral("Réseaux énergétiques"), QStringLiteral("bolt"), QStringLiteral("ReseauxScreen")},
  };
  return list;
}

DashboardScreen::DashboardScreen(std::shared_ptr<Figures> figures, ProviderScope& scope, Router& router,
                                 QWidget* parent)
    : QWidget(parent), figures_(std::move(figures)), scope_(scope), router_(router) {
  setObjectName("dashboardScreen");
  setProperty("surface", "page");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new ScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Transparent, as scrolled content is: the window's own fill beneath gives the
  // page its colour. As a page of its own it was filled twice, by its palette
  // (the scroll area makes its content fill itself) and then by its style.
  auto* body = new QWidget;
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(0);
  scroll->setWidget(body);
  outer->addWidget(scroll);

  if (figures_)
    connect(figures_.get(), &LiveQueryBase::updated, this, [this] {
      if (shownFigures_ && *shownFigures_ == this->figures()) return;
      if (!rebuildQueued_ && shownFigures_ && showCounts(*shownFigures_, this->figures())) {
        shownFigures_ = this->figures();
        return;
      }
      scheduleRebuild();
    });
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &DashboardScreen::scheduleRebuild);
  connect(&scope_, &ProviderScope::changed, this, [this](const QString& key) {
    if (key == driveStatusProvider.name) watchDriveStatus();
  });
  watchDriveStatus();

  // The reminder first, then one attempt at an automatic drive backup; a
  // backup made reads the reminder again. The attempt reads the keyring: after
  // the first frame, as the Drive status does.
  reminder_ = getReminderState();
  connect(&BackupReminderEvents::instance(), &BackupReminderEvents::changed, this, [this] {
    const BackupReminderState state = getReminderState();
    if (reminder_ && *reminder_ == state) return;
    reminder_ = state;
    scheduleRebuild();
  });
  afterFirstFrame(this, [this] {
    maybeAutoBackupToDrive(*scope_.read(driveAuthProvider), this, [this](bool uploaded) {
      if (!uploaded) return;
      reminder_ = getReminderState();
      scheduleRebuild();
    });
  });
  rebuild();
}

const DashboardFigures& DashboardScreen::figures() const {
  static const DashboardFigures none;
  return figures_ ? figures_->value() : none;
}

void DashboardScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (figures_) figures_->setPaused(false);
}

void DashboardScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (figures_) figures_->setPaused(true);
}

DriveStatus DashboardScreen::driveStatus() const {
  if (!drive_) return DriveStatus::checking;
  // A token store that cannot be read leaves no connection to show; reconnecting stays offered.
  if (drive_->hasError()) return DriveStatus::disconnected;
  return drive_->valueOr(DriveStatus::checking);
}

void DashboardScreen::watchDriveStatus() {
  if (drive_) disconnect(drive_.get(), nullptr, this, nullptr);
  drive_ = scope_.read(driveStatusProvider);
  connect(drive_.get(), &AsyncValueBase::changed, this, [this] {
    if (badge_) badge_->setStatus(driveStatus());
  });
  if (badge_) badge_->setStatus(driveStatus());
}

void DashboardScreen::scheduleRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildQueued_ = false;
    rebuild();
  });
}

void DashboardScreen::rebuild() {
  shownFigures_ = figures();
  countersRow_ = nullptr;
  // The cards kept in padding layouts go with them.
  for (int i = 0; i < content_->count(); ++i)
    if (QLayout* padding = content_->itemAt(i)->layout()) form_fields::clearLater(padding);
  form_fields::clearLater(content_);
  badge_ = nullptr;
  QWidget* page = content_->parentWidget();
  content_->addWidget(header(page));
  for (QLayout* card : {backupCard(page), onboardingCard(page), lastMissionCard(page), counters(page)})
    if (card) content_->addLayout(card);
  for (QWidget* section : {todaySection(page), toolsSection(page), footer(page)}) content_->addWidget(section);
  content_->addStretch(1);
}

QWidget* DashboardScreen::header(QWidget* parent) {
  auto* bar = new Section(parent);
  bar->setObjectName("dashboardHeader");
  bar->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 12, 16, 16);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // The text colour made for the primary colour: white on the light theme's
  // dark blue, dark blue on the dark theme's light blue.
  const QColor onPrimary = appTheme().scheme.onPrimary;
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
  texts->addItem(bar->text(QStringLiteral("Bonjour"), textFont(bar, 24, 800), onPrimary, TextItem::whole, left));
  texts->addItem(bar->text(QStringLiteral("Tableau de bord Tarvelinko · v") + *scope_.read(appVersionProvider),
                           textFont(bar, 13), withOpacity(onPrimary, 0.7), TextItem::whole, left));
  row->addLayout(texts, 1);
  badge_ = new DriveBadge(driveStatus(), bar);
  connect(badge_, &DriveBadge::clicked, this, &DashboardScreen::onBadgeTapped);
  row->addWidget(badge_, 0, Qt::AlignVCenter);
  return bar;
}

QLayout* DashboardScreen::backupCard(QWidget* parent) {
  const auto look = dashboard::backupCard(reminder_, backupCardHidden_);
  if (!look) return nullptr;
  auto* card = new IconFrame(parent);
  card->setObjectName("backupCard");
  card->setProperty("accent", look->accent.name());
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(6);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  titleRow->addItem(card->icon(QStringLiteral("warning_amber"), 22, look->iconColor));
  titleRow->addItem(
      card->text(look->title, textFont(card, 15, QFont::Bold), {}, TextItem::whole, Qt::AlignLeft | Qt::AlignVCenter));
  titleRow->setStretch(titleRow->count() - 1, 1);
  QToolButton* close = closeButton(QStringLiteral("closeBackupCard"), card);
  titleRow->addWidget(close);
  column->addLayout(titleRow);
  auto* body = textLabel(look->body, textFont(card, 13), card);
  body->setObjectName("backupBody");
  body->setWordWrap(true);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  QPushButton* save = filledButton(QStringLiteral("Sauvegarder"), QStringLiteral("backup"), card);
  auto* later = new QPushButton(QStringLiteral("Plus tard"), card);
  later->setProperty("variant", "text");
  buttons->addWidget(save);
  buttons->addWidget(later);
  buttons->addStretch(1);
  column->addLayout(buttons);

  auto snooze = [this] {
    backupCardHidden_ = true;
    scheduleRebuild();
    snoozeReminder();
  };
  connect(close, &QToolButton::clicked, this, snooze);
  connect(later, &QPushButton::clicked, this, snooze);
  connect(save, &QPushButton::clicked, this, &DashboardScreen::openBackup);
  return padded(card, 12, 12, 12, 0);
}

QLayout* DashboardScreen::onboardingCard(QWidget* parent) {
  const int missionCount = figures().missionCount;
  const bool dismissed = scope_.read(appSettingsProvider)->onboardingDismissed();
  if (!dashboard::showOnboarding(missionCount, onboardingHidden_, dismissed)) return nullptr;
  const dashboard::Onboarding texts = dashboard::onboarding(figures().clientCount, missionCount);
  auto* card = new IconFrame(parent);
  card->setObjectName("onboardingCard");
  card->setProperty("card", true);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(6);
  auto* titleRow = new QHBoxLayout;
  titleRow->addItem(card->text(QStringLiteral("Bienvenue sur Tarvelinko 👋"),
                               withEmojiFamily(textFont(card, 15, QFont::Bold)), {}, TextItem::whole,
                               Qt::AlignLeft | Qt::AlignVCenter));
  titleRow->setStretch(0, 1);
  QToolButton* close = closeButton(QStringLiteral("closeOnboarding"), card);
  titleRow->addWidget(close);
  column->addLayout(titleRow);
  auto* body = textLabel(texts.body, textFont(card, 13), card);
  body->setObjectName("onboardingBody");
  body->setWordWrap(true);
  column->addWidget(body);
  QPushButton* go = filledButton(texts.button, QStringLiteral("add"), card);
  column->addWidget(go, 0, Qt::AlignLeft);

  connect(close, &QToolButton::clicked, this, [this] {
    onboardingHidden_ = true;
    scheduleRebuild();
    scope_.read(appSettingsProvider)->setOnboardingDismissed();
  });
  connect(go, &QPushButton::clicked, this, [this, target = texts.target] { router_.go(target); });
  return padded(card, 12, 12, 12, 0);
}

QLayout* DashboardScreen::lastMissionCard(QWidget* parent) {
  const auto& last = figures().lastOpen;
  if (!last) return nullptr;
  auto* card = new TapCard([this, id = last->id] { router_.go(RouteTable::location({"missions", id})); }, parent);
  QHBoxLayout* row = rowCardLayout(card);
  row->addItem(card->icon(QStringLiteral("history"), 32, appTheme().scheme.primary));
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
  // Made one after the other: the card is named after the first text it makes.
  TextItem* title = card->text(QStringLiteral("Reprendre votre dernière mission"), textFont(card, 12),
                               appTheme().scheme.onSurfaceVariant, TextItem::whole, left);
  TextItem* subtitle = card->text(dashboard::lastMissionSubtitle(*last, figures().clients), textFont(card, 15, 600),
                                  {}, TextItem::whole, left);
  finishRowCard(card, row, title, subtitle);
  card->setObjectName("lastMissionCard");
  return padded(card, 12, 12, 12, 0);
}

QList<QWidget*> DashboardScreen::counterPills(const DashboardFigures& f, QWidget* parent) {
  const AppTheme& theme = appTheme();
  auto go = [this](const QString& path) { return [this, path] { router_.go(path); }; };
  return {statPill(QStringLiteral("people"), QStringLiteral("Clients"), QString::number(f.activeClientCount),
                   theme.scheme.primary, go(QStringLiteral("/clients")), parent),
          statPill(QStringLiteral("home_work"), QStringLiteral("Biens"), QString::number(f.bienCount),
                   theme.semantic.info, go(QStringLiteral("/biens")), parent),
          statPill(QStringLiteral("assignment"), QStringLiteral("Missions"), QString::number(f.missionCount),
                   QColor(0xF59E0B), go(QStringLiteral("/missions")), parent),
          statPill(QStringLiteral("euro"), QStringLiteral("CA mois"), dashboard::revenueLabel(f.monthlyRevenue),
                   theme.semantic.success, go(QStringLiteral("/ca")), parent)};
}

QLayout* DashboardScreen::counters(QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 12, 12, 0);
  row->setSpacing(8);
  for (QWidget* pill : counterPills(figures(), parent)) row->addWidget(pill, 1);
  countersRow_ = row;
  return row;
}

bool DashboardScreen::showCounts(const DashboardFigures& before, const DashboardFigures& now) {
  // The last mission's card shows its reference and client and opens it: a write of
  // anything else of it (its notes, its time stamp) leaves the card as it is.
  const auto lastShown = [](const DashboardFigures& f) -> std::optional<std::pair<QString, QString>> {
    if (!f.lastOpen) return std::nullopt;
    return std::pair(f.lastOpen->id, dashboard::lastMissionSubtitle(*f.lastOpen, f.clients));
  };
  if (!countersRow_ || countersRow_->count() != 4 || now.today != before.today ||
      lastShown(now) != lastShown(before) || !(now.clients == before.clients) || !(now.biens == before.biens))
    return false;
  // The welcome card's texts follow the counts: it is made again with the page.
  const bool dismissed = scope_.read(appSettingsProvider)->onboardingDismissed();
  if (dashboard::showOnboarding(before.missionCount, onboardingHidden_, dismissed) ||
      dashboard::showOnboarding(now.missionCount, onboardingHidden_, dismissed))
    return false;
  QWidget* parent = content_->parentWidget();
  const QList<QWidget*> fresh = counterPills(now, parent);
  for (int i = 0; i < 4; ++i) {
    QWidget* old = countersRow_->itemAt(i)->widget();
    if (old && old->property("value") == fresh[i]->property("value")) {
      delete fresh[i];
      continue;
    }
    delete countersRow_->replaceWidget(old, fresh[i]);
    delete old;
  }
  return true;
}

QWidget* DashboardScreen::todaySection(QWidget* parent) {
  const AppTheme& theme = appTheme();
  auto* section = new Section(parent);
  QVBoxLayout* column = sectionColumn(section, QStringLiteral("todaySection"), QStringLiteral("today"),
                                      QStringLiteral("Missions du jour"));
  const std::vector<Mission>& today = figures().today;
  if (today.empty()) {
    auto* card = new IconFrame(section);
    card->setObjectName("noMissionToday");
    card->setProperty("card", true);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addItem(card->icon(QStringLiteral("event_available"), 22, theme.scheme.onSurfaceVariant));
    row->addItem(card->text(QStringLiteral("Aucune mission prévue aujourd'hui"), card->font(),
                            theme.scheme.onSurfaceVariant, TextItem::whole, Qt::AlignLeft | Qt::AlignVCenter));
    row->setStretch(row->count() - 1, 1);
    column->addLayout(padded(card, 16, 0, 16, 0));
    return section;
  }
  const auto& biensById = figures().biens;
  const auto& clientsById = figures().clients;
  for (const Mission& m : today) {
    auto* card = new TapCard([this, id = m.id] { router_.go(RouteTable::location({"missions", id})); }, section);
    auto* time = new TextLabel(dashboard::todayTime(m), card);
    time->setObjectName("todayTime");
    QHBoxLayout* row = rowCardLayout(card);
    row->addWidget(time);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    TextItem* title = card->text(dashboard::todayTitle(m), textFont(card, 15, 600), {}, TextItem::whole, left);
    TextItem* subtitle = card->text(dashboard::todaySubtitle(m, biensById, clientsById), card->font(),
                                    theme.scheme.onSurfaceVariant, TextItem::whole, left);
    finishRowCard(card, row, title, subtitle);
    card->setObjectName("todayMission");
    card->setProperty("missionId", m.id);
    column->addLayout(padded(card, 16, 0, 16, 8));
  }
  return section;
}

QWidget* DashboardScreen::toolsSection(QWidget* parent) {
  auto* section = new Section(parent);
  QVBoxLayout* column = sectionColumn(section, QStringLiteral("toolsSection"), QStringLiteral("handyman"),
                                      QStringLiteral("Trousse à outils"));
  auto* grid = new ToolGrid(section);
  grid->setObjectName("toolGrid");
  for (const Tool& tool : tools())
    grid->addTile(toolTile(tool.icon, tool.label, [this, tool] { openTool(tool); }, grid));
  column->addLayout(padded(grid, 16, 0, 16, 0));
  return section;
}

QWidget* DashboardScreen::footer(QWidget* parent) {
  auto* box = new Section(parent);
  box->setObjectName("dashboardFooter");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(2);
  for (const QString& text : {QStringLiteral("Tarvelinko v") + *scope_.read(appVersionProvider),
                              QStringLiteral("Configurez votre profil dans Réglages pour démarrer.")})
    column->addItem(box->text(text, textFont(box, 11), appTheme().scheme.onSurfaceVariant));
  return box;
}

void DashboardScreen::openTool(const Tool& tool) {
  if (!tool.screen.isEmpty()) {
    router_.pushPage(router_.buildScreen(tool.screen, {}, tool.label), this);
    return;
  }
  RowList<Mission> missions;
  try {
    const auto list = scope_.read(missionsListProvider);
    list->setPaused(false);  // waiting under a hidden missions page: brought up to date
    if (list->isReadingAside()) list->refresh();  // the picker shows them now, not once read aside
    missions = list->value();
  } catch (const std::exception&) {
    // Without its database the picker offers no mission.
  }
  pickMission(this, missions, [this](std::optional<QString> id) {
    if (id) router_.push(RouteTable::location({"missions", *id, "hap"}));
  });
}

void DashboardScreen::openBackup() {
  router_.pushPage(router_.buildScreen(QStringLiteral("BackupScreen"), {}, QStringLiteral("Sauvegarde")), this,
                   [this](const QVariant&) {
                     reminder_ = getReminderState();
                     scheduleRebuild();
                   });
}

void DashboardScreen::onBadgeTapped() {
  switch (dashboard::driveBadgeAction(driveStatus())) {
    case dashboard::DriveBadgeAction::nothing:
      return;
    case dashboard::DriveBadgeAction::recheck:
      scope_.invalidate(driveStatusProvider);
      return;
    case dashboard::DriveBadgeAction::reconnect:
      break;
  }
  auto detail = scope_.read(driveCheckDetailProvider);
  auto decide = [this, detail] {
    const std::optional<DriveCheck> check = detail->hasValue() ? detail->value() : std::nullopt;
    if (const auto text = dashboard::driveFailureText(check)) {
      confirmAction(this, QStringLiteral("Google Drive inaccessible"), QStringLiteral("Se reconnecter"),
                    [this] { reconnectDrive(); }, *text);
      return;
    }
    reconnectDrive();
  };
  if (!detail->isLoading()) return decide();
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(detail.get(), &AsyncValueBase::changed, this, [once, decide] {
    disconnect(*once);
    decide();
  });
}

void DashboardScreen::reconnectDrive() {
  scope_.read(driveAuthProvider)->login(this, [this](std::optional<QString> token) {
    if (token) {
      scope_.invalidate(driveStatusProvider);
      return;
    }
    SnackBar::showMessage(this, QStringLiteral("Connexion Google échouée"));
  });
}

namespace {

const ScreenRegistration registration("DashboardScreen", [](const ScreenContext& c, const RouteArgs&) -> QWidget* {
  std::shared_ptr<DashboardScreen::Figures> figures;
  try {
    auto db = c.scope.read(driftDbProvider);
    // The query keeps the connection alive with it.
    figures = std::shared_ptr<DashboardScreen::Figures>(
        new DashboardFiguresQuery(*db, [] { return Clock::nowDateTime(); },
                                  DashboardFigures::takeReadAhead(db, Clock::nowDateTime())),
        [db](DashboardScreen::Figures* q) { delete q; });
  } catch (const std::exception&) {
    // Without its database the page still greets, with empty figures.
  }
  return new DashboardScreen(figures, c.scope, c.router, c.parent);
});

}  // namespace
