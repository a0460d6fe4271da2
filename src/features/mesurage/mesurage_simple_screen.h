#pragma once

#include <QString>

#include <array>
#include <optional>

#include "shared/page_scaffold.h"
#include "features/mesurage/mesurage_parts.h"

class EditSession;
class ProviderScope;
class QLabel;
class NumberField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class SegmentedSelector;
class SwitchTile;

// Measures one rectangular or triangular part and appends it to a room's parts; without a
// room, creates a room holding that part. The part is a new element: only its button
// writes it, and every way out of the page asks "Abandonner ce nouvel élément ?" once
// something is typed. Closed, the router keeps it hidden over the room's page; shown
// again, it is a new form.
class MesurageSimpleScreen : public PageScaffold {
  Q_OBJECT
 public:
  MesurageSimpleScreen(ProviderScope& scope, const QString& missionId, std::optional<QString> pieceId,
                       QWidget* parent = nullptr);

  // The part as the form describes it now.
  mesurage_parts::SimpleInput input() const;
  double surface() const { return mesurage_parts::simpleSurface(input()); }
  // Checks the form, writes the part and closes the page; a message when it cannot.
  void save();
  bool holdsInput() const;
  EditSession* edits() const { return edits_; }

  QPushButton* saveButton() const { return save_; }

 protected:
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The form as made: nothing typed, the first shape and mode, every total counted.
  void startAgain();
  void showShape(const QString& forme);
  void showMode(const QString& mode);
  void recompute();
  void addTriangleFields(QVBoxLayout* col);
  // A number typed: the surface (when it counts in it) and the session follow it.
  void followNumber(NumberField* field, bool countsInSurface);
  void followInput();
  // Writes the part (and the room when it is new); throws when it cannot.
  void store();

  ProviderScope& scope_;
  QString missionId_;
  std::optional<QString> pieceId_;
  QLineEdit* nom_ = nullptr;
  QLineEdit* description_ = nullptr;
  SegmentedSelector* forme_;
  NumberField* longueur_;
  NumberField* largeur_;
  // Null until the triangle is chosen.
  NumberField* base_ = nullptr;
  NumberField* hauteur_ = nullptr;
  QWidget* rectangle_;
  QWidget* triangle_ = nullptr;
  NumberField* hsp_;
  SegmentedSelector* mode_;
  QLabel* ajustementLabel_;
  NumberField* ajustement_;
  QLabel* surface_;
  std::array<SwitchTile*, 4> flags_;
  QLabel* carrezNote_;
  // The room as save() read it just before storing, for store() to use once.
  std::optional<SqlRow> roomRead_;
  QPlainTextEdit* notes_;
  QPushButton* save_;
  EditSession* edits_;
  QVBoxLayout* column_;
  // Closed and kept by the router: shown again, it is a new form.
  bool startAgain_ = false;
};
