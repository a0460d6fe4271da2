#include "features/shared/survey_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMultiHash>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/shared/photo_analysis.h"
#include "shared/flow_layout.h"
#include "shared/material_icons.h"
#include "shared/photo_thumb.h"
#include "shared/theme.h"
#include "shared/theme_color.h"
#include "shared/text_label.h"

namespace survey_widgets {

QString rgba(const QColor& c) {
  return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QLabel* sectionTitle(const QString& text) {
  auto* l = new TextLabel(text);
  l->setProperty("textStyle", "titleMedium");
  l->setProperty("bold", true);
  return l;
}

QLabel* noRoomsHint() {
  auto* none = new TextLabel("Créez d'abord le descriptif (pièces).");
  none->setObjectName("aucunePiece");
  none->setProperty("muted", true);
  return none;
}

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
    col->addWidget(heading);
  }
  if (column) *column = col;
  return frame;
}

namespace {

QString accentCardRule(const QString& selector, const QColor& color, int borderWidth, double tint) {
  const AppTheme& theme = appTheme();
  const QColor background = tint > 0 ? withOpacity(color, tint) : theme.cardColor;
  return QString("%1 { background: %2; border: 1px solid %3; border-left: %4px solid %5; border-radius: 12px; }")
      .arg(selector, rgba(background), rgba(theme.cardLine))
      .arg(borderWidth)
      .arg(rgba(color));
}

}  // namespace

void styleAccentCard(QFrame* frame, const QString& objectName, const QColor& color, int borderWidth, double tint) {
  frame->setObjectName(objectName);
  frame->setStyleSheet(accentCardRule("QFrame#" + objectName, color, borderWidth, tint));
  frame->setProperty("accentColor", color);
}

void styleMarkableAccentCard(QFrame* frame, const QString& objectName, const QColor& color, const QColor& marked,
                             int borderWidth) {
  frame->setObjectName(objectName);
  frame->setProperty("accentPlain", color);
  frame->setProperty("accentMarked", marked);
  frame->setProperty("accentMark", false);
  frame->setStyleSheet(accentCardRule("QFrame#" + objectName, color, borderWidth, 0) + ' ' +
                       accentCardRule("QFrame#" + objectName + "[accentMark=\"true\"]", marked, borderWidth, 0));
  frame->setProperty("accentColor", color);
}

void markAccentCard(QFrame* frame, bool marked) {
  if (frame->property("accentMark").toBool() == marked) return;
  frame->setProperty("accentMark", marked);
  frame->setProperty("accentColor", frame->property(marked ? "accentMarked" : "accentPlain"));
  // The rule of the other colour is already there: the frame alone is polished again.
  frame->style()->unpolish(frame);
  frame->style()->polish(frame);
  frame->update();
}

QWidget* photoStrip(const QStringList& paths, std::function<void(const QString&)> onDelete) {
  if (paths.isEmpty()) return nullptr;
  auto* strip = new QWidget;
  strip->setObjectName("photoStrip");
  auto* flow = new FlowLayout(strip, 0, 8, 8);
  for (const QString& path : paths) flow->addWidget(new PhotoThumb(path, [onDelete, path] { onDelete(path); }));
  return strip;
}

PhotoStripSlot::PhotoStripSlot(const QStringList& paths, std::function<void(const QString&)> onDelete, QWidget* parent)
    : QWidget(parent), onDelete_(std::move(onDelete)), strip_(new QWidget) {
  setObjectName("photoStripSlot");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  strip_->setObjectName("photoStrip");
  new FlowLayout(strip_, 0, 8, 8);
  col->addWidget(strip_);
  setPhotos(paths);
  if (paths.isEmpty()) hide();
}

void PhotoStripSlot::setPhotos(const QStringList& paths) {
  if (paths == paths_ && thumbs_.size() == paths.size()) return;
  // Each path takes the first thumbnail left of that path; the others go.
  QMultiHash<QString, QWidget*> kept;
  for (int i = thumbs_.size() - 1; i >= 0; --i) kept.insert(paths_.value(i), thumbs_[i]);
  QList<QWidget*> thumbs;
  for (const QString& path : paths) {
    auto it = kept.find(path);
    if (it != kept.end()) {
      thumbs << *it;
      kept.erase(it);
    } else {
      thumbs << new PhotoThumb(path, [onDelete = onDelete_, path] { onDelete(path); });
    }
  }
  auto* flow = static_cast<FlowLayout*>(strip_->layout());
  for (QWidget* gone : kept) {
    // A thumbnail may be asking for its own removal: it goes once back in the event loop.
    flow->removeWidget(gone);
    gone->hide();
    gone->deleteLater();
  }
  QList<QWidget*> laidOut;
  for (int i = 0; i < flow->count(); ++i) laidOut << flow->itemAt(i)->widget();
  if (laidOut != thumbs) {
    while (QLayoutItem* item = flow->takeAt(0)) delete item;
    for (QWidget* thumb : thumbs) flow->addWidget(thumb);
  }
  paths_ = paths;
  thumbs_ = thumbs;
  if (paths.isEmpty()) hide();
  else if (parentWidget()) show();
}

QLabel* solidBadge(const QString& text, const QColor& color, int pointSize) {
  auto* badge = new TextLabel(text);
  badge->setObjectName("solidBadge");
  badge->setStyleSheet(QString("QLabel { background: %1; color: white; border-radius: 4px; padding: 1px 6px;"
                               " font-size: %2px; font-weight: 700; }")
                           .arg(color.name())
                           .arg(pointSize));
  badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return badge;
}

QToolButton* iconButton(const QString& icon, const QString& tooltip, const QColor& color, int size) {
  auto* b = new QToolButton;
  b->setProperty("variant", "icon");
  b->setToolTip(tooltip);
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
  b->setStyleSheet("QPushButton { background: #8B5CF6; color: white; border: none; border-radius: 20px;"
                   " padding: 10px 20px; font-weight: 600; }");
  b->setCursor(Qt::PointingHandCursor);
  QObject::connect(b, &QPushButton::clicked, context, [context] { runPhotoAnalysis(context); });
  return b;
}

QFrame* normeCard(const QString& title, const QString& subtitle) {
  QVBoxLayout* col = nullptr;
  QFrame* frame = card("normeCard", &col);
  auto* t = new TextLabel(title);
  t->setProperty("textStyle", "titleSmall");
  t->setStyleSheet("font-weight: 700;");
  auto* s = new TextLabel(subtitle);
  s->setProperty("muted", true);
  col->setSpacing(2);
  col->addWidget(t);
  col->addWidget(s);
  return frame;
}

}  // namespace survey_widgets
