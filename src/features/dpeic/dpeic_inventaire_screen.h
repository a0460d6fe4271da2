#pragma once

#include <QPointer>
#include <QStringList>

#include <vector>

#include "data/db/sqlite_db.h"
#include "features/shared/dossier_page.h"

class BottomSheet;
class DpeicInventaire;
class QScrollArea;

// What the surveyor sees of the building as a whole: the wall, lower-floor and ceiling
// libraries, the window types with their counts per facade, the thermal bridges and
// the photo album, one tab each.
class DpeicInventaireScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Inventaire (BETA)";
  static constexpr const char* kAlbumPrefix = "dpeic_album";
  enum Tab { murs, menuiseries, planchersBas, planchersHauts, ponts, album };

  DpeicInventaireScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  int currentTab() const { return tab_; }
  void setCurrentTab(int tab);
  // Shared by the walls (new walls take it) and the windows (the counts shown).
  const QString& orientation() const { return orientation_; }
  void setOrientation(const QString& orientation);

  // The edit sheets; the lists are read again when they close.
  void editParoi(const QString& paroiId, const QString& kind);
  void editMenuiserie(const QString& menuiserieId);
  // The list of bridge kinds; choosing one adds a bridge.
  void openPontKinds();

  // The album's files (absolute paths) in a dossier folder, by path.
  static QStringList albumFiles(const QString& dossierDir);

 private:
  void build() override;
  QWidget* paroisTab(const QString& kind, const std::vector<SqlRow>& rows);
  QWidget* menuiseriesTab(const std::vector<SqlRow>& rows);
  // The wall that carries the counted windows of a type on the current facade.
  QWidget* paroiDuComptage(DpeicInventaire& inventaire, const std::vector<SqlRow>& porteuses,
                           const std::vector<SqlRow>& tousMurs, const QString& menuiserieId);
  QWidget* pontsTab(const std::vector<SqlRow>& rows);
  QWidget* albumTab();
  BottomSheet* openSheet(QWidget* content);

  int tab_ = murs;
  QString orientation_;
  QPointer<QScrollArea> scroll_;
};
