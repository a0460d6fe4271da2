#pragma once

#include <QString>

#include <array>
#include <memory>
#include <optional>

#include "features/mesurage/mesurage_parts.h"
#include "features/shared/dossier_page.h"
#include "data/db/sqlite_db.h"
#include "shared/json.h"
#include "shared/keyed_widgets.h"

class ProviderScope;
class QLabel;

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
  void deletePart(int row, const QString& partId = {});
  // Asks, then clears the room's measures and leaves the page.
  void reset();

 protected:
  void build() override;
  // Only its own room's row is the dossier's here.
  bool concerns(const TableChanges& changes) const override;
  // The room's row written: read alone and shown in place (its lines and totals, a new
  // part adding its line only; a section of its own when it is measured another way).
  bool patch(const TableChanges& changes) override;

 private:
  void push(const QString& location);
  // Measured by a room scan that it still holds.
  static bool isScanned(const mesurage_parts::RoomParts& room);
  // The key of the section that shows the room as it is measured.
  static QString sectionOf(const mesurage_parts::RoomParts& room);
  QWidget* scanSection(const SqlRow& room);
  QWidget* methodChoice();
  // The table of parts with its buttons and synthesis, without their lines.
  QWidget* partsTable(const SqlRow& room);
  // The table's header, in the columns of its lines.
  static void partColumns(QWidget* line, QLabel* name, QLabel* surface, const std::array<QLabel*, 4>& flags);
  // A part's line without its part: showParts() sets what it shows, then what changes.
  QWidget* partLine();
  // The lines of the parts and the synthesis follow the room in place.
  void showParts(const mesurage_parts::RoomParts& room);
  // The title and the section of the room as stored.
  void showRoom(const mesurage_parts::RoomParts& room);
  // The room's row, read alone.
  std::optional<SqlRow> readRoom();
  bool showsItsContent() const;
  // This page wrote its room: shown from one read of its row (built when it cannot be);
  // the other screens were told by write().
  void showOwnWrite();

  QString pieceId_;
  InPlaceContent content_;
  std::unique_ptr<KeyedWidgets> section_;
  std::unique_ptr<KeyedWidgets> parts_;
  std::unique_ptr<KeyedWidgets> synthese_;
};
