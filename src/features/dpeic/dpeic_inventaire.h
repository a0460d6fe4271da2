#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "data/dossier/survey_table.h"
#include "features/dpeic/dpeic_vocabulaire.h"

class DpeicRepository;

// The window count rows of a building as read: the units and the wall of a window type
// on a facade, for a page showing many counts from one read.
class DpeicComptages {
 public:
  explicit DpeicComptages(std::vector<SqlRow> rows) : rows_(std::move(rows)) {}
  int nb(const QString& menuiserieId, const QString& orientation) const;
  // The wall of the first count row of the type on the facade, or empty.
  QString paroi(const QString& menuiserieId, const QString& orientation) const;

 private:
  std::vector<SqlRow> rows_;
};

// What the inventory screen does to the building's libraries: walls, floors and ceilings,
// window types and their counts per facade, thermal bridges. Every change is written at once.
class DpeicInventaire {
 public:
  // Orientations offered, stored as they stand.
  static const QStringList& orientations();
  static constexpr const char* kOrientationInitiale = "Sud";

  struct Nature {
    QString key;
    QString label;
    QString prefix;
  };
  static const QList<Nature>& natures();
  // The label of a nature, the nature itself when unknown.
  static QString natureLabel(const QString& nature);

  // The three type libraries: "mur", "plancher-bas", "plancher-haut".
  struct Kind {
    QString key;
    QString name;  // in the empty state
    QString addLabel;
    QString label;  // in the sheet's header
    QString prefix;
    QString typeParoi;
  };
  static const QList<Kind>& kinds();
  static const Kind& kind(const QString& key);
  // Wall types of the wall sheet.
  static const QList<dpeic::KeyLabel>& typesMur();
  // Bridge kinds as this screen names them.
  static const QList<dpeic::KeyLabel>& pontLabels();

  // b of an unheated space: Uue·Aue / (Uiu·Aiu + Uue·Aue), U = 0.5 insulated, 2.0 bare;
  // 1 when Aiu is not above 0, 0 when Aue is not.
  static double coefficientB(std::optional<double> aiu, std::optional<double> aue, bool aiuIsolee, bool aueIsolee);

  // A stored decimal; nothing for null or text that is no number.
  static std::optional<double> decimal(const QVariant& stored);

  explicit DpeicInventaire(DpeicRepository& repo) : repo_(repo) {}

  // The rows of one library, in list order.
  std::vector<SqlRow> paroisOf(const QString& kindKey);
  // A new row with the next code of its kind (walls take the orientation). Returns its id.
  QString ajouterParoi(const QString& kindKey, const QString& orientation);
  // Length or height: stored, then the gross area when both are above 0. True when it was.
  bool setDimension(const QString& paroiId, const QString& column, std::optional<double> value);
  // Aiu, Aue or their insulation boxes; the b shown is stored with a wall on an unheated
  // space unless the row holds a value entered by hand.
  void setCoefficientBInput(const QString& paroiId, const QString& column, const QVariant& value);

  QString ajouterMenuiserie();
  // Stores the nature and gives the row the next code of its prefix.
  void changerNature(const QString& menuiserieId, const QString& nature);
  // Every count row of the building, read at once.
  DpeicComptages comptages();
  // The units of a window type on one facade (orientation), and over the eight.
  int comptage(const QString& menuiserieId, const QString& orientation);
  int totalComptage(const QString& menuiserieId);
  // The units of the type on the facade become nb, through its first count row (the
  // others, from an import, stay): setting the same count again changes nothing.
  void setComptage(const QString& menuiserieId, const QString& orientation, int nb);
  // The walls that may carry the windows of a facade, among the walls and ceilings given
  // (as paroisOf() lists them): the walls of that orientation (or of none), then the
  // ceilings for roof windows; in list order.
  static std::vector<SqlRow> paroisPorteuses(const std::vector<SqlRow>& murs, const std::vector<SqlRow>& plafonds,
                                             const QString& orientation);
  // The wall the count of a type on a facade is linked to (its first count row), or empty.
  QString paroiDeComptage(const QString& menuiserieId, const QString& orientation);
  // Links every count row of the type on the facade to a wall (empty: to none), so that
  // the software package lists them as a sampling pattern of that wall. Without a count
  // row yet, one of 0 units keeps the link for the first count.
  void lierParoi(const QString& menuiserieId, const QString& orientation, const QString& paroiId);

  // A bridge of a kind with its default ψ and its automatic length. Returns its id.
  QString ajouterPont(const QString& typePont);
  // A typed length: no longer the automatic one.
  void setLongueurPont(const QString& pontId, std::optional<double> longueur);
  void recalculerPont(const QString& pontId);

 private:
  DpeicRepository& repo_;
};
