#pragma once

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QString>

#include "shared/page_scaffold.h"
#include "features/croquis/croquis_editor_model.h"

class BottomSheet;
class CroquisCanvas;
class DriftDb;
class QHBoxLayout;
class QMenu;
class QToolButton;
class ProviderScope;

// Draws one sketch in one layer ("BASE" for the base plan): a tool column at the left,
// the page, and a bar at the bottom while a continuous wall is drawn or a symbol is
// selected. Every change is written at once; there is nothing to save.
class InfoBanner;

class CroquisEditorScreen : public PageScaffold {
  Q_OBJECT
 public:
  CroquisEditorScreen(ProviderScope& scope, const QString& croquisId, const QString& diag,
                      QWidget* parent = nullptr);

  CroquisEditorModel& model() { return *model_; }
  CroquisCanvas* canvas() const { return canvas_; }
  QToolButton* toolButton(EditorMode mode) const { return tools_.value(int(mode)); }
  QToolButton* undoButton() const { return undo_; }
  QToolButton* redoButton() const { return redo_; }
  // The display menu as it stands now (built when it opens).
  QMenu* buildMenu();

  void pickPattern();
  void pickWidth();
  void pickColor();
  void pickHatch();
  void pickSymbol();
  void promptText(QPointF p);
  void resizeDialog();
  void showIn3d();

 private:
  void chooseTool(EditorMode mode);
  void refresh();
  void refreshBottomBar();
  QToolButton* columnButton(const QString& icon, const QString& label);
  QWidget* buildToolColumn();
  BottomSheet* openSheet(QWidget* content);

  CroquisEditorModel* model_;
  CroquisCanvas* canvas_ = nullptr;
  QHash<int, QToolButton*> tools_;
  QToolButton* colorButton_ = nullptr;
  QToolButton* widthButton_ = nullptr;
  QToolButton* undo_ = nullptr;
  QToolButton* redo_ = nullptr;
  QWidget* bottomHost_ = nullptr;
  QHBoxLayout* bottomLayout_ = nullptr;
  // Above the page: the elements that could not be read, and the button that deletes them.
  QWidget* unreadableBar_ = nullptr;
  InfoBanner* unreadableBanner_ = nullptr;
  enum class Bar { None, Chain, Symbol } bar_ = Bar::None;
  QString barText_;
};
