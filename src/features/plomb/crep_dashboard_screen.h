#pragma once

#include <QString>

#include "features/plomb/crep_page.h"

class QFrame;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The lead home of a mission type: calibration, situation of the property, counts per
// class, the rooms (or every unit) and the trash.
class CrepDashboardScreen : public CrepPage {
  Q_OBJECT
 public:
  enum class ListMode { parPiece, toutes };

  CrepDashboardScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                      QWidget* parent = nullptr);

  // Opens the room screen of that name (nothing is stored until a unit is created there).
  void openPiece(const QString& pieceNom);
  void showAjouterPiece();
  void showCorbeille();
  void importer();

 private:
  void build() override;
  QFrame* etalonnageCard(const QVariantMap& row, int nbUds);
  QFrame* situationCard(const QVariantMap& row);
  QWidget* classeStat(int classement, int count);
  QWidget* pieceCard(const QString& nom, const QList<UniteDiagCrep>& units);
  void writeDiag(const ColumnValues& values, bool refresh);
  // A situation answer written, shown by its own box; false (after the snack) when it failed.
  bool writeSituation(const ColumnValues& values);

  ListMode mode_ = ListMode::parPiece;
  QToolButton* importer_ = nullptr;
  QToolButton* corbeille_ = nullptr;
  QLabel* corbeilleBadge_ = nullptr;
  // The building degradation factors as stored, those not offered any more included.
  QStringList facteursTicked_;
};
