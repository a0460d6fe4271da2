#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

#include "data/db/sqlite_db.h"
#include "features/dpeic/dpeic_repository.h"
#include "shared/json.h"

// What the visit screens read and write of one dwelling's visit.
class DpeicVisite {
 public:
  // Dwellings of the sample: still to visit, and visited (visite = 1, whatever a_visiter).
  struct Listes {
    std::vector<SqlRow> aVisiter;
    std::vector<SqlRow> visites;
  };
  static Listes listes(const std::vector<SqlRow>& logements);

  // "Porte 12" or "Lot 12", then " · " and the type ("?" when null).
  static QString titre(const SqlRow& logement);

  // The codes of the window types counted here that lack a dimension, material or glazing.
  static QStringList typesIncomplets(const std::vector<SqlRow>& types, const QList<MenuiseriePlacee>& comptes);

  // A catalogue list (entries with value and label), empty when missing or no list.
  static Json catalogue(const Json& data, const char* key);
  // The label of the first entry of that value, else the value itself.
  static QString labelIn(const Json& entries, const QString& value);
  // "Non renseigné", or the generator's label, energy, brand and year joined with " · ".
  static QString resumeSysteme(const Json& systeme, const Json& generateurs);
  // The ventilation type's label, "Non renseignée" when none was chosen.
  static QString resumeVentilation(const Json& ventilation, const Json& ventils);
  // The emitters allowed with a generator: all of them when its list is missing or empty.
  static Json emetteursPour(const Json& data, const QString& generateur);
  // The brands of a generator's category; kind "chauffage" or "ecs".
  static Json marquesPour(const Json& data, const QString& kind, const QString& generateur);

  explicit DpeicVisite(DpeicRepository& repo) : repo_(repo) {}

  // The units of a window type seen in the dwelling become nb; at 0 the type leaves the
  // counts. Stored in the array form; setting the same count again changes nothing.
  void placerMenuiserie(const QString& logementId, const QString& typeId, int nb);
  // The same on a list of counts.
  static void placer(QList<MenuiseriePlacee>& comptes, const QString& typeId, int nb);
  // The final button: visited and kept in the sample, dated now in local time without zone.
  void marquerVisite(const QString& logementId);

 private:
  DpeicRepository& repo_;
};
