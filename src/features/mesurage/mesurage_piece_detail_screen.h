#pragma once

#include <QString>

#include <memory>

#include "features/shared/dossier_page.h"
#include "data/db/sqlite_db.h"

class DossierTick;
class ProviderScope;

// The page of one measured room: the choice of a measuring method while it has no measure,
// else its parts with their flags, the surfaces per category, and the way to add a part,
// delete one or start again.
class MesuragePieceDetailScreen : public DossierPage {
  Q_OBJECT
 public:
  MesuragePieceDetailScreen(ProviderScope& scope, const QString& missionId, const QString& pieceId,
                            QWidget* parent = nullptr);

  // Asks, then removes the stored part behind displayed row `row`; rows that stand for the
  // whole room or for what its parts leave change nothing.
  void deletePart(int row);
  // Asks, then clears the room's measures and leaves the page.
  void reset();

 protected:
  void build() override;

 private:
  void push(const QString& location);
  // Measured by a room scan that it still holds.
  static bool isScanned(const SqlRow& room);
  QWidget* scanSection(const SqlRow& room);
  QWidget* methodChoice();
  QWidget* partsTable(const SqlRow& room);

  QString pieceId_;
  std::shared_ptr<DossierTick> tick_;
};
