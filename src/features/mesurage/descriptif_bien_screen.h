#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "data/db/sqlite_db.h"
#include "features/mesurage/descriptif_element_table.h"
#include "features/mesurage/descriptif_materiaux.h"
#include "features/shared/dossier_page.h"
#include "shared/cards_in_view.h"

// The materials of every measured room of the property, as one numbered table of
// elements per room; elements are added, edited and deleted one at a time. The page
// follows the dossier in place: a room's card shows its changes in its own labels, an
// element added or removed adds or removes its line only, and the scroll stays.
class QDialog;
class QLabel;

class DescriptifBienScreen : public DossierPage {
  Q_OBJECT
 public:
  DescriptifBienScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // Opens the element sheet for the room (the element when editing).
  void openSheet(const QString& pieceId, const std::optional<descriptif::Element>& element);
  // Makes every room's card now, not only those in view.
  void makeEveryCard() override;
  // Asks, then removes the element from the room's description.
  void askRemove(const QString& pieceId, const descriptif::Element& element);

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // Rooms written elsewhere: only those read, their cards shown, come, gone or moved.
  bool patch(const TableChanges& changes) override;
  // The measured rooms, by level text, name, then rowid.
  std::vector<SqlRow> rooms();
  // A room's card, made where it is shown: one made elsewhere is styled again when moved.
  QWidget* makeCard(const SqlRow& room);
  // Shows these rooms in the cards there are: a card comes or goes with its room.
  void showRooms(const std::vector<SqlRow>& rooms);
  // Shows this page's write of a room's description as stored (the room as written,
  // else read again) and tells the other dossier screens.
  void showOwnWrite(const QString& pieceId, std::optional<SqlRow> room = std::nullopt);
  // The card of a room gone takes its leave.
  void forget(const QString& pieceId);

  // Removes the element from the room's description and shows it.
  void remove(const QString& pieceId, const descriptif::Element& element);

  InPlaceContent content_;
  QPointer<QWidget> empty_;
  // The question, made once and shown again for each element: a window made and
  // destroyed at each delete cost most of the tap.
  QPointer<QDialog> ask_;
  QLabel* askWhat_ = nullptr;
  QString askPiece_;
  descriptif::Element askElement_;
  std::unique_ptr<CardsInView> cards_;  // made as they come into view
  const std::shared_ptr<DescriptifElementTable::Drawn> drawn_ = std::make_shared<DescriptifElementTable::Drawn>();
  // The rooms shown, in their order: what places a card.
  struct Placed {
    QString id;
    QString niveau;
    QString nom;
    qint64 rowid = 0;
    static Placed of(const SqlRow& room);
    bool operator<(const Placed& other) const;
  };
  std::vector<Placed> placed_;
};
