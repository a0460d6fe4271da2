#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_resultats_model.h"
#include "features/dpe/dpe_section_model.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/rapports/word_data_rules.h"
#include "features/shared/survey_conclusion.h"
#include "features/termites/termites_releve.h"
#include "shared/text_format.h"

#include <QHash>

#include <string_view>
#include <vector>

namespace word_data {

namespace {

QString zoneLabel(const QString& zone) {
  if (zone == QLatin1String("batiment")) return QStringLiteral("Bâtiment");
  if (zone == QLatin1String("abords")) return QStringLiteral("Abords");
  if (zone == QLatin1String("divers")) return QStringLiteral("Divers");
  return zone;
}

QString categorieLabel(const QString& categorie) {
  if (categorie == QLatin1String("souterrain")) return QStringLiteral("Termites souterrains");
  if (categorie == QLatin1String("bois_sec")) return QStringLiteral("Termites de bois sec");
  if (categorie == QLatin1String("arboricole")) return QStringLiteral("Termites arboricoles");
  return {};
}

QString constatResultat(const ConstatTermite& constat) {
  using survey_conclusion::ResultatTermite;
  if (constat.resultat == ResultatTermite::aExaminer) return QStringLiteral("À examiner");
  if (constat.resultat == ResultatTermite::absence) return QStringLiteral("Absence d'indice");
  return joined({QStringLiteral("Indices de termites"), categorieLabel(constat.categorie),
                 joined(constat.indices, QStringLiteral(", ")), constat.commentaire,
                 constat.photos.isEmpty() ? QString() : QStringLiteral("%1 photo(s)").arg(constat.photos.size())},
                QStringLiteral(" — "));
}

QString textOr(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

// The four surfaces of a room as the measured-rooms totals count them; a number
// stored as text is refused rather than counted as 0.
SurfaceTotaux roomSurfaces(const Json& room) {
  for (const char* column : {"surface_nette", "inclure_habitable", "inclure_carrez", "inclure_reference",
                             "inclure_au_sol"})
    number(room, column);
  return MesurageRepository::roomTotaux(room);
}

}  // namespace

void buildTermites(Json& context, Json& loops, const Json& data, const Json& constats, const Json& partiesNonVisitees,
                   const Json& elementsNonExamines, const QString& photosBaseDir, const QStringList& piecesDuBien,
                   const QStringList& piecesVisitees) {
  setNumeroRapport(context, "-TERMITES");
  set(context, "norme_reference", QStringLiteral("NF P 03-201"));
  set(context, "termites.norme_reference", QStringLiteral("NF P 03-201 (Février 2016)"));
  set(context, "termites.date_visite", fmtDate(field(data, "date_visite")));
  const qint64 minutes = integer(data, "temps_passe_minutes");
  set(context, "termites.duree",
      minutes > 0 ? QStringLiteral("%1 h %2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0')) : QString());
  const QString arrete = s(data, "arrete_prefectoral");
  set(context, "termites.arrete_prefectoral",
      arrete == QLatin1String("oui")   ? QStringLiteral("Oui")
      : arrete == QLatin1String("non") ? QStringLiteral("Non")
                                       : QStringLiteral("Non communiqué"));
  set(context, "termites.arrete_reference", s(data, "arrete_reference"));
  set(context, "termites.traitements_anterieurs",
      textOr(s(data, "traitements_anterieurs"), QStringLiteral("Non communiqué")));
  set(context, "termites.presence_declaree", isOne(data, "presence_termites_declaree") ? "Oui" : "Non");
  set(context, "termites.documents_fournis", textOr(s(data, "documents_fournis"), QStringLiteral("Néant")));
  const TermitesReleve releve = termitesReleve(objects(constats, QStringLiteral("constats termites")),
                                               objects(partiesNonVisitees, QStringLiteral("parties non visitées")),
                                               piecesDuBien, piecesVisitees);
  const survey_conclusion::ConclusionTermites& conclusion = releve.conclusion;
  // The usual means are stated only for a survey that examined something.
  set(context, "termites.moyens_investigation",
      textOr(s(data, "moyens_investigation"),
             conclusion.constats > conclusion.sansResultat
                 ? QStringLiteral("Examen visuel de tous les ouvrages accessibles sans démontage, complété par sondage "
                                  "manuel (poinçon) des bois. Périmètre de repérage limité au bâtiment et à ses abords "
                                  "dans un rayon de 10 m (norme NF P 03-201).")
                 : QString()));
  set(context, "termites.constatations_diverses", textOr(s(data, "constatations_diverses"), QStringLiteral("Néant")));
  set(context, "termites.indices_abords", s(data, "indices_abords"));
  set(context, "termites.signes_traitement_anterieur", s(data, "signes_traitement_anterieur"));

  set(context, "termites.nb_constats", QString::number(releve.constats.size()));
  set(context, "termites.nb_infestations", QString::number(conclusion.indices));
  set(context, "termites.nb_examines", QString::number(conclusion.constats - conclusion.sansResultat));
  set(context, "termites.nb_sans_resultat", QString::number(conclusion.sansResultat));
  set(context, "termites.nb_photos", QString::number(releve.photos()));
  set(context, "termites.conclusion_type", conclusion.type);
  set(context, "termites.conclusion", conclusion.texte);

  Json items = Json::array();
  for (const ConstatTermite& c : releve.constats)
    items.push_back(Json{
        {"zone", joined({zoneLabel(c.zone), c.piece, c.localisation}, QStringLiteral(" — ")).toStdString()},
        {"element", joined({c.element, c.materiau}, QStringLiteral(" / ")).toStdString()},
        {"resultat", constatResultat(c).toStdString()},
        {"nb_photos", std::to_string(c.photos.size())}});
  loops["termites.constats"] = std::move(items);
  Json nonVisitees = Json::array();
  for (const survey_conclusion::LocalNonVisite& l : releve.nonVisites)
    nonVisitees.push_back(Json{{"partie", l.piece.toStdString()}, {"justification", l.motif.toStdString()}});
  loops["termites.non_visitees"] = std::move(nonVisitees);
  set(context, "termites.nb_non_visitees", QString::number(releve.nonVisites.size()));
  Json nonExamines = Json::array();
  for (const Json& e : objects(elementsNonExamines, QStringLiteral("éléments non examinés")))
    nonExamines.push_back(
        Json{{"element", s(e, "element").toStdString()}, {"justification", s(e, "justification").toStdString()}});
  loops["termites.non_examines"] = std::move(nonExamines);

  Json images = Json::array();
  Json annexe = Json::array();
  for (const ConstatTermite& c : releve.constats) {
    const QString legende = joined({zoneLabel(c.zone), c.piece, c.localisation, c.element}, QStringLiteral(" — "));
    for (const QString& photo : c.photos) {
      const std::optional<QString> path = photoAbsPath(photosBaseDir, photo);
      if (!path) continue;
      annexe.push_back(Json{{"image", QStringLiteral("{{__IMG_%1__}}").arg(images.size()).toStdString()},
                            {"legende", legende.toStdString()}});
      images.push_back(Json{{"path", path->toStdString()}});
    }
  }
  loops["termites.photos_annexe"] = std::move(annexe);
  if (!images.empty()) context["_images"] = std::move(images);
}

void buildMesurage(Json& context, Json& loops, const Json& pieces) {
  setNumeroRapport(context, "-MES");
  using Etat = MesurageRepository::EtatPiece;
  SurfaceTotaux totals;
  int count = 0, unmeasured = 0;
  Json items = Json::array();
  Json unvisited = Json::array();
  QStringList low;
  for (const Json& room : objects(pieces, QStringLiteral("pièces mesurées"))) {
    number(room, "non_visite");  // a flag stored as text is refused
    const Etat etat = MesurageRepository::etatPiece(room);
    if (etat == Etat::nonVisitee) {
      unvisited.push_back(Json{{"nom", s(room, "nom").toStdString()},
                               {"niveau", s(room, "niveau").toStdString()},
                               {"motif", textOr(s(room, "motif_non_visite"), QStringLiteral("Non précisé")).toStdString()}});
      continue;
    }
    Json item{{"nom", s(room, "nom").toStdString()},
              {"niveau", s(room, "niveau").toStdString()},
              {"hauteur_sous_plafond", fmt2(room, "hauteur_sous_plafond").toStdString()},
              {"notes", s(room, "notes").toStdString()}};
    if (etat == Etat::aMesurer) {
      // Listed, never counted as 0 m².
      ++unmeasured;
      for (const char* key : {"surface_au_sol", "surface_carrez", "surface_habitable", "surface_reference"})
        item[key] = "non mesurée";
      item["remarque"] = "Pièce non mesurée";
      items.push_back(std::move(item));
      continue;
    }
    ++count;
    const SurfaceTotaux t = roomSurfaces(room);
    totals.sol += t.sol;
    totals.carrez += t.carrez;
    totals.habitable += t.habitable;
    totals.reference += t.reference;
    item["surface_au_sol"] = text_format::french(t.sol, 2).toStdString();
    item["surface_carrez"] = text_format::french(t.carrez, 2).toStdString();
    item["surface_habitable"] = text_format::french(t.habitable, 2).toStdString();
    item["surface_reference"] = text_format::french(t.reference, 2).toStdString();
    // The same flag as the dashboard and the PDF attestation.
    const bool sousHauteur = MesurageRepository::sousHauteurCarrez(room);
    if (sousHauteur) low << s(room, "nom");
    item["remarque"] = sousHauteur ? "Hauteur sous plafond inférieure à 1,80 m : non comptée en Carrez" : "";
    items.push_back(std::move(item));
  }
  loops["pieces"] = std::move(items);
  loops["pieces.non_visitees"] = std::move(unvisited);
  set(context, "pieces.count", QString::number(count));
  set(context, "pieces.nb_non_mesurees", QString::number(unmeasured));
  set(context, "pieces.nb_non_visitees", QString::number(loops["pieces.non_visitees"].size()));
  set(context, "pieces.total_statut",
      unmeasured > 0 ? QStringLiteral("Total incomplet : %1 pièce(s) non mesurée(s) ; seules les pièces mesurées "
                                      "sont comptées.")
                           .arg(unmeasured)
                     : QStringLiteral("Toutes les pièces visitées sont mesurées."));
  set(context, "pieces.sous_hauteur",
      low.isEmpty() ? QString()
                    : QStringLiteral("Pièce(s) non comptée(s) en Carrez, hauteur sous plafond inférieure à 1,80 m : ") +
                          low.join(QStringLiteral(", ")) + '.');
  set(context, "pieces.total_au_sol", text_format::french(totals.sol, 2));
  set(context, "pieces.total_carrez", text_format::french(totals.carrez, 2));
  set(context, "pieces.total_habitable", text_format::french(totals.habitable, 2));
  set(context, "pieces.total_reference", text_format::french(totals.reference, 2));
}

void buildDpe(Json& context, Json& loops, const Json& data, const Json& composants) {
  setNumeroRapport(context, "-DPE");
  for (const char* key : {"classe_dpe", "classe_energie", "classe_ges", "annee_construction", "nombre_niveaux",
                          "zone_climatique", "departement", "notes_generales"})
    set(context, std::string("dpe.") + key, s(data, key));
  // Labels, not the stored keys.
  static const QHash<QString, QString> labels{{"existant", "Existant"},
                                              {"neuf", "Neuf"},
                                              {"maison", "Maison individuelle"},
                                              {"appartement", "Appartement"},
                                              {"immeuble", "Immeuble"}};
  for (const char* key : {"type_dpe", "type_bien"}) set(context, std::string("dpe.") + key, labels.value(s(data, key), s(data, key)));
  // Each figure with the rounding the PDF report and the label give it.
  const auto figure = [&](const char* key, int decimals) {
    const std::optional<double> v = number(data, key);
    set(context, std::string("dpe.") + key, v ? text_format::frenchShort(*v, decimals) : QString());
  };
  figure("cep_m2_an", 0);
  figure("cef_m2_an", 0);
  figure("eges_m2_an", 0);
  figure("surface_reference_m2", 2);
  figure("hauteur_sous_plafond_m", 2);
  figure("altitude_m", 0);
  for (const char* key : {"cout_annuel_min", "cout_annuel_max"}) {
    const std::optional<double> v = number(data, key);
    set(context, std::string("dpe.") + key, v ? text_format::french(*v, 0) + QStringLiteral(" €") : QString());
  }
  // The emissions and the costs as whole sentences: a figure the calculation could not give says
  // why, as the results screen and the PDF report do, instead of leaving a blank in its sentence.
  const DpeStoredResults results = dpeStoredResults(data);
  const std::optional<double> eges = number(data, "eges_m2_an");
  const QString gesNonCalcule = results.gesNonCalcule();
  set(context, "dpe.emissions_ges",
      !gesNonCalcule.isEmpty() ? gesNonCalcule
      : eges                   ? text_format::frenchShort(*eges, 0) + QStringLiteral(" kg CO2/m²/an")
                               : QString());
  if (!gesNonCalcule.isEmpty()) {
    set(context, "dpe.classe_ges", QStringLiteral("non calculée"));
    if (s(data, "classe_dpe").isEmpty()) set(context, "dpe.classe_dpe", QStringLiteral("non déterminée"));
  }
  const std::optional<double> coutMin = number(data, "cout_annuel_min");
  const std::optional<double> coutMax = number(data, "cout_annuel_max");
  const auto euros = [](double v) { return text_format::french(v, 0) + QStringLiteral(" €"); };
  set(context, "dpe.couts_annuels",
      coutMin && coutMax ? QStringLiteral("entre %1 et %2 par an").arg(euros(*coutMin), euros(*coutMax))
      : coutMin          ? euros(*coutMin) + QStringLiteral(" par an")
                         : results.coutNonEstime());
  set(context, "dpe.date_visite", fmtDate(field(data, "date_visite")));

  struct Element {
    const char* name;
    std::vector<const char*> keys;
  };
  static const Element elements[] = {
      {"murs", {"type_mur", "materiau", "surface_m2", "epaisseur_isolant_cm", "etat_isolation", "orientation"}},
      {"plafonds", {"type_plafond", "materiau", "surface_m2", "epaisseur_isolant_cm", "etat_isolation"}},
      {"planchers",
       {"type_plancher", "materiau", "surface_m2", "epaisseur_isolant_cm", "etat_isolation", "donne_sur"}},
      {"baies", {"type_baie", "type_vitrage", "surface_m2", "orientation", "sw", "nombre"}},
      {"portes", {"type_porte", "materiau", "surface_m2", "donne_sur"}},
      {"chauffages",
       {"type_generateur", "energie", "type_emetteur", "type_regulation", "marque", "modele", "annee_installation",
        "rendement_generation", "rendement_emission", "rendement_distribution"}},
      {"ecs", {"type_ecs", "energie", "marque", "modele", "annee_installation"}},
      {"ventilations", {"type_ventilation", "debit_m3_h_m2", "rendement_echangeur"}},
  };
  for (const Element& e : elements) {
    const QString table = QStringLiteral("dpe_") + QString::fromLatin1(e.name);
    Json items = Json::array();
    for (const Json& row : objects(field(composants, e.name), QStringLiteral("éléments DPE « %1 »").arg(e.name))) {
      Json item = Json::object();
      for (const char* key : e.keys)
        item[key] = (std::string_view(key) == "surface_m2"
                         ? fmt2(row, key)
                         : dpeComponentLabel(dpeCatalogues(), table, QString::fromLatin1(key), s(row, key)))
                        .toStdString();
      // A heating row names its energy by its published code, when one was chosen.
      if (table == QLatin1String("dpe_chauffages") && s(row, "energie").isEmpty())
        item["energie"] =
            dpeComponentLabel(dpeCatalogues(), table, QStringLiteral("ademe_energie_id"), s(row, "ademe_energie_id"))
                .toStdString();
      items.push_back(std::move(item));
    }
    loops[std::string("dpe.") + e.name] = std::move(items);
  }
}

}  // namespace word_data
