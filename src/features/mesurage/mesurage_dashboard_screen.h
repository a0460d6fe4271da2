#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <QPointer>

#include "features/shared/dossier_page.h"
#include "data/db/sqlite_db.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/missions_table.h"

class DossierTick;
class ProviderScope;
#include <QPushButton>
#include <QScrollArea>
class QToolButton;
class QVBoxLayout;

// The measurement hub of a mission: its rooms by level with their status, the four surface
// totals, the diagnostics of its property, and the way to every room screen.
class MesurageDashboardScreen : public DossierPage {
  Q_OBJECT
 public:
  MesurageDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // What a tap on a diagnostic chip does.
  void openDiagnostic(const QString& key);
  // Appends a diagnostic to the mission's first property; nothing without one.
  void addDiagnostic(const QString& key);
  void openAddDiagnosticSheet();
  // Asks, then moves the room to the trash.
  void removePiece(const QString& pieceId, const QString& nom);

  QPushButton* newPieceButton() const { return newPiece_; }
  QToolButton* transcriptButton() const { return transcript_; }
  QToolButton* dictationButton() const { return dictation_; }

 protected:
  void build() override;

 private:
  void loadMission();
  void push(const QString& location, bool bumpOnReturn = false);
  QWidget* buildContent();
  QWidget* diagnosticStrip();
  QWidget* totalsCard();
  QWidget* pieceCard(const SqlRow& room);

  std::optional<Mission> mission_;
  std::optional<Bien> bien_;
  std::shared_ptr<DossierTick> tick_;
  QToolButton* transcript_;
  QToolButton* dictation_;
  QPointer<QPushButton> newPiece_;
  QPointer<QScrollArea> scroll_;
};
