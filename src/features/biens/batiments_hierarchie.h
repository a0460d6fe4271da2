#pragma once

#include <QString>

#include <vector>

#include "data/db/row_list.h"
#include "data/db/tables/biens_table.h"

// A client's properties arranged as a landlord's estate: groups, the buildings
// of a group with their dwellings, and the houses attached to a group
// directly; properties with neither a group number nor a building code are
// apart. Computed from the live properties each time; nothing is stored.
class BatimentsHierarchie {
 public:
  struct Batiment {
    QString code;  // trimmed
    QString nom;   // of the first property seen
    std::vector<Bien> biens;

    double surface() const;
    // "1×F4, 2×T2, 1×T3": dwellings per typology, typologies in text order.
    QString typologies() const;
    QString title() const;     // "A — Les Tilleuls"
    QString subtitle() const;  // "3 lots · 180 m²"
  };

  struct Groupe {
    QString numero;   // trimmed; empty for buildings without a group
    QString nom;      // of the first property seen
    QString adresse;  // of the first property seen
    std::vector<Batiment> batiments;
    std::vector<Bien> logements;  // houses attached to the group directly

    int nbLots() const;
    double surface() const;
    // Whether the group, one of its buildings (code or name) or one of its
    // houses (lot number) holds the search text, any case.
    bool matches(const QString& search) const;
    QString title() const;         // "🏘 Groupe 7 — Les Cèdres"
    QString addressLine() const;   // "📍 " + address; empty without one
    QString countsLine() const;    // "3 lots · 210 m² · 2 bât. · 1 pavillon(s)"
  };

  // Properties in the order given (most recently written first).
  static BatimentsHierarchie build(const RowList<Bien>& biens);

  std::vector<Groupe> groupes;       // by number, compared as text
  std::vector<Bien> nonRattaches;
  int total = 0;

  int batimentsCount() const;
  // Every group for a blank search, else the matching ones.
  std::vector<const Groupe*> visibleGroupes(const QString& search) const;

  // A dwelling row inside a building: "Lot 12 · T2 · Appartement · Ét. 2 · Porte 3".
  static QString logementRow(const Bien& bien);
  // A house row of a group: "Pavillon 14 · Maison".
  static QString pavillonTitle(const Bien& bien);
  static QString nonRattachesTitle(int count);  // "Logements non rattachés (12)"
};
