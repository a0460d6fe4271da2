#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

#include "features/plomb/crep_page.h"
#include "features/plomb/crep_repository.h"
#include "shared/keyed_widgets.h"

class ComposantForm;
class NaturePlace;
class QFrame;
class QLabel;

// The diagnostic units of one room of a lead survey: edited in place, created with the
// component form or by dictation. A measure, zone, nature or photo written here changes
// only its unit's card (class, colour, nature picker, photos); a unit deleted takes only
// its card, units added add theirs; the other dossier screens follow. A write from
// elsewhere is set into the cards of the units it changed, the others left alone.
// A measure shows its class at each key and is stored a moment after typing stops, at
// once when its field is left, another answer of the room is written or the page goes.
class CrepPieceScreen : public CrepPage {
  Q_OBJECT
 public:
  CrepPieceScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission, QString pieceNom,
                  QWidget* parent = nullptr);
  ~CrepPieceScreen() override;

  const QString& pieceNom() const { return pieceNom_; }
  // Opens the component form; the created units are added when it is validated.
  ComposantForm* showComposantForm();
  void showDictee();
  // Stores the measures typed and not yet stored; false after the snack.
  bool storeMeasures();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  bool patch(const TableChanges& changes) override;
  // The room's units among these, with those typed and not stored yet as typed.
  QList<UniteDiagCrep> roomUnits(const QList<UniteDiagCrep>& all) const;
  // Shows the units written since last shown: the cards of the units named by the writes
  // alone (set in place, made, or taken out), every card when the writes named none.
  void showWritten();
  // Shows these units: the cards of units gone go, a card is made for a new unit or one
  // whose values changed, the others stay as they are.
  void showUnits(const QList<UniteDiagCrep>& units);
  // Shows units another form of this room added (its writes begun with beginOwnWrites()),
  // and tells the other dossier screens.
  void showAdded();
  QWidget* udCard(const UniteDiagCrep& unit);
  // Runs a write of the units under key (write(): refused, it waits and is tried again),
  // then, once stored, then runs and the page shows what it changed and tells the other
  // dossier screens. fn owns what it needs.
  void changeRoom(const QString& key, std::function<std::optional<QString>(CrepRepository&)> fn,
                  std::function<void()> then = {});
  // Makes one change (named by key) to the unit as stored (its class worked out again) and shows it.
  void saveUnit(const QString& id, const QString& key, CrepRepository::UnitEdit edit);
  // Makes one change of one field, shown by changing that unit's card in place, and
  // stores it with the measures typed.
  void saveUnitInPlace(const QString& id, const QString& field, const CrepRepository::UnitEdit& edit);
  // Shows a change of a field of a unit at once; it is stored by writePending.
  void editShown(const QString& id, const QString& field, const CrepRepository::UnitEdit& edit);
  // Makes the changes of pending_ on the units as stored; throws on failure.
  void writePending();
  void showClass(const UniteDiagCrep& unit);
  // Its card shows the unit in place, the field being typed in left as it is.
  void showUnit(const UniteDiagCrep& unit);

  // What a unit's card shows that a write of its own fields can change.
  struct UnitCard {
    QPointer<QFrame> card;
    QPointer<QLabel> avatar;
    QPointer<NaturePlace> nature;  // its nature picker, made when first shown
    QPointer<QWidget> photos;  // its photo strip, changed in place
  };

  const QString pieceNom_;
  // The room's units as last written or read, by id: the card's handlers edit these.
  QHash<QString, UniteDiagCrep> units_;
  QHash<QString, UnitCard> cards_;
  // The revision of the units' writes last shown.
  quint64 udsSeen_ = 0;
  // The page's content, made once (again when the theme changes), and the units' cards.
  InPlaceContent content_;
  QPointer<QWidget> empty_;
  QPointer<QWidget> legend_;
  std::unique_ptr<KeyedWidgets> list_;
  // Changes shown but not stored yet, by unit id then field: only the fields edited
  // here are written, over what other screens wrote meanwhile.
  QHash<QString, QHash<QString, CrepRepository::UnitEdit>> pending_;
};
