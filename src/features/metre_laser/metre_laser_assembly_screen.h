#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "shared/page_scaffold.h"
#include "features/metre_laser/metre_laser_assembly_model.h"

class AssemblyCanvas;
class EditSession;
class MetreRepository;
class ProviderScope;
class QHBoxLayout;
class QLabel;
class QToolButton;

// Places the captured rooms of a level side by side to form its plan: rooms are dragged,
// turned, mirrored, locked and glued wall to wall, corners snap onto corners. The plan is
// saved on demand; while something is not saved, every way out asks first through the
// page's edit session: save and leave, leave without saving, or stay.
class MetreLaserAssemblyScreen : public PageScaffold {
  Q_OBJECT
 public:
  MetreLaserAssemblyScreen(ProviderScope& scope, const QString& missionId, const QString& bienId,
                           const QString& niveauId, QWidget* parent = nullptr);
  ~MetreLaserAssemblyScreen() override;

  AssemblyEditorModel& model() { return model_; }
  AssemblyCanvas* canvas() const { return canvas_; }
  // Writes the assembly; false (and a message) when it could not be written.
  bool save();
  EditSession* edits() const { return edits_; }
  // Redraws the canvas, hint, legend and tools after a change of the model.
  void refresh();

 private:
  void load();
  void buildEditor();
  QToolButton* tool(const QString& name, const QString& icon, const QString& tooltip, bool checkable);
  MetreRepository& repo();

  ProviderScope& scope_;
  QString missionId_;
  QString bienId_;
  QString niveauId_;
  std::unique_ptr<MetreRepository> repo_;
  AssemblyEditorModel model_;
  QStringList unreadable_;  // closed rooms whose outline cannot be drawn, said so
  EditSession* edits_ = nullptr;

  AssemblyCanvas* canvas_ = nullptr;
  QLabel* hint_ = nullptr;
  QHBoxLayout* legend_ = nullptr;
  struct ToolButton {
    QToolButton* button;
    QString icon;
  };
  QList<ToolButton> tools_;
};
