#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "shared/chips.h"
#include "shared/json.h"

class DpeRepository;

// A group of identical windows of the quick entry.
struct GroupeFenetres {
  QString orientation = "sud";
  double largeurCm = 120.0;
  double hauteurCm = 135.0;
  int nombre = 1;
  QString vitrage = "double";
  QString menuiserie = "pvc";
  // m², all windows of the group.
  double surfaceTotale() const { return largeurCm * hauteurCm / 10000 * nombre; }
};

// What the surveyor describes in the quick entry: a simple dwelling from a few real dimensions
// and its main systems. Nothing is stored until generate() writes the component rows.
struct DpeQuickEntry {
  static const std::array<QString, 4>& facades();  // sud, nord, est, ouest

  std::optional<int> annee;
  std::optional<double> surface;
  double hauteurSousPlafond = 2.5;
  int niveaux = 1;
  std::array<std::optional<double>, 4> longueurs;  // by façade, in facades() order
  std::set<QString> mitoyennes;
  QString typeMur = "blocs_beton_creux";
  QString isolationMur = "inconnu";
  std::optional<double> epaisseurIsolantMur;
  QString typePlafond = "combles_perdus";
  // What is above the dwelling; empty while it follows the ceiling type (lost attic or outside).
  QString plafondDonneSur;
  QString isolationPlafond = "inconnu";
  std::optional<double> epaisseurIsolantPlafond;
  QString plancherDonneSur = "terre_plein";
  QString isolationPlancher = "inconnu";
  std::vector<GroupeFenetres> groupes{GroupeFenetres{}};
  int portes = 1;
  double porteLargeurCm = 90.0;
  double porteHauteurCm = 215.0;
  QString generateur;
  std::optional<int> anneeGenerateur;
  QString emetteur = "radiateurs_eau";
  bool ecsDoubleService = false;
  QString typeEcs;
  std::optional<double> volumeBallon;
  QString ventilation = "ventilation_naturelle_conduits";

  // The year and the surface come from the general data while the surveyor has entered none;
  // the ceiling height and the levels stored there replace the entry's defaults.
  void prefill(const Json& diag);

  std::optional<double> longueur(const QString& facade) const;
  double coteA() const;
  double coteB() const;
  // The footprint: the living surface per heated level, else (no surface yet) the façades'.
  double empriseSol() const;
  double empriseFacades() const { return coteA() * coteB(); }
  // Whether the façades give a footprint more than 10 % over the surface per level.
  bool empriseFacadesExcessive() const;
  QString plafondAdjacence() const;
  double perimetre() const { return 2 * (coteA() + coteB()); }
  double hauteurMurs() const { return hauteurSousPlafond * niveaux; }
  double fenetresSurFacade(const QString& facade) const;
  double surfacePortes() const { return portes * porteLargeurCm * porteHauteurCm / 10000; }
  bool pretAGenerer() const;
  // The hot-water type that will be written.
  QString typeEcsGenere() const;

  struct RecapLine {
    QString title;
    QString detail;
  };
  std::vector<RecapLine> recap(const Json& catalogues) const;

  // Writes the general data and one set of components in one transaction; false (nothing
  // written) when the entry is not ready.
  bool generate(DpeRepository& repository, const Json& catalogues) const;
};

// The insulation states the quick entry offers, by their labels.
const ChipOptions& dpeQuickIsolationOptions();
// "Sud" from "sud".
QString dpeCapitalized(const QString& key);
// The tables the quick entry writes, apart from the ventilation: whether one already has a live row.
bool dpeHasComponents(DpeRepository& repository);
// The map (key → label text) of a catalogue, empty when it is missing.
Json dpeLabelMap(const Json& catalogues, const char* catalogue, const char* map);
