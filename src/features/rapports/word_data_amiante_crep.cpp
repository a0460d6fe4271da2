#include <algorithm>

#include "features/amiante/amiante_releve.h"
#include "features/plomb/crep_releve.h"
#include "features/rapports/word_data_rules.h"
#include "features/shared/survey_conclusion.h"

namespace word_data {

namespace {

struct AmianteVariant {
  QString label;
  QString intitule;
  QString cadre;
  QStringList listes;
};

AmianteVariant amianteReglementaire(const QString& typeMission) {
  if (typeMission == QLatin1String("DAPP"))
    return {QStringLiteral("Dossier Amiante - Parties Privatives (DA-PP)"),
            QStringLiteral("Constat de repérage des matériaux et produits de la liste A contenant de l'amiante, à "
                           "intégrer au Dossier Amiante - Parties Privatives."),
            QStringLiteral("Application de l'article R.1334-16 du Code de la santé publique. Repérage des matériaux de "
                           "la liste A (annexe 13-9 du CSP) et évaluation de leur état de conservation."),
            {QStringLiteral("A")}};
  if (typeMission == QLatin1String("Vente"))
    return {QStringLiteral("Diagnostic amiante avant vente"),
            QStringLiteral("Constat établi à l'occasion de la vente d'un immeuble bâti (matériaux et produits des "
                           "listes A et B)."),
            QStringLiteral("Application des articles L.1334-13, R.1334-20 et R.1334-21 du Code de la santé publique et "
                           "de l'article L.271-4 du Code de la construction et de l'habitation."),
            {QStringLiteral("A"), QStringLiteral("B")}};
  if (typeMission == QLatin1String("DTA"))
    return {QStringLiteral("Dossier Technique Amiante (DTA)"),
            QStringLiteral("Constat de repérage des matériaux et produits des listes A et B contenant de l'amiante, à "
                           "intégrer au Dossier Technique Amiante."),
            QStringLiteral("Application des articles R.1334-17 à R.1334-29 du Code de la santé publique."),
            {QStringLiteral("A"), QStringLiteral("B")}};
  if (typeMission == QLatin1String("DAAT"))
    return {QStringLiteral("Repérage amiante avant démolition"),
            QStringLiteral("Repérage exhaustif des matériaux et produits contenant de l'amiante (listes A, B et C) "
                           "préalablement à la démolition."),
            QStringLiteral("Application de l'article R.1334-19 du Code de la construction et de l'habitation et des "
                           "articles L.4531-1 et R.4412-97 à R.4412-113 du Code du travail. Sondages destructifs "
                           "autorisés."),
            {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}};
  return {QStringLiteral("Repérage amiante avant travaux"),
          QStringLiteral("Repérage des matériaux et produits contenant de l'amiante (listes A, B et C) susceptibles "
                         "d'être impactés par les travaux."),
          QStringLiteral("Application de l'article R.1334-19 du CCH et des articles L.4531-1 et R.4412-97 à "
                         "R.4412-113 du Code du travail."),
          {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}};
}

QString textOrDash(const QString& text) { return text.trimmed().isEmpty() ? QStringLiteral("—") : text; }
QString textOrNonRenseigne(const QString& text) {
  return text.trimmed().isEmpty() ? QStringLiteral("Non renseigné") : text;
}

// A zone's result as the Word report prints it; no result is never printed as absence.
QString resultatZone(ResultatZpso resultat) {
  return resultat == ResultatZpso::positif   ? QStringLiteral("Présence")
         : resultat == ResultatZpso::negatif ? QStringLiteral("Absence")
                                             : QStringLiteral("En attente");
}

Json textItem(const Json& row, std::initializer_list<const char*> keys) {
  Json item = Json::object();
  for (const char* key : keys) item[key] = s(row, key).toStdString();
  return item;
}

Json textItems(const QList<Json>& rows, std::initializer_list<const char*> keys) {
  Json items = Json::array();
  for (const Json& row : rows) items.push_back(textItem(row, keys));
  return items;
}

}  // namespace

void buildAmiante(Json& context, Json& loops, const Json& data, const Json& zpsos, const Json& prelevements) {
  setNumeroRapport(context, "-AMT");
  const QString typeMission = s(data, "type_mission");
  set(context, "amiante.type_mission", typeMission);
  const AmianteVariant variant = amianteReglementaire(typeMission);
  set(context, "amiante.type_mission_label", variant.label);
  set(context, "amiante.intitule_mission", variant.intitule);
  set(context, "amiante.cadre_reglementaire", variant.cadre);

  for (const char* key : {"laboratoire", "demandeur", "nature_travaux", "notes_generales"})
    set(context, std::string("amiante.") + key, s(data, key));
  set(context, "amiante.date_visite", fmtDate(field(data, "date_visite")));

  const AmianteReleve releve = amianteReleve(objects(zpsos, QStringLiteral("zones amiante")),
                                             objects(prelevements, QStringLiteral("prélèvements amiante")));
  set(context, "amiante.zpso_count", QString::number(releve.zones.size()));
  set(context, "amiante.prelevement_count", QString::number(releve.prelevements));

  // The lists searched: the mission's, and any list one of its zones falls in.
  QStringList listes = variant.listes;
  for (const ZoneAmiante& zone : releve.zones)
    if (!zone.liste.isEmpty() && !listes.contains(zone.liste)) listes << zone.liste;
  std::sort(listes.begin(), listes.end());
  set(context, "amiante.listes_recherchees",
      listes.size() == 1 ? QStringLiteral("Liste ") + listes.first()
                         : QStringLiteral("Listes ") + QStringList(listes.mid(0, listes.size() - 1)).join(", ") +
                               QStringLiteral(" et ") + listes.last());

  const BilanAmiante& bilan = releve.bilan;
  using C = BilanAmiante::Conclusion;
  QString conclusion =
      bilan.conclusion == C::nonRealise ? QString::fromUtf8(survey_conclusion::kAmianteNonRealise)
      : bilan.conclusion == C::presence
          ? QStringLiteral("Présence d'amiante repérée (%1 zone(s))").arg(bilan.positives) +
                (suiteConclusionAmiante(bilan).isEmpty() ? QString()
                                                         : QStringLiteral(". ") + suiteConclusionAmiante(bilan))
      : bilan.conclusion == C::enAttente ? survey_conclusion::amianteEnAttente(bilan.ouvertes)
                                         : QStringLiteral("Aucun matériau contenant de l'amiante repéré");
  // The rooms not visited, with their reason, as the PDF report lists them.
  Json nonVisitees = Json::array();
  for (const survey_conclusion::LocalNonVisite& l :
       survey_conclusion::locauxNonVisites(survey_conclusion::parseLocauxNonVisites(s(data, "locaux_non_visites")), {}, {}))
    nonVisitees.push_back(Json{{"piece", l.piece.toStdString()}, {"motif", l.motif.toStdString()}});
  set(context, "amiante.nb_locaux_non_visites", QString::number(nonVisitees.size()));
  if (!nonVisitees.empty())
    conclusion = survey_conclusion::avecLocauxNonVisites(conclusion, int(nonVisitees.size()));
  set(context, "amiante.conclusion", conclusion);

  Json zoneItems = Json::array();
  for (const ZoneAmiante& z : releve.zones)
    zoneItems.push_back(Json{{"numero_zpso", z.numero.toStdString()},
                             {"nom", z.nom.toStdString()},
                             {"materiau", z.materiau.toStdString()},
                             {"liste", z.liste.toStdString()},
                             {"localisation", z.localisation.toStdString()},
                             {"statut_conservation", z.statutConservation.toStdString()},
                             {"decision_amiante", z.decision.toStdString()},
                             {"conservation_resultat", z.conservation.resultat.toStdString()},
                             {"conservation_recommandation", z.conservation.recommandation.toStdString()},
                             {"resultat", resultatZone(z.resultat).toStdString()}});
  loops["amiante.zpso"] = std::move(zoneItems);
  const QList<Json> samples = objects(prelevements, QStringLiteral("prélèvements amiante"));
  loops["amiante.prelevements"] = textItems(samples, {"numero_echantillon", "composant", "localisation",
                                                      "nature_materiau", "etat_conservation", "accessibilite",
                                                      "resultat_labo"});
  loops["amiante.pieces_non_visitees"] = std::move(nonVisitees);
}

void buildCrep(Json& context, Json& loops, const Json& data, const Json& uds, const QStringList& piecesDuBien,
               const Json& xrf, const QString& dateRdv) {
  setNumeroRapport(context, "-CREP");
  set(context, "crep.type_mission", s(data, "type_mission"));
  set(context, "crep.notes_generales", s(data, "notes_generales"));
  // The occupants and the building's state, as the PDF report prints them.
  set(context, "crep.etat_occupation", textOrNonRenseigne(s(data, "etat_occupation")));
  set(context, "crep.enfants_mineurs", integer(data, "enfants_mineurs") == 1 ? QStringLiteral("Oui")
                                                                              : QStringLiteral("Non / non renseigné"));
  QStringList facteurs;
  for (const Json& f : jsonList(field(data, "facteurs_degradation"))) facteurs << s(f);
  set(context, "crep.facteurs_degradation",
      facteurs.isEmpty() ? QStringLiteral("Aucun facteur de dégradation relevé") : facteurs.join(QStringLiteral(" ; ")));
  // The XRF analyser of the profile.
  const auto device = [&xrf](const char* key) { return textOrDash(s(xrf, key)); };
  set(context, "crep.xrf.fabricant_modele", device("nom_fabricant") + QStringLiteral(" — ") + device("modele"));
  set(context, "crep.xrf.numero_serie", device("numero_serie"));
  set(context, "crep.xrf.radionucleide", device("nature_radionucleide"));
  set(context, "crep.xrf.date_chargement_source", fmtDate(field(xrf, "date_dernier_chargement_source")));
  set(context, "crep.xrf.activite_source", device("activite_source") + QStringLiteral(" / ") + device("duree_vie_source"));
  set(context, "crep.xrf.autorisation_asn", QStringLiteral("N° ") + device("autorisation_asn_numero") +
                                                QStringLiteral(" du ") + fmtDate(field(xrf, "autorisation_asn_date")) +
                                                QStringLiteral(" (fin : ") +
                                                fmtDate(field(xrf, "autorisation_asn_fin_validite")) + ')');
  set(context, "crep.xrf.titulaire_asn", device("nom_titulaire_asn"));
  set(context, "crep.xrf.pcr", device("nom_pcr"));

  const CrepReleve releve = crepReleve(objects(uds, QStringLiteral("unités de diagnostic")),
                                       s(data, "locaux_non_visites"), piecesDuBien, s(data, "date_visite"), dateRdv);
  set(context, "crep.date_visite", fmtDate(Json(releve.dateVisite.toStdString())));
  Json items = Json::array();
  for (const Json& ud : releve.unites) {
    integer(ud, "classement");  // a class stored as text is refused, not read as none
    const int classe = crepClasse(ud);
    QString repere = s(ud, "repere_plan");
    if (repere.isEmpty()) repere = s(ud, "num_ud");
    Json item = textItem(ud, {"num_ud"});
    item["repere_plan"] = repere.toStdString();
    for (const char* key : {"zone", "piece_nom", "nom_ud_label", "substrat", "revetement_apparent"})
      item[key] = s(ud, key).toStdString();
    for (const char* key : {"mesure1", "mesure2", "mesure3"}) item[key] = fmt2(ud, key).toStdString();
    item["classement"] = classe < 0 ? "NC" : std::to_string(classe);
    item["type_degradation"] = s(ud, "type_degradation").toStdString();
    item["observations"] = s(ud, "observations").toStdString();
    items.push_back(std::move(item));
  }
  set(context, "crep.nb_mesures_total", QString::number(releve.total));
  set(context, "crep.nb_mesures_positives", QString::number(releve.positives));
  set(context, "crep.ud_classe1_count", QString::number(releve.classe(1)));
  set(context, "crep.ud_classe3_count", QString::number(releve.classe(3)));
  // The rooms not visited, as the PDF report lists them.
  const QList<survey_conclusion::LocalNonVisite>& nonVisites = releve.nonVisites;
  Json locaux = Json::array();
  for (const survey_conclusion::LocalNonVisite& l : nonVisites)
    locaux.push_back(Json{{"piece", l.piece.toStdString()}, {"motif", l.motif.toStdString()}});
  loops["crep.locaux_non_visites"] = std::move(locaux);
  set(context, "crep.nb_locaux_non_visites", QString::number(nonVisites.size()));
  using C = CrepReleve::Conclusion;
  QString conclusion;
  switch (releve.conclusion) {
    case C::nonRealise: conclusion = QString::fromUtf8(survey_conclusion::kPlombNonRealise); break;
    case C::degrade:
      conclusion =
          QStringLiteral("%1 unité(s) de classe 3 (revêtements dégradés) — travaux obligatoires").arg(releve.classe(3));
      break;
    case C::presence: conclusion = QStringLiteral("Présence de plomb sans revêtement dégradé (classe 3)"); break;
    case C::nonMesurees: conclusion = survey_conclusion::plombNonMesurees(releve.nonMesurees); break;
    case C::locauxNonVisites: conclusion = survey_conclusion::plombLocauxNonVisites(int(nonVisites.size())); break;
    case C::absence: conclusion = QStringLiteral("Absence de plomb au-dessus du seuil réglementaire"); break;
  }
  if (!nonVisites.isEmpty() && releve.conclusion != C::locauxNonVisites && releve.conclusion != C::absence)
    conclusion = survey_conclusion::avecLocauxNonVisites(conclusion, int(nonVisites.size()));
  set(context, "crep.conclusion", conclusion);

  for (const char* which : {"entree", "sortie"}) {
    const Json reading = firstMap(field(data, ("etalonnage_" + std::string(which) + "_json").c_str()));
    const std::string prefix = std::string("crep.etalonnage_") + which;
    set(context, prefix + "_numero", s(reading, "numero_mesure"));
    set(context, prefix + "_date", fmtDate(field(reading, "date")));
    set(context, prefix + "_concentration", fmt2(reading, "concentration"));
  }
  loops["crep.unites"] = std::move(items);
}

}  // namespace word_data
