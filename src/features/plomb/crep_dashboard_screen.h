#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "data/db/written_rows.h"
#include "data/dossier/survey_table.h"
#include "features/plomb/crep_page.h"

class CardsInView;
class ChoiceChips;
class CrepUdLinesModel;
class InfoBanner;
class LocauxNonVisitesCard;
class NumberField;
class QCheckBox;
class QFrame;
class QLabel;
class QListView;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SegmentedSelector;
class StatCard;

// The lead home of a mission type: calibration, situation of the property, counts per
// class, the rooms (or every unit) and the trash. It follows the dossier in place: its
// content is made once (again when the theme changes); a write sets the counts and
// answers that changed, a room's card shows its counts in place, and the list of every
// unit repaints only the lines that changed, adds and removes lines one by one; a field
// being typed in is left alone. The rooms' cards are made as they come into view (all of
// them once the keyboard goes through them): the height of those to come is kept below.
class CrepDashboardScreen : public CrepPage {
  Q_OBJECT
 public:
  enum class ListMode { parPiece, toutes };

  CrepDashboardScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                      QWidget* parent = nullptr);
  ~CrepDashboardScreen() override;

  // Opens the room screen of that name (nothing is stored until a unit is created there).
  void openPiece(const QString& pieceNom);
  void showAjouterPiece();
  void showCorbeille();
  void importer();
  // Makes the cards of every room now.
  void makeEveryCard() override;

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // The survey's row read again only when it was written, the building tree only when it was.
  bool patch(const TableChanges& changes) override;
  // Reads the survey (when asked) and the building tree (when written); the units written
  // since last shown.
  WrittenRows readState(bool survey);
  // Sets what was read into the widgets that stay.
  void showState(const WrittenRows& written, bool linesWereShown);
  // Shows a write of this page in place and tells the other dossier screens; a failure
  // redraws this page from what is stored.
  void showOwnWrite();
  // Runs a write of the units, shown in place.
  // An action on the units under key (write()): fn owns what it needs; then runs once stored.
  void changeUnits(const QString& key, std::function<std::optional<QString>(CrepRepository&)> fn,
                   std::function<void()> then = {});
  // The page's content without values: made once, and again when the theme changes.
  void makeContent();
  QFrame* etalonnageCard();
  QFrame* situationCard();
  QWidget* classeStat(int classement);
  void showEtalonnage(const QVariantMap& row);
  void showSituation(const QVariantMap& row);
  // The rooms' cards, or every unit's line: the lines of the units written are patched
  // when no unit came, went, moved or changed room.
  void showList(const QStringList& rooms, const WrittenRows& written, bool linesWereShown);
  // Patches the lines of the units written; false when one of them cannot be.
  bool patchLines(const WrittenRows& written);
  // The cards of the rooms, made as they come into view.
  void placeRoomCards();
  // The height of a room's card that wide, from a card never shown.
  int cardHeight(const QString& nom, int width);
  QWidget* pieceCard(const QString& nom, const QList<UniteDiagCrep>& units);
  // Sets a room's class colour and counts into its card.
  void showPieceCard(QWidget* card, const QList<UniteDiagCrep>& units);
  // Stores columns of the survey's row as set; shown again from the row when refresh (else
  // the widget set shows them already). False (after the snack) when the dossier cannot be
  // reached; a write refused waits, shown, to be tried again.
  bool writeDiag(const ColumnValues& values, bool refresh);

  ListMode mode_ = ListMode::parPiece;
  // The survey's row (without its lists), its live units and trash count as last read.
  QVariantMap row_;
  QList<UniteDiagCrep> uds_;
  int nbTrash_ = 0;
  int nbUds_ = 0;
  QString themeShown_;
  // The content and the widgets that show values; all die with the content.
  QPointer<QWidget> content_;
  QPointer<QPushButton> ajouter_;
  StatCard* pieces_ = nullptr;
  StatCard* unites_ = nullptr;
  QList<QLabel*> classeCounts_;
  QList<std::pair<NumberField*, QString>> etalonnage_;  // each field and its column
  QLabel* sortieLabel_ = nullptr;
  ChoiceChips* occupation_ = nullptr;
  QCheckBox* enfants_ = nullptr;
  QList<QCheckBox*> facteurs_;
  QLabel* alerte_ = nullptr;
  LocauxNonVisitesCard* nonVisites_ = nullptr;
  SegmentedSelector* selector_ = nullptr;
  InfoBanner* aucunePiece_ = nullptr;
  std::unique_ptr<CardsInView> list_;  // the rooms' cards, made as they come into view
  // The rooms' units as last shown, by room.
  QHash<QString, QList<UniteDiagCrep>> byRoom_;
  // A card never shown, given a room's texts to tell its height.
  QPointer<QWidget> measure_;
  // By width, the height of a card whose texts each fit on one line and their labels' width.
  QHash<int, std::pair<int, int>> oneLineCards_;
  // By label and text, the text's width on one line (-1: not all in the label's font).
  QHash<QString, int> lineWidths_;
  CrepUdLinesModel* udLines_ = nullptr;  // every unit under its room's heading
  QListView* udList_ = nullptr;
  QToolButton* importer_ = nullptr;
  QToolButton* corbeille_ = nullptr;
  QLabel* corbeilleBadge_ = nullptr;
  // The building degradation factors as stored, those not offered any more included.
  QStringList facteursTicked_;
  // The rooms of the building description, read again once the building tree is written.
  QStringList treeRooms_;
  // Set where a write is seen (concerns() runs before the build it asks for).
  mutable bool treeStale_ = true;
  // The writes concerns() was last asked about, while they are being reported.
  mutable const TableChanges* askedAbout_ = nullptr;
  // The revision of the units' writes last shown, and the rooms and lines shown.
  quint64 udsSeen_ = 0;
  QStringList roomsShown_;
  bool linesShown_ = false;
};
