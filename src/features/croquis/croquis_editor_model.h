#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "data/db/sqlite_db.h"
#include "features/croquis/annotation.h"
#include "features/croquis/croquis_painter.h"
#include "features/croquis/croquis_repository.h"

class DriftDb;

// The tools of the sketch editor, in the order of the tool column.
enum class EditorMode { view, wall, wallCont, rectangle, door, doubleDoor, window, marker, erase, symbol, text, hatch };

// The state and rules of the sketch editor for one sketch and one layer, without any
// widget: what each tap and drag does, undo and redo, selection, hatching, erasing and
// resizing. Every change is written at once; a write that fails leaves the model as the
// database is and says why through message().
class CroquisEditorModel : public QObject {
  Q_OBJECT
 public:
  CroquisEditorModel(DriftDb& db, QString croquisId, QString diag, QObject* parent = nullptr);

  // Reads the sketch row and its elements (the redo stack stays).
  void load();

  const QString& croquisId() const { return croquisId_; }
  const QString& diag() const { return diag_; }
  QString title() const;
  QString subtitle() const;
  const std::optional<SqlRow>& row() const { return row_; }
  // The row's pixels per metre when it is a number above 0.
  std::optional<double> ppm() const;
  // The 3D model file of a scanned sketch, empty when it has none.
  QString modele3dUri() const;

  const QList<Annotation>& elements() const { return elements_; }
  // Why stored elements could not be read (one cause each); they are neither shown nor changed.
  const QStringList& unreadable() const { return unreadableCauses_; }
  // Deletes the elements that could not be read.
  void removeUnreadable();
  const QList<Annotation>& redoStack() const { return redo_; }
  int redoCount() const { return int(redo_.size()); }
  const QList<QPointF>& chain() const { return chain_; }
  EditorMode tool() const { return tool_; }
  const QString& selectedId() const { return selectedId_; }
  const std::optional<QPointF>& snapHint() const { return snapHint_; }
  // The selected element, or null when nothing (or nothing existing) is selected.
  const Annotation* selected() const;
  const Annotation* selectedSymbol() const;
  // Whether a drag on the page pans the view instead of drawing or moving.
  bool pansOnDrag() const { return tool_ == EditorMode::view && selectedId_.isEmpty(); }

  // Display options and pen; the screen changes them directly and repaints.
  bool grid = true;
  bool gridSnap = true;  // "Ancrage"
  bool thick = true;
  bool dims = false;
  QColor penColor = Qt::black;
  double penWidth = 3;
  QString penPattern = QStringLiteral("SOLID");
  QString hatchType = QStringLiteral("DIAGONAL_RIGHT");
  QColor hatchColor = QColor(0xEF, 0x44, 0x44);
  QString symbol = QStringLiteral("Escalier");
  // Screen pixels per page pixel, kept current by the view.
  double zoom = 1;

  // Sets the tool, clears the selection and, except for the continuous wall, the chain.
  void setTool(EditorMode tool);
  void clearSelection();

  // Gestures, at page points.
  void tapUp(QPointF p);
  void panStart(QPointF p);
  void panUpdate(QPointF p);
  void panEnd();
  // The element being dragged out, for the painter.
  std::optional<Annotation> previewAnnotation() const;

  // Stores a new element in the layer (or the override) and appends it; false when the
  // write failed. Empties the redo stack.
  bool add(const QString& type, const Json& data, const QString& diagOverride = {}, const QString& refId = {});
  // Removes the newest element this editing session added to the current layer (or
  // the wall chain's last point while a chain is drawn).
  void undo();
  void redo();
  void selectAt(QPointF p);
  void transformSymbol(double rotate = 0, double scale = 1);
  static void translate(Annotation& a, QPointF offset);

  void finishChainOpen();  // "Terminer (ouvert)"
  void abandonChain();     // "Abandonner"
  // The text typed for a tap of the text tool; blank text adds nothing. Throws when the
  // write fails, saying nothing: the text's dialog says why and keeps it.
  void addText(QPointF p, const QString& text);

  QPointF snap(QPointF p);
  void hatch(QPointF p);
  void erase(QPointF p);
  void rescaleAnnotations(double factor);
  // Whether every element stays within the stored bounds once resized by factor.
  bool canRescale(double factor) const;

  // The painter with everything it shows.
  CroquisPainter painter() const;

 Q_SIGNALS:
  // The state changed: repaint, refresh the bars.
  void changed();
  // A message for the user.
  void message(const QString& text);
  // The text tool was tapped at p: ask for the text, then call addText.
  void textRequested(QPointF p);

 private:
  QString hexPen() const;
  Json penData() const;
  // A write that fails is said through message(), or thrown when report is false.
  bool addElement(const QString& type, const Json& data, const QString& layer, const QString& refId,
                  bool clearRedo, bool report = true);
  void addMarker(QPointF p);
  void addSymbol(QPointF p);
  void tapWallChain(QPointF p);
  std::optional<Annotation> dragElement(QPointF a, QPointF b) const;
  Annotation* find(const QString& id);
  // Writes an element's data; on failure puts back `before` and says why.
  bool store(Annotation& a, const Json& before);
  void failed(std::exception_ptr error);
  bool hatchRectangle(QPointF p);
  bool hatchOutline(QPointF p);

  DriftDb& db_;
  CroquisRepository repo_;
  QString croquisId_;
  QString diag_;
  std::optional<SqlRow> row_;
  QList<Annotation> elements_;
  QStringList unreadableIds_;
  QStringList unreadableCauses_;
  QList<Annotation> redo_;
  QStringList added_;  // ids of the elements this editing session added, the ones undo may remove
  EditorMode tool_ = EditorMode::view;
  std::optional<QPointF> dragStart_;
  std::optional<QPointF> dragPoint_;
  QList<QPointF> chain_;
  std::optional<QPointF> snapHint_;
  QString selectedId_;
  std::optional<QPointF> lastDragPoint_;
  Json moveBefore_;  // the moved element's data as stored, to go back to if the move cannot be stored
};

// "Enregistrement impossible : <cause>".
QString croquisSaveError(std::exception_ptr error);
