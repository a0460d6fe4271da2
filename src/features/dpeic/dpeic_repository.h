#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

#include "data/db/sqlite_db.h"
#include "data/dossier/survey_table.h"
#include "shared/json.h"

class DossierDb;

// One window type seen in a dwelling and how many. Stored in menuiseries_placees as
// [{"menuiserie_type_id": id, "nb": n}, …].
struct MenuiseriePlacee {
  QString typeId;
  int nb = 0;
  bool operator==(const MenuiseriePlacee&) const = default;
};

// What the visit sample covers of the building's requirements.
struct DpeicCouverture {
  // Values present among all live dwellings and among the selected ones, in first-seen order.
  struct Sets {
    QStringList requis;
    QStringList couverts;
    bool complete() const;
  };
  Sets typologies;
  Sets planchersBas;
  Sets planchersHauts;
  bool interRequis = false;
  bool interCouvert = false;
  bool rdcCouvert = false;
  bool dernierCouvert = false;
  int quotaQuantitatif = 0;
  int nbSelectionnes = 0;
  bool conforme = false;
};

// The whole survey read at once, for the documents made from it: the building and the
// live rows of each table (dwellings by ordre).
struct DpeicSnapshot {
  SqlRow immeuble;
  std::vector<SqlRow> logements;
  std::vector<SqlRow> menuiseries;
  std::vector<SqlRow> parois;
  std::vector<SqlRow> comptages;
  std::vector<SqlRow> ponts;
};

// The collective building survey of one dossier: the building, its dwellings, the wall,
// window and thermal-bridge libraries, the window counts and the visit records. Rows keep
// the table's column order. The building is the first row of immeubles_dpeic, created on
// first need. epaisseur_isolant is in centimetres; coefficient_b is written by the inventory.
class DpeicRepository {
 public:
  static constexpr const char* kImmeubles = "immeubles_dpeic";
  static constexpr const char* kLogements = "logements_dpeic";
  static constexpr const char* kMenuiseriesTypes = "menuiseries_types_dpeic";
  static constexpr const char* kParoisTypes = "parois_types_dpeic";
  static constexpr const char* kComptages = "comptages_menuiseries_dpeic";
  static constexpr const char* kReleves = "releves_logements_dpeic";
  static constexpr const char* kPonts = "ponts_thermiques_dpeic";

  explicit DpeicRepository(std::shared_ptr<DossierDb> dossier);

  SqliteDb& db();

  SqlRow immeuble();
  DpeicSnapshot snapshot();
  void updateImmeuble(const ColumnValues& values);
  // Live dwellings by ordre (a missing or non-whole ordre counts as 0), then as stored.
  std::vector<SqlRow> logements();
  // The same with their rowids; among: only the dwellings of these rowids. immeubleId: the
  // building's id when known (else it is read).
  std::vector<std::pair<qint64, SqlRow>> logementsWithRowids(const QList<qint64>* among = nullptr,
                                                             QString immeubleId = {});
  // Live rows of the building in a table of the survey. where is the caller's own
  // condition text with "?" for each of args, e.g. "type_paroi = ?".
  std::vector<SqlRow> list(const QString& table, const QString& where = {}, const QVariantList& args = {});
  // The live row of that id, if any.
  std::optional<SqlRow> byId(const QString& table, const QString& id);
  // A new row: id, updated_at and immeuble_id first, the caller's values over them. Returns the id.
  QString insert(const QString& table, const ColumnValues& values);
  void update(const QString& table, const QString& id, const ColumnValues& values);
  // Window counts are deleted; every other row is marked deleted_at.
  void remove(const QString& table, const QString& id);
  // The soft-deleted rows of the building in a table, most recently deleted first.
  std::vector<SqlRow> deleted(const QString& tableName);
  // Brings a soft-deleted row back.
  void restore(const QString& tableName, const QString& id);
  // prefix followed by one more than the largest number of the live codes prefix<digits>.
  QString nextCode(const QString& table, const QString& prefix);

  // The visit record of a dwelling, created when missing.
  SqlRow releve(const QString& logementId);
  void updateReleve(const QString& logementId, const ColumnValues& values);

  // A stored JSON object (any other text, or null, gives an empty object).
  static Json jsonMap(const QVariant& stored);
  // A stored JSON array (any other text, or null, gives an empty array).
  static Json jsonList(const QVariant& stored);
  // menuiseries_placees as stored; also reads {typeId: n} and items keyed "type_id"
  // (a missing or null nb counts 1, a fraction is cut off).
  static QList<MenuiseriePlacee> menuiseriesPlacees(const QVariant& stored);
  static QString encodeMenuiseriesPlacees(const QList<MenuiseriePlacee>& placees);

  // Automatic length of a thermal bridge kind, m.
  double longueurAutoPont(const QString& typePont);
  // Σ ψ × length over the live bridges, W/K.
  double deperditionPontsTotale();

  // Sampling of the dwellings to visit.
  std::optional<int> niveauOf(const SqlRow& logement) const;
  // "rdc", "intermediaire", "dernier" or "inconnu"; an override is returned as stored.
  QString positionEtage(const SqlRow& logement);
  // The same against a building row already read.
  QString positionEtage(const SqlRow& logement, const SqlRow& immeuble) const;
  static int quotaQuantitatif(int nbLogements);
  DpeicCouverture couverture();
  // The same from the building and its live dwellings already read.
  DpeicCouverture couverture(const SqlRow& building, const std::vector<SqlRow>& logements) const;
  // Completes the sample from the dwellings already marked and stores it in a_visiter.
  void genererPlanVisite();
  void reinitialiserPlan();

  // A stored whole number: an integer, or a real with no fraction (1.0 counts as 1).
  static std::optional<qint64> wholeNumber(const QVariant& value);

 private:
  QString immeubleId();
  void writeAVisiter(const std::vector<SqlRow>& logements, const QSet<QString>& chosen);
  SurveyTable& table(const QString& name);

  std::shared_ptr<DossierDb> dossier_;
  std::vector<std::unique_ptr<SurveyTable>> tables_;
};

// The building and its live dwellings as a page shows them, following the dossier's writes:
// the building read again only when it was written, a dwelling written read alone and put
// at its place, one gone taken out.
class DpeicLogementsHeld {
 public:
  void read(DpeicRepository& repository);
  // Writes the page made and shows itself: what they name is read at the next follow().
  void note(const TableChanges& changes);
  void follow(DpeicRepository& repository, const TableChanges& changes = {});
  const SqlRow& immeuble() const { return immeuble_; }
  std::vector<SqlRow> logements() const;

 private:
  void readNoted(DpeicRepository& repository);

  SqlRow immeuble_;
  std::vector<std::pair<qint64, SqlRow>> logements_;
  TableChanges noted_;
};

// Replaces the value of a column of row, or appends the column when row lacks it.
void setColumn(SqlRow& row, const QString& name, const QVariant& value);

// The level a storey text gives: "RDC" 0, "Sous-sol" -1, "R+2" 2, "3e étage" 3, "" none.
std::optional<int> parseEtageToNiveau(const QString& etage);
