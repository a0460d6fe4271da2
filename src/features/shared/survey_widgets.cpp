/*
 * Builds the small widgets survey pages share: titles, cards, badges, buttons and photo strips.
 * Most looks are not set on the widget: it gets dynamic properties, and rules made once per theme
 * in surveyRules select on them. A property value therefore needs a matching rule, which is why
 * the tables of sizes, weights and tones and the declared badge looks feed those rules. Most
 * builders return a widget without a parent, which the caller must place in a layout or own.
 */
#include "features/shared/survey_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMultiHash>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "features/shared/photo_analysis.h"
#include "shared/card_style.h"
#include "shared/flow_layout.h"
#include "shared/material_icons.h"
#include "shared/photo_thumb.h"
#include "shared/theme.h"
#include "shared/theme_color.h"
#include "shared/text_label.h"

namespace survey_widgets {

// The alpha goes out as QColor's 0 to 255 integer, not as a 0 to 1 fraction: half transparent is
// 128.
QString rgba(const QColor& c) {
  return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QLabel* sectionTitle(const QString& text) {
  auto* l = new TextLabel(text);
  l->setProperty("textStyle", "titleMedium");
  l->setProperty("bold", true);
  l->setWordWrap(true);  // a narrow window
  return l;
}

QLabel* noRoomsHint() {
  auto* none = new TextLabel("Créez d'abord le descriptif (pièces).");
  none->setObjectName("aucunePiece");
  none->setProperty("muted", true);
  return none;
}

// The caller fills the card through column, which may be null when only the title is wanted.
QFrame* card(const QString& objectName, QVBoxLayout** column, const QString& title) {
  auto* frame = new QFrame;
  frame->setObjectName(objectName);
  frame->setProperty("card", true);
  auto* col = new QVBoxLayout(frame);
  col->setContentsMargins(16, 14, 16, 14);
  col->setSpacing(10);
  if (!title.isEmpty()) {
    auto* heading = new TextLabel(title);
    heading->setProperty("textStyle", "titleMedium");
    heading->setProperty("bold", true);
    heading->setWordWrap(true);  // a narrow window
    col->addWidget(heading);
  }
  if (column) *column = col;
  return frame;
}

namespace {

// pointSize is written in px.
QString badgeRule(const QString& selector, const QColor& color, int pointSize) {
  return QString("%1 { background: %2; color: white; border-radius: 4px; padding: 1px 6px;"
                 " font-size: %3px; font-weight: 700; }")
      .arg(selector, color.name())
      .arg(pointSize);
}

// Size 11 in pure red gives "11 #ff0000". The name leaves out the alpha, as the rule itself does,
// so colours differing only in alpha share one look.
QString badgeKey(const QColor& color, int pointSize) { return QString::number(pointSize) + ' ' + color.name(); }

// A look's rule selects by two properties: rules of two parts (a label in a badge's parent)
// do not outweigh it.
QString badgeSelector(const QString& key) { return QString("QLabel[solidBadge=\"true\"][badgeLook=\"%1\"]").arg(key); }

// The sizes and weights that have a rule. textLook asserts against these tables, so a new value
// has to be added here first.
const int kTextPx[] = {10, 11, 12, 13, 14, 15, 16, 18};
const int kTextWeights[] = {500, 600, 700, 800};

// textLook does not check its tone: a name missing from this list matches no rule and leaves the
// label's colour alone.
QList<std::pair<const char*, QColor>> tones(const AppTheme& theme) {
  return {{"info", theme.semantic.info},
          {"success", theme.semantic.success},
          {"danger", theme.semantic.danger},
          {"outline", theme.scheme.outline},
          {"primary", theme.scheme.primary}};
}

const AppStyleRules surveyRules([](const AppTheme& theme) {
  const Looks looks = DeclaredLooks::all(theme);
  QString css;
  QSet<QString> made;
  for (const BadgeLook& look : looks.badges) {
    const QString key = badgeKey(look.color, look.pointSize);
    // Several declarations may ask for the same look; one rule is enough.
    if (made.contains(key)) continue;
    made.insert(key);
    css += badgeRule(badgeSelector(key), look.color, look.pointSize) + '\n';
  }
  for (int px : kTextPx) css += QString("QLabel[surveyPx=\"%1\"] { font-size: %1px; }\n").arg(px);
  for (int weight : kTextWeights) css += QString("QLabel[surveyWeight=\"%1\"] { font-weight: %1; }\n").arg(weight);
  for (const auto& [tone, colour] : tones(theme))
    css += QString("QLabel[surveyTone=\"%1\"] { color: %2; }\n").arg(QLatin1String(tone), colour.name());
  css += QStringLiteral(
      "QLabel[semiBold=\"true\"] { font-weight: 600; }\n"
      "QLabel[surveyItalic=\"true\"] { font-style: italic; }\n"
      "QPushButton[dangerOutline=\"true\"] { color: @danger; border-color: @danger; }\n"
      "QPushButton#photoAnalysis { background: #8B5CF6; color: white; border: none; border-radius: 20px;"
      " padding: 10px 20px; font-weight: 600; }\n");
  return css;
});

// The keys of the looks declared for the theme shown, known once per theme.
struct DeclaredKeys {
  QSet<QString> badges;
};
// The keys are made again only when the brightness differs from the last call's. A look joining
// the chain in between is not seen until then, and its badges take solidBadge's other branch.
const DeclaredKeys& declaredKeys() {
  static Brightness known = Brightness::Light;
  static std::optional<DeclaredKeys> keys;
  const AppTheme& theme = appTheme();
  if (!keys || known != theme.brightness) {
    keys.emplace();
    const Looks looks = DeclaredLooks::all(theme);
    for (const BadgeLook& look : looks.badges) keys->badges.insert(badgeKey(look.color, look.pointSize));
    known = theme.brightness;
  }
  return *keys;
}

// A property changed on a widget already styled: that widget alone is styled again.
void restyle(QWidget* widget) {
  // A widget not yet polished will be when first shown, and picks up its properties then.
  if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
  // Qt does not evaluate property selectors again when a property changes; without this the old
  // look would stay.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

// The accent functions below all end here, so the name, the "accentColor" property and the painted
// accent change together.
void styleCard(QFrame* frame, const QString& objectName, const QColor& color, int borderWidth, const QColor& background) {
  frame->setObjectName(objectName);
  frame->setProperty("accentColor", color);
  CardStyle::setAccent(frame, color, borderWidth, background);
}

}  // namespace

// Each link of the chain makes its looks for the theme given. Only badges are merged, so another
// list added to Looks must be joined here too.
Looks DeclaredLooks::all(const AppTheme& theme) {
  Looks looks;
  for (const DeclaredLooks* d = last_; d; d = d->next_) {
    Looks more = d->make_(theme);
    looks.badges += more.badges;
  }
  return looks;
}

// A tint of 0 or less passes an invalid colour, meaning no background of its own; 0.12 gives the
// accent colour at 12 % opacity.
void styleAccentCard(QFrame* frame, const QString& objectName, const QColor& color, int borderWidth, double tint) {
  styleCard(frame, objectName, color, borderWidth, tint > 0 ? withOpacity(color, tint) : QColor());
}

void styleAccentCardOn(QFrame* frame, const QString& objectName, const QColor& color, int borderWidth,
                       const QColor& background) {
  styleCard(frame, objectName, color, borderWidth, background);
}

// Both colours are kept on the frame, so markAccentCard can swap them without the caller's help.
// This must therefore run before any marking.
void styleMarkableAccentCard(QFrame* frame, const QString& objectName, const QColor& color, const QColor& marked,
                             int borderWidth) {
  frame->setProperty("accentPlain", color);
  frame->setProperty("accentMarked", marked);
  frame->setProperty("accentMark", false);
  styleCard(frame, objectName, color, borderWidth, {});
}

void markAccentCard(QFrame* frame, bool marked) {
  // Skips the styling when nothing changes. An unset property reads as false, so unmarking a frame
  // that was not prepared does nothing.
  if (frame->property("accentMark").toBool() == marked) return;
  frame->setProperty("accentMark", marked);
  styleCard(frame, frame->objectName(), frame->property(marked ? "accentMarked" : "accentPlain").value<QColor>(),
            frame->property("cardEdgeWidth").toInt(), {});
}

// Gives null for an empty list, which the caller must test before adding it to a layout. onDelete
// must be callable, as the thumbnails call it without a test.
QWidget* photoStrip(const QStringList& paths, std::function<void(const QString&)> onDelete) {
  if (paths.isEmpty()) return nullptr;
  auto* strip = new QWidget;
  strip->setObjectName("photoStrip");
  auto* flow = new FlowLayout(strip, 0, 8, 8);
  for (const QString& path : paths) flow->addWidget(new PhotoThumb(path, [onDelete, path] { onDelete(path); }));
  return strip;
}

// Unlike photoStrip, the slot exists even without photos, so a page can keep it in place and
// change its content through setPhotos.
PhotoStripSlot::PhotoStripSlot(const QStringList& paths, std::function<void(const QString&)> onDelete, QWidget* parent)
    : QWidget(parent), onDelete_(std::move(onDelete)), strip_(new QWidget) {
  setObjectName("photoStripSlot");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  strip_->setObjectName("photoStrip");
  new FlowLayout(strip_, 0, 8, 8);
  col->addWidget(strip_);
  setPhotos(paths);
  // setPhotos returns early on a first empty list, before its own hide(), so the slot is hidden
  // here.
  if (paths.isEmpty()) hide();
}

// Going from A, B, C to A, C, D keeps the thumbnails of A and C, removes B's and makes one for D,
// so kept photos need no new widget.
void PhotoStripSlot::setPhotos(const QStringList& paths) {
  if (paths == paths_ && thumbs_.size() == paths.size()) return;
  // Each path takes the first thumbnail left of that path; the others go.
  QMultiHash<QString, QWidget*> kept;
  // QMultiHash finds the latest inserted value of a key first; filling it backwards hands out
  // repeated paths in their shown order.
  for (int i = thumbs_.size() - 1; i >= 0; --i) kept.insert(paths_.value(i), thumbs_[i]);
  QList<QWidget*> thumbs;
  for (const QString& path : paths) {
    auto it = kept.find(path);
    if (it != kept.end()) {
      thumbs << *it;
      // Taken out so that a path listed twice does not get the same widget twice; whatever stays
      // in kept is no longer wanted.
      kept.erase(it);
    } else {
      thumbs << new PhotoThumb(path, [onDelete = onDelete_, path] { onDelete(path); });
    }
  }
  // The cast is unchecked and relies on the constructor giving strip_ a FlowLayout.
  auto* flow = static_cast<FlowLayout*>(strip_->layout());
  for (QWidget* gone : kept) {
    // A thumbnail may be asking for its own removal: it goes once back in the event loop.
    flow->removeWidget(gone);
    // deleteLater() leaves the widget alive until the event loop runs, so it is hidden at once.
    gone->hide();
    gone->deleteLater();
  }
  // After a plain removal the layout already holds the right order (A, B, C without B is A, C) and
  // is left alone. An addition or a new order refills it.
  QList<QWidget*> laidOut;
  for (int i = 0; i < flow->count(); ++i) laidOut << flow->itemAt(i)->widget();
  // takeAt() hands over the layout item, which must be deleted; the widget it refers to is not
  // deleted with it.
  if (laidOut != thumbs) {
    while (QLayoutItem* item = flow->takeAt(0)) delete item;
    for (QWidget* thumb : thumbs) flow->addWidget(thumb);
  }
  paths_ = paths;
  thumbs_ = thumbs;
  // Showing a slot without a parent would open it as a window of its own, hence the test on the
  // parent.
  if (paths.isEmpty()) hide();
  else if (parentWidget()) show();
}

void textLook(QLabel* label, int px, const char* tone) { textLook(label, px, 0, tone); }

// A px or weight of 0 and a null tone leave that property as it was, so successive calls can add
// up. The asserts vanish in release builds, where an unlisted size simply has no rule.
void textLook(QLabel* label, int px, int weight, const char* tone) {
  Q_ASSERT(px == 0 || std::find(std::begin(kTextPx), std::end(kTextPx), px) != std::end(kTextPx));
  Q_ASSERT(weight == 0 || std::find(std::begin(kTextWeights), std::end(kTextWeights), weight) != std::end(kTextWeights));
  if (px > 0) label->setProperty("surveyPx", px);
  if (weight > 0) label->setProperty("surveyWeight", weight);
  if (tone) label->setProperty("surveyTone", QLatin1String(tone));
  // Once, after the properties are all set, so the label is styled a single time.
  restyle(label);
}

QLabel* solidBadge(const QString& text, const QColor& color, int pointSize) {
  auto* badge = new TextLabel(text);
  badge->setObjectName("solidBadge");
  const QString key = badgeKey(color, pointSize);
  // A declared look is served by the shared rules. Any other gets a style sheet of its own with
  // the same rule, so it looks alike without being declared.
  if (declaredKeys().badges.contains(key)) {
    badge->setProperty("solidBadge", true);
    badge->setProperty("badgeLook", key);
  } else {
    badge->setStyleSheet(badgeRule("QLabel", color, pointSize));
  }
  // Keeps a layout from stretching the coloured background beyond the text.
  badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return badge;
}

QToolButton* iconButton(const QString& icon, const QString& tooltip, const QColor& color, int size) {
  auto* b = new QToolButton;
  b->setProperty("variant", "icon");
  b->setToolTip(tooltip);
  // The button shows no text, so the tooltip also names it for screen readers.
  b->setAccessibleName(tooltip);
  b->setIcon(MaterialIcons::icon(icon, size, color));
  b->setIconSize(QSize(size, size));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QPushButton* photoAnalysisButton(QWidget* context) {
  auto* b = new QPushButton("Analyser une photo");
  b->setObjectName("photoAnalysis");
  b->setIcon(MaterialIcons::icon("photo_camera", 18, Qt::white));
  b->setCursor(Qt::PointingHandCursor);
  // context is also the receiver: Qt drops the connection when it is destroyed, so the lambda does
  // not run with a dangling pointer.
  QObject::connect(b, &QPushButton::clicked, context, [context] { runPhotoAnalysis(context); });
  return b;
}

QFrame* normeCard(const QString& title, const QString& subtitle) {
  QVBoxLayout* col = nullptr;
  QFrame* frame = card("normeCard", &col);
  auto* t = new TextLabel(title);
  t->setProperty("textStyle", "titleSmall");
  t->setProperty("bold", true);
  auto* s = new TextLabel(subtitle);
  s->setProperty("muted", true);
  // Replaces the spacing of 10 set by card(), to keep the two lines close together.
  col->setSpacing(2);
  col->addWidget(t);
  col->addWidget(s);
  return frame;
}

}  // namespace survey_widgets
