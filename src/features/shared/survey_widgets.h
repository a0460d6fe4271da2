#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;
struct AppTheme;

// Small building blocks shared by the survey screens.
namespace survey_widgets {

// "rgba(r, g, b, a)" for a style sheet.
QString rgba(const QColor& color);

// The bold title of a block of a form.
QLabel* sectionTitle(const QString& text);
// What stands in place of the rooms of a form while the building tree has none.
QLabel* noRoomsHint();
// A card with a column layout; a title in bold when given.
QFrame* card(const QString& objectName, QVBoxLayout** column, const QString& title = {});
// Makes frame a card (drawn by CardStyle) with a coloured left border (width px), a corner
// radius of 12 and, when tint is above 0, the colour at that opacity as background. The
// colour (transparent allowed) stays readable in the frame's "accentColor" property.
// Styling a card again paints it alone again.
void styleAccentCard(QFrame* frame, const QString& objectName, const QColor& color, int borderWidth, double tint = 0);
// The same on a background of its own.
void styleAccentCardOn(QFrame* frame, const QString& objectName, const QColor& color, int borderWidth,
                       const QColor& background);
// The same for a card whose border takes one of two colours, marked or not, changed in
// place by markAccentCard(): the card alone is painted again, not what it holds.
void styleMarkableAccentCard(QFrame* frame, const QString& objectName, const QColor& color, const QColor& marked,
                             int borderWidth);
void markAccentCard(QFrame* frame, bool marked);
// The thumbnails of stored photos (64 px, 8 apart); onDelete gets the path whose
// deletion the user confirmed. Null when there is no photo.
QWidget* photoStrip(const QStringList& paths, std::function<void(const QString&)> onDelete);
// The place of a record's photo strip, kept while the record changes: setPhotos shows
// other photos, none taking no room. A photo added or removed adds or removes its
// thumbnail; the others keep their widgets and decoded pictures.
class PhotoStripSlot : public QWidget {
 public:
  PhotoStripSlot(const QStringList& paths, std::function<void(const QString&)> onDelete, QWidget* parent = nullptr);
  void setPhotos(const QStringList& paths);
  const QStringList& photos() const { return paths_; }

 private:
  std::function<void(const QString&)> onDelete_;
  QStringList paths_;
  QWidget* strip_;
  QList<QWidget*> thumbs_;  // in the order of paths_
};
// A label's size (px, 0: as it is) and colour ("info", "success", "danger", "outline",
// "primary" of the theme; none: as it is), from the application's style sheet. A label whose
// "semiBold" property is true weighs 600 there ("bold", from the theme: 700); an outlined
// button whose "dangerOutline" is true takes the danger colour for its text and outline.
void textLook(QLabel* label, int px, const char* tone = nullptr);
// The same with a weight (500, 600, 700 or 800; 0: as it is). A label whose "surveyItalic"
// property is true is set in italics.
void textLook(QLabel* label, int px, int weight, const char* tone = nullptr);
// A small filled badge: white bold text on the colour (radius 4), the text pointSize px high.
QLabel* solidBadge(const QString& text, const QColor& color, int pointSize = 9);

// The solid badges a feature makes, for a theme. Each look declared is a rule of the
// application's style sheet that its widgets name by a property, instead of each widget
// carrying (and Qt parsing and matching) a sheet of its own; a look nobody declared still
// shows, from a sheet of its own.
struct BadgeLook {
  QColor color;
  int pointSize;
};
struct Looks {
  QList<BadgeLook> badges;
};
// Made at load time, like AppStyleRules:
//   const survey_widgets::DeclaredLooks looks([](const AppTheme& t) { return Looks{...}; });
class DeclaredLooks {
 public:
  using Make = Looks (*)(const AppTheme&);
  explicit DeclaredLooks(Make make) : make_(make), next_(last_) { last_ = this; }
  DeclaredLooks(const DeclaredLooks&) = delete;
  DeclaredLooks& operator=(const DeclaredLooks&) = delete;
  // Every feature's looks for that theme.
  static Looks all(const AppTheme& theme);

 private:
  Make make_;
  const DeclaredLooks* next_;
  static inline const DeclaredLooks* last_ = nullptr;
};
// A flat icon button with a tooltip.
QToolButton* iconButton(const QString& icon, const QString& tooltip, const QColor& color, int size = 22);
// The filled purple "Analyser une photo" of the dashboards.
QPushButton* photoAnalysisButton(QWidget* context);
// The card naming the standard at the top of a dashboard.
QFrame* normeCard(const QString& title, const QString& subtitle);

}  // namespace survey_widgets
