#pragma once

#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "data/db/sqlite_db.h"
#include "features/shared/dossier_page.h"
#include "shared/json.h"
#include "shared/keyed_widgets.h"

class BottomSheet;
class ChoiceChips;
class DpeicComptages;
class DpeicInventaire;
class DpeicRepository;
class FlowLayout;
class QLabel;
class QScrollArea;
class QTabBar;
class QVBoxLayout;

// What the surveyor sees of the building as a whole: the wall, lower-floor and ceiling
// libraries, the window types with their counts per facade, the thermal bridges and
// the photo album, one tab each. It follows its data in place: a tab's content is made when
// the tab is opened, then a card only when its row changed; counts and typed lengths change
// their labels and fields, nothing else.
class DpeicInventaireScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Inventaire (BETA)";
  static constexpr const char* kAlbumPrefix = "dpeic_album";
  enum Tab { murs, menuiseries, planchersBas, planchersHauts, ponts, album };

  DpeicInventaireScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);
  ~DpeicInventaireScreen() override;

  int currentTab() const { return tab_; }
  void setCurrentTab(int tab);
  // Shared by the walls (new walls take it) and the windows (the counts shown).
  const QString& orientation() const { return orientation_; }
  void setOrientation(const QString& orientation);

  // The edit sheets; each of their writes shows here at once.
  void editParoi(const QString& paroiId, const QString& kind);
  void editMenuiserie(const QString& menuiserieId);
  // The list of bridge kinds; choosing one adds a bridge.
  void openPontKinds();

  // The album's files (absolute paths) in a dossier folder, by path.
  static QStringList albumFiles(const QString& dossierDir);

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // A write elsewhere reads again only the libraries it touched, and the tab shown shows
  // them again only when it shows them.
  bool patch(const TableChanges& changes) override;
  void wroteHere(const TableChanges& changes) override { noted_.merge(changes); }
  // Reads again the libraries changes touched (all when null), and those the page wrote.
  void readHeld(const TableChanges* changes);
  // The held libraries in place: the counts, and the tab shown when changes touched what
  // it shows (always when null).
  void showHeld(const TableChanges* changes);
  // Every library read again and shown.
  void showStored();
  // This page wrote: it shows the write, the other pages follow.
  void changed();
  // The units of a window type on a facade: nb stored through the page's edits, and shown
  // while its write waits.
  void setComptage(const QString& menuiserieId, const QString& orientation, int nb);
  int shownComptage(const DpeicComptages& comptages, const QString& menuiserieId, const QString& orientation);
  // The row of the page's edits for the count and wall of a window type on a facade.
  static QString comptageKey(const QString& menuiserieId, const QString& orientation);
  // "Supprimer" on a card: asks, then removes the row.
  void askRemove(const QString& table, const QString& id);
  // The deleted library items, which can be brought back.
  void openTrash();
  QWidget* bottomBar();
  void orientationRow();
  void showParois(const QString& kind, const std::vector<SqlRow>& rows);
  void showMenuiseries(DpeicInventaire& inventaire, const std::vector<SqlRow>& rows);
  // The counts of each type and the wall they are linked to on the current facade, set in place.
  void showComptages(const DpeicComptages& comptages, const std::vector<SqlRow>& rows);
  // The wall that carries the counted windows of a type on the current facade, among entries.
  QWidget* paroiDuComptage(const Json& entries, const QString& menuiserieId);
  void showPonts(DpeicRepository& repo, const std::vector<SqlRow>& rows);
  void showAlbum();
  // A photo of the album added or deleted (a file): the album shown follows.
  void albumChanged();
  BottomSheet* openSheet(QWidget* content);

  int tab_ = murs;
  QString orientation_;
  // The libraries as last read, and the page's own writes since.
  std::vector<SqlRow> murs_;
  std::vector<SqlRow> menuiseries_;
  std::vector<SqlRow> planchersBas_;
  std::vector<SqlRow> planchersHauts_;
  std::vector<SqlRow> ponts_;
  TableChanges noted_;
  InPlaceContent content_;
  QPointer<QTabBar> tabs_;
  QPointer<QScrollArea> scroll_;
  // The tab whose content is shown, and its parts.
  std::optional<int> tabShown_;
  QVBoxLayout* tabColumn_ = nullptr;
  std::unique_ptr<KeyedWidgets> cards_;
  std::unique_ptr<KeyedWidgets> empty_;
  QPointer<QLabel> total_;
  QPointer<ChoiceChips> orientationChips_;
  FlowLayout* album_ = nullptr;
};
