#pragma once

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/db/sqlite_db.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/shared/dossier_page.h"
#include "shared/json.h"
#include "shared/keyed_widgets.h"

class ChoiceChips;
class FilterChips;
class InfoBanner;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SectionHeader;
namespace survey_widgets {
class PhotoStripSlot;
}

// The visit record of one dwelling: windows seen, walls confirmed, floor and ceiling,
// heating, hot water and ventilation, photos, conformity, and the visited mark.
// It follows its data in place: a window or wall card is made again only when what it
// shows changed; counts, choices, summaries and the notes being typed are set in the
// widgets there.
class DpeicVisiteDetailScreen : public DossierPage {
  Q_OBJECT
 public:
  static constexpr const char* kIntrouvable = "Logement introuvable";
  DpeicVisiteDetailScreen(ProviderScope& scope, const QString& missionId, const QString& logementId,
                          QWidget* parent = nullptr);
  ~DpeicVisiteDetailScreen() override;

  // Opens the sheet of a system: "chauffage", "ecs" or "ventilation".
  void openSysteme(const QString& kind);
  void marquerVisite();

 private:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // A write elsewhere reads again only what it touched: the dwelling alone, its record,
  // the window or wall library.
  bool patch(const TableChanges& changes) override;
  void wroteHere(const TableChanges& changes) override { noted_.merge(changes); }
  // Reads again what changes touched (everything when null), and what the page wrote.
  void readHeld(const TableChanges* changes);
  // The held values shown in place.
  void showStored();
  // This page wrote: it shows the write, the other pages follow.
  void changed();
  void makeContent(QVBoxLayout* col);
  QWidget* menuiseriesSection();
  QWidget* paroisSection();
  QWidget* planchersSection();
  QWidget* systemesSection();
  QWidget* photosSection();
  QWidget* conformiteSection();
  void showMenuiseries(const std::vector<SqlRow>& types, const QList<MenuiseriePlacee>& comptes);
  void showParois(const std::vector<SqlRow>& murs, const SqlRow& releve);
  void showConformite(const SqlRow& releve);
  void confirmerParoi(const QString& paroiId, const QString& value);
  // A photo put in or taken out, or the count of a window type set, through the page's
  // edits; what waits after a failed write is shown over what is stored.
  void setPhoto(const QString& path, bool on);
  void placerMenuiserie(const QString& typeId, int nb);
  QList<MenuiseriePlacee> shownPlacees(const SqlRow& releve);
  QStringList shownPhotos(const SqlRow& releve);
  void writeReleve(const QString& column, const QVariant& value, bool refresh);
  // Writes the keys of a system (heating, hot water, ventilation) set in its sheet over
  // the system as stored; false when the write failed and waits.
  bool writeSysteme(const QString& kind, const Json& edited);
  // Shows in a system's sheet the system as stored.
  void showSysteme(const QString& kind, Json& systeme, QWidget* sheet, const std::function<void()>& refill);

  const QString logementId_;
  // The dwelling (none once gone), its visit record and the libraries, as last read.
  std::optional<SqlRow> logement_;
  SqlRow releve_;
  std::vector<SqlRow> types_;
  std::vector<SqlRow> murs_;
  // The page's own writes since they were read.
  TableChanges noted_;
  InPlaceContent content_;
  QPointer<QWidget> visiteLine_;
  QPointer<SectionHeader> menuiseriesHeader_;
  std::unique_ptr<KeyedWidgets> sansTypes_;
  std::unique_ptr<KeyedWidgets> menuiseries_;
  std::unique_ptr<KeyedWidgets> parois_;
  QHash<QString, QPointer<FilterChips>> planchers_;
  QHash<QString, QPointer<QLabel>> resumes_;
  QPointer<SectionHeader> photosHeader_;
  QPointer<survey_widgets::PhotoStripSlot> photos_;
  QPointer<ChoiceChips> conformite_;
  std::unique_ptr<KeyedWidgets> anomalie_;
  QPointer<QPlainTextEdit> notes_;
  QPointer<InfoBanner> dimensionsManquantes_;
  QPointer<QPushButton> final_;
};
