/*
 * Turns a property row into the texts, icon and titled rows that the screens display, and picks
 * out the missions that concern it. The helpers give an empty text for a value that is not set,
 * and section and joinNonEmpty leave such texts out, so callers list their candidates without
 * testing each one. Nothing here reads the database or keeps state.
 */
#include "features/biens/bien_texts.h"

#include "features/missions/mission_bien.h"
#include "shared/text_format.h"

namespace bien_texts {

namespace {

QString number(const std::optional<int64_t>& n) { return n ? QString::number(*n) : QString(); }

QString area(const std::optional<double>& a) { return a ? text_format::frenchDecimal1(*a) + " m²" : QString(); }

// Blank values are dropped but the section is returned even without rows; detailSections removes
// the empty ones at the end.
Section section(const QString& title, const QList<Row>& rows) {
  Section s{title, {}};
  for (const Row& r : rows)
    if (!r.value.trimmed().isEmpty()) s.rows << r;
  return s;
}

}  // namespace

QString listSubtitle(const Bien& bien) {
  // The room count is tested before its suffix is added: an unset count would otherwise give "
  // pièces", which is not empty and would be joined.
  return text_format::joinNonEmpty(
      {bien.typeBien, area(bien.surfaceHabitable), bien.nbPieces ? number(bien.nbPieces) + " pièces" : QString()},
      QStringLiteral(" · "));
}

QString avatarIcon(const Bien& bien) {
  return bien.typeBien == QLatin1String("Maison") ? QStringLiteral("house") : QStringLiteral("apartment");
}

QList<Section> detailSections(const Bien& b) {
  // The heating type and energy are optional, so only the set ones are collected: with the energy
  // alone the row shows it without a dash.
  QStringList chauffage;
  for (const auto& part : {b.typeChauffage, b.energieChauffage})
    if (part) chauffage << *part;
  QList<Section> all = {
      section("Bien", {{"Type", b.typeBien},
                       {"Type logement", b.typeLogement},
                       {"Année construction", number(b.anneeConstruction)},
                       {"Surface habitable", area(b.surfaceHabitable)},
                       {"Pièces", number(b.nbPieces)},
                       {"Étages", number(b.nbEtages)},
                       {"Chauffage", chauffage.join(QStringLiteral(" — "))},
                       {"ECS", text_format::joinNonEmpty({b.typeEcs, b.energieEcs}, QStringLiteral(" — "))}}),
      section("Localisation", {{"Adresse", (b.adresseNumero + " " + b.adresseRue).trimmed()},
                               {"Code postal", b.codePostal},
                               {"Ville", b.ville},
                               {"Résidence", b.nomResidence},
                               {"Bâtiment", b.nomBatiment},
                               {"Niveau", b.niveau},
                               {"Porte", b.numeroPorte},
                               {"Lot", b.numeroLot},
                               {"Réf. cadastrale",
                                text_format::joinNonEmpty({b.sectionCadastrale, b.referenceCadastrale}, " ")}}),
  };
  // A name made of spaces passes this test, but section then drops its row, and the loop below
  // drops the section if no other row is left.
  if (!b.nomLocataire.isEmpty() || !b.telLocataire.isEmpty() || !b.nomGardien.isEmpty())
    all << section("Occupants", {{"Locataire", b.nomLocataire},
                                 {"Tél. locataire", b.telLocataire},
                                 {"Gardien", b.nomGardien},
                                 {"Tél. gardien", b.telGardien}});
  QList<Section> shown;
  for (const Section& s : all)
    if (!s.rows.isEmpty()) shown << s;
  return shown;
}

std::vector<Mission> missionsOf(const RowList<Mission>& missions, const Bien& bien) {
  std::vector<Mission> out;
  for (const Mission& m : missions) {
    // Tested before parsing, so only the owner's missions have their property list read. A mission
    // of another client is left out even if it names this property.
    if (m.clientId != bien.clientId) continue;
    for (const MissionBien& mb : parseMissionBiens(m.biens)) {
      if (mb.bienId == bien.id) {
        out.push_back(m);
        // A mission whose list names the property twice is still returned once.
        break;
      }
    }
  }
  return out;
}

}  // namespace bien_texts
