#pragma once

#include <QString>

#include <array>
#include <optional>

#include "shared/page_scaffold.h"
#include "features/mesurage/mesurage_parts.h"

class ProviderScope;
class QLabel;
class NumberField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SegmentedSelector;
class SwitchTile;

// Measures one rectangular or triangular part and appends it to a room's parts; without a
// room, creates a room holding that part.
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
  // The back arrow: asks "Abandonner ce nouvel élément ?" when something is typed.
  void leave();
  bool holdsInput() const;

  QPushButton* saveButton() const { return save_; }

 private:
  void recompute();

  ProviderScope& scope_;
  QString missionId_;
  std::optional<QString> pieceId_;
  QLineEdit* nom_ = nullptr;
  QLineEdit* description_ = nullptr;
  SegmentedSelector* forme_;
  NumberField* longueur_;
  NumberField* largeur_;
  NumberField* base_;
  NumberField* hauteur_;
  QWidget* rectangle_;
  QWidget* triangle_;
  NumberField* hsp_;
  SegmentedSelector* mode_;
  QLabel* ajustementLabel_;
  NumberField* ajustement_;
  QLabel* surface_;
  std::array<SwitchTile*, 4> flags_;
  QPlainTextEdit* notes_;
  QPushButton* save_;
};
