#include <QHash>
#include <QSet>

#include <functional>
#include <initializer_list>
#include <optional>

#include "features/electricite/elec_grid.h"
#include "features/electricite/elec_repository.h"
#include "features/gaz/gaz_conclusion.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/gaz/gaz_survey.h"
#include "features/rapports/gaz_report_texts.h"
#include "features/shared/point_controle.h"
#include "features/shared/survey_conclusion.h"
#include "features/rapports/word_data_rules.h"
#include "shared/text_format.h"

namespace word_data {

namespace {

// Neither survey checks conformity: a point is an anomaly or has none.
const QString kAnomalie = QStringLiteral("Anomalie");

// What the grid says of each control code.
struct GridTables {
  struct Domain {
    QString nom;
    QSet<QString> codes;
  };
  QList<Domain> domains;
  QHash<QString, QString> titles;
  // What an anomaly on a code is printed as (the survey's own rule), given its title.
  std::function<QString(const QString&, const QString&)> libelleAnomalie =
      [](const QString&, const QString& titre) { return PointControle::libelleNeutre(titre); };
  QHash<QString, QString> sens;      // gas: the answer that makes the control an anomaly
  QHash<QString, QString> severity;  // gas: "A1", "A2", "DGI", "32c"
  // The wording and class of a code of the earlier lists, for a code the grid lacks.
  std::function<QString(const QString&)> earlierTitle = [](const QString&) { return QString(); };
  std::function<QString(const QString&)> earlierSeverity = [](const QString&) { return QString(); };
  // Electricity: the information controls, answered yes or no.
  std::function<bool(const Json&)> information = [](const Json&) { return false; };
  // Electricity: the label of a compensatory measure or of a point it compensates, empty otherwise.
  std::function<QString(const Json&)> compensation = [](const Json&) { return QString(); };
};

GridTables gridTables(const Json& grid) {
  GridTables t;
  for (const Json& domain : objects(grid, QStringLiteral("grille de contrôle"))) {
    GridTables::Domain d{s(domain, "nom"), {}};
    for (const Json& control : objects(field(domain, "controles"), QStringLiteral("contrôles de la grille"))) {
      const QString code = s(control, "code");
      d.codes.insert(code);
      if (!code.isEmpty()) t.titles.insert(code, s(control, "titre"));
      if (control.contains("sens_anomalie") && !field(control, "sens_anomalie").is_null())
        t.sens.insert(code, s(control, "sens_anomalie"));
      t.severity.insert(code, s(control, "type"));
    }
    t.domains << d;
  }
  return t;
}

// An unanswered control is labelled "—", never "Conforme".
QString statutLabel(const QString& statut, bool anomalie) {
  if (statut == QLatin1String("SO")) return QStringLiteral("Sans objet");
  if (statut == QLatin1String("NV")) return QStringLiteral("Non vérifié");
  if (statut.isEmpty()) return QStringLiteral("—");
  return anomalie ? kAnomalie : QStringLiteral("Sans anomalie");
}

// The rooms ticked on a point.
QStringList piecesOf(const Json& point) {
  QStringList out;
  const Json& pieces = field(point, "pieces");
  if (pieces.is_array())
    for (const Json& p : pieces) out << s(p);
  return out;
}

// The item of every point loop.
Json pointItem(const Json& point, const QHash<QString, QString>& domainOf, bool anomalie, const GridTables& t) {
  const QString code = s(point, "code");
  QString titre = s(point, "titre");
  if (titre.isEmpty()) titre = s(point, "libelle");
  if (titre.isEmpty()) titre = t.titles.contains(code) ? t.titles.value(code) : t.earlierTitle(code);
  // A conforming point has no severity to show.
  QString severity;
  if (anomalie) {
    severity = s(point, "type_anomalie");
    if (severity.isEmpty()) severity = s(point, "gravite");
    if (severity.isEmpty()) severity = t.severity.contains(code) ? t.severity.value(code) : t.earlierSeverity(code);
  }
  const QString statut = s(point, "statut");
  QString label = statutLabel(statut, anomalie);
  if (t.information(point) && (statut == QLatin1String("O") || statut == QLatin1String("N")))
    label = statut == QLatin1String("O") ? QStringLiteral("Oui") : QStringLiteral("Non");
  if (const QString compensation = t.compensation(point); !compensation.isEmpty()) label = compensation;
  const QStringList pieces = piecesOf(point);
  // An anomaly is printed in the standard's words, never as the control's title.
  const QString libelleAnomalie = anomalie ? t.libelleAnomalie(code, titre) : QString();
  return Json{{"code", code.toStdString()},
              {"domaine", domainOf.value(code).toStdString()},
              {"titre", titre.toStdString()},
              {"libelle", titre.toStdString()},
              {"libelle_anomalie", libelleAnomalie.toStdString()},
              {"statut", statut.toStdString()},
              {"statut_label", label.toStdString()},
              {"type_anomalie", severity.toStdString()},
              {"observations", s(point, "observations").toStdString()},
              {"localisation", pieces.join(QStringLiteral(", ")).toStdString()}};
}

Json anomalyItems(const QList<Json>& points, const QHash<QString, QString>& domainOf, const GridTables& t) {
  Json items = Json::array();
  for (const Json& p : points) {
    Json item = pointItem(p, domainOf, true, t);
    item["statut_label"] = kAnomalie.toStdString();
    items.push_back(std::move(item));
  }
  return items;
}

// The domain keys and loops, then the loops of every point and of the anomalies. The
// code-to-domain table grows domain by domain; it is returned whole.
QHash<QString, QString> buildPointLoops(Json& context, Json& loops, const std::string& prefix,
                                        const QList<Json>& points, const QList<bool>& anomalie,
                                        const QList<Json>& anomalies, const GridTables& t) {
  QHash<QString, QString> domainOf;
  for (int n = 1; n <= t.domains.size(); ++n) {
    const GridTables::Domain& d = t.domains[n - 1];
    for (const QString& code : d.codes) domainOf.insert(code, d.nom);
    Json items = Json::array();
    int count = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
      if (!d.codes.contains(s(points[i], "code"))) continue;
      count += anomalie[i] ? 1 : 0;
      items.push_back(pointItem(points[i], domainOf, anomalie[i], t));
    }
    const std::string domain = prefix + ".domaine_" + std::to_string(n);
    set(context, domain + ".nom", d.nom);
    set(context, domain + ".anomalies_count", QString::number(count));
    loops[prefix + ".points_domaine_" + std::to_string(n)] = std::move(items);
  }
  Json all = Json::array();
  for (qsizetype i = 0; i < points.size(); ++i) all.push_back(pointItem(points[i], domainOf, anomalie[i], t));
  loops[prefix + ".points"] = std::move(all);
  loops[prefix + ".anomalies"] = anomalyItems(anomalies, domainOf, t);
  return domainOf;
}

// A table of the Word file with nothing to list says "Néant" in its first column, as
// the standard's report model does, rather than a header over no row.
Json orNeant(Json items, std::initializer_list<const char*> columns) {
  if (!items.empty()) return items;
  Json row = Json::object();
  for (const char* column : columns) row[column] = "";
  row[*columns.begin()] = "Néant";
  items.push_back(std::move(row));
  return items;
}

// The parts not visited as the operator recorded them, with their reason.
Json locauxItems(const Json& data) {
  Json items = Json::array();
  for (const survey_conclusion::LocalNonVisite& l : survey_conclusion::parseLocauxNonVisites(s(data, "locaux_non_visites")))
    items.push_back(Json{{"piece", l.piece.toStdString()}, {"motif", l.motif.toStdString()}});
  return orNeant(std::move(items), {"piece", "motif"});
}

QString yesNo(bool yes) { return yes ? QStringLiteral("Oui") : QStringLiteral("Non"); }

QString countText(qsizetype n) { return QString::number(n); }


QString appareilLocalisation(const Json& a) {
  const QString localisation = s(a, "localisation");
  return localisation.isEmpty() ? s(a, "localisation_piece") : localisation;
}

// The appliance anomalies as point items, their domain the appliance's type.
void appendAppareilItems(Json& items, const QList<const GazCheck*>& checks, const QList<Json>& appareils,
                         const GazReleve& releve, const GridTables& t) {
  for (qsizetype i = 0; i < releve.appareils.size(); ++i)
    for (const GazCheck& c : releve.appareils[i]) {
      if (!checks.contains(&c)) continue;
      Json item = pointItem(c.point, {}, true, t);
      item["domaine"] = s(appareils[i], "type_appareil").toStdString();
      if (s(item, "titre").isEmpty()) {
        item["titre"] = c.titre.toStdString();
        item["libelle"] = c.titre.toStdString();
      }
      item["libelle_anomalie"] = c.libelleAnomalie.toStdString();
      // A check is where its rooms are, else where its appliance is.
      if (s(item, "localisation").isEmpty()) item["localisation"] = appareilLocalisation(appareils[i]).toStdString();
      item["type_anomalie"] = c.gravite.toStdString();
      item["statut_label"] = kAnomalie.toStdString();
      items.push_back(std::move(item));
    }
}

// The keys both installation surveys share.
void setSurveyKeys(Json& context, const Json& data, const std::string& prefix, const char* suffix,
                   const QString& norme) {
  setNumeroRapport(context, suffix);
  set(context, "norme_reference", norme);
  set(context, prefix + ".norme_reference", norme);
  set(context, prefix + ".date_visite", fmtDate(field(data, "date_visite")));
  set(context, prefix + ".numero_compteur", s(data, "numero_compteur"));
  set(context, prefix + ".notes_generales", s(data, "notes_generales"));
  set(context, prefix + ".is_finished", yesNo(isOne(data, "is_finished")));
}

// What the Word file says of a class no anomaly holds: "Néant" only when every control
// was answered and checked; nothing is said absent of what was not checked.
QString aucuneAnomalieDeClasse(const GazReleve& r) {
  if (!r.realise) return QStringLiteral("Diagnostic non réalisé");
  int nonVerifies = 0;
  auto count = [&](const QList<GazCheck>& checks) {
    for (const GazCheck& c : checks) nonVerifies += s(c.point, "statut") == QLatin1String("NV") ? 1 : 0;
  };
  count(r.points);
  for (const QList<GazCheck>& checks : r.appareils) count(checks);
  const int restants = nonVerifies + r.sansReponse;
  if (restants == 0) return QStringLiteral("Néant");
  return QStringLiteral("Aucune relevée sur les points vérifiés ; diagnostic incomplet : %1 point(s) non vérifié(s) "
                        "ou sans réponse")
      .arg(restants);
}

}  // namespace

void buildGaz(Json& context, Json& loops, const Json& data, const QList<Json>& stored, const Json& grid,
              const Json& appareils, const Json& appareilDefs) {
  const QList<Json> points = gazPointsLus(stored, s(data, "grille"));
  setSurveyKeys(context, data, "gaz", "_GAZ", QStringLiteral("NF P 45-500"));
  set(context, "gaz.numero_pce", s(data, "numero_pce"));
  set(context, "gaz.installation_alimentee", gaz_conclusion::alimentee(data));
  set(context, "gaz.numero_point_livraison", s(data, "numero_point_livraison"));
  set(context, "gaz.titulaire_complet",
      joined({(s(data, "titulaire_prenom") + ' ' + s(data, "titulaire_nom")).trimmed(), s(data, "titulaire_adresse"),
              (s(data, "titulaire_cp") + ' ' + s(data, "titulaire_ville")).trimmed()},
             QStringLiteral(", ")));

  GridTables t = gridTables(grid);
  t.earlierTitle = [](const QString& code) {
    const GazControleHorsListe hors = gazControleHorsListe(code);
    return hors.section.isEmpty() ? QString() : hors.def.titre;
  };
  t.earlierSeverity = [](const QString& code) { return gazControleHorsListe(code).def.gravite.value_or(QString()); };
  // The same anomalies as the PDF report and the dashboard: the installation's and
  // the appliances'.
  const QList<Json> appareilRows = objects(appareils, QStringLiteral("appareils à gaz"));
  const GazReleve releve = gazReleve(points, appareilRows, grid, appareilDefs.is_null() ? Json::array() : appareilDefs,
                                     isGazGpl(s(data, "type_gaz")));
  QHash<QString, QString> libelles;
  for (const GazCheck& c : releve.points) libelles.insert(c.code, c.libelleAnomalie);
  t.libelleAnomalie = [libelles](const QString& code, const QString& titre) {
    return libelles.contains(code) ? libelles.value(code) : PointControle::libelleNeutre(titre);
  };
  QList<bool> anomalie;
  QList<Json> anomalies, dgi, c32;
  for (const GazCheck& c : releve.points) {
    anomalie << c.anomalie;
    if (!c.anomalie) continue;
    anomalies << c.point;
    if (c.gravite == QLatin1String("DGI")) dgi << c.point;
    if (c.gravite == QLatin1String("32c")) c32 << c.point;
  }
  const int nDgi = releve.dgi, n32c = releve.c32, nA2 = releve.a2;
  const int total = releve.anomalies();
  set(context, "gaz.anomalies_count", countText(total));
  set(context, "gaz.dgi_count", countText(nDgi));
  set(context, "gaz.count_32c", countText(n32c));
  set(context, "gaz.a2_count", countText(nA2));
  set(context, "gaz.a1_count", countText(releve.a1));
  set(context, "gaz.has_dgi", yesNo(nDgi > 0));
  set(context, "gaz.has_32c", yesNo(n32c > 0));
  const gaz_conclusion::Conclusion conclusion = gaz_conclusion::of(releve);
  set(context, "gaz.conclusion", conclusion.phrases.join(QLatin1Char(' ')));
  set(context, "gaz.conclusion_type", conclusion.type);

  const QHash<QString, QString> domainOf = buildPointLoops(context, loops, "gaz", points, anomalie, anomalies, t);
  const QList<const GazCheck*> all = releve.allAnomalies();
  QList<const GazCheck*> appareilDgi, appareil32c;
  for (const GazCheck* c : all) {
    if (c->gravite == QLatin1String("DGI")) appareilDgi << c;
    if (c->gravite == QLatin1String("32c")) appareil32c << c;
  }
  appendAppareilItems(loops["gaz.anomalies"], all, appareilRows, releve, t);
  loops["gaz.anomalies_dgi"] = anomalyItems(dgi, domainOf, t);
  appendAppareilItems(loops["gaz.anomalies_dgi"], appareilDgi, appareilRows, releve, t);
  loops["gaz.anomalies_32c"] = anomalyItems(c32, domainOf, t);
  appendAppareilItems(loops["gaz.anomalies_32c"], appareil32c, appareilRows, releve, t);
  const QString aucune = aucuneAnomalieDeClasse(releve);
  // What was done on a DGI is what the operator recorded, never assumed.
  set(context, "gaz.dgi_actions", nDgi > 0 ? gaz_conclusion::fermetureDgi(data) : aucune);
  set(context, "gaz.actions_32c", n32c > 0 ? QString::fromUtf8(gaz_report_texts::kAlerte32c) : aucune);

  Json items = Json::array();
  for (qsizetype i = 0; i < appareilRows.size(); ++i) {
    const Json& a = appareilRows[i];
    const auto appareilAnomalies =
        std::count_if(releve.appareils[i].begin(), releve.appareils[i].end(), [](const GazCheck& c) { return c.anomalie; });
    items.push_back(Json{{"type_appareil", s(a, "type_appareil").toStdString()},
                         {"marque", s(a, "marque").toStdString()},
                         {"modele", s(a, "modele").toStdString()},
                         {"description", s(a, "description").toStdString()},
                         {"localisation", appareilLocalisation(a).toStdString()},
                         {"type_raccordement", s(a, "type_raccordement").toStdString()},
                         {"puissance_kw", gazPuissance(a).toStdString()},
                         {"taux_co", s(a, "taux_co").toStdString()},
                         {"anomalies_count", countText(appareilAnomalies).toStdString()}});
  }
  loops["gaz.appareils"] = std::move(items);
  // The miscellaneous findings the operator ticked or wrote, and only those.
  Json constatations = Json::array();
  const Json ticked = json::tryParse(s(data, "constatations_diverses"));
  if (ticked.is_array())
    for (const Json& c : ticked)
      if (!s(c).trimmed().isEmpty()) constatations.push_back(Json{{"texte", s(c).toStdString()}});
  set(context, "gaz.nb_constatations", countText(qsizetype(constatations.size())));
  loops["gaz.constatations"] = std::move(constatations);
  loops["gaz.pieces_non_visitees"] = locauxItems(data);
}

void buildElec(Json& context, Json& loops, const Json& data, const QList<Json>& stored, const Json& grid) {
  const QList<Json> points = elecPointsLus(stored, s(data, "grille"), grid);
  setSurveyKeys(context, data, "elec", "_ELE", QStringLiteral("NF C 16-600"));

  // The same counts as the PDF report and the dashboard.
  const ElecReleve releve = elecReleve(points, grid);
  QList<bool> anomalie;
  QList<Json> anomalies;
  for (const Json& p : points) {
    anomalie << releve.isAnomalie(p);
    if (anomalie.last()) anomalies << p;
  }
  set(context, "elec.anomalies_count", countText(releve.anomalies));
  set(context, "elec.points_verifies", countText(releve.verifies));
  set(context, "elec.points_conformes", countText(releve.conformes));
  set(context, "elec.points_so", countText(releve.sansObjet));
  set(context, "elec.points_nv", countText(releve.nonVerifies));
  set(context, "elec.points_sans_reponse", countText(releve.sansReponse));
  const bool incomplet = releve.anomalies == 0 && releve.sansReponse > 0;
  set(context, "elec.conclusion", !releve.realise()       ? QString::fromUtf8(survey_conclusion::kElecNonRealise)
                                  : incomplet             ? survey_conclusion::installationIncomplete(releve.sansReponse)
                                  : releve.anomalies == 0 ? QString::fromUtf8(elec_conclusion::kAucuneAnomalie)
                                                          : QString::fromUtf8(elec_conclusion::kAnomalies));
  set(context, "elec.conclusion_type", !releve.realise()       ? QString::fromUtf8(survey_conclusion::kTypeNonRealise)
                                       : incomplet             ? QString::fromUtf8(survey_conclusion::kTypeIncomplet)
                                       : releve.anomalies == 0 ? QString::fromUtf8(elec_conclusion::kTypeSansAnomalie)
                                                               : QStringLiteral("ANOMALIES"));
  // Compensatory measures in place: the points they compensate and the measure.
  Json compenses = Json::array();
  for (const Json& p : points) {
    const QString mesure = releve.compenseePar(p);
    if (mesure.isEmpty()) continue;
    compenses.push_back(Json{{"code", s(p, "code").toStdString()},
                             {"mesure", mesure.toStdString()},
                             {"observations", s(p, "observations").toStdString()}});
  }
  loops["elec.mesures_compensatoires"] = std::move(compenses);

  GridTables t = gridTables(grid);
  t.severity.clear();  // the electricity grid grades no control
  t.earlierTitle = elecTitreHorsListe;
  const ElecGrid domaines = elecGridOrEmpty(grid);
  t.libelleAnomalie = [&domaines](const QString& code, const QString&) { return elecLibelleAnomalie(domaines, code); };
  t.information = [](const Json& p) { return isElecInformation(s(p, "code"), s(p, "domaine")); };
  t.compensation = [&releve](const Json& p) {
    const QString mesure = releve.compenseePar(p);
    if (!mesure.isEmpty()) return QStringLiteral("Compensée (") + mesure + ')';
    return releve.mesureLibelle(p);
  };
  const QHash<QString, QString> domainOf = buildPointLoops(context, loops, "elec", points, anomalie, anomalies, t);

  // The report model's layout: the anomalies under the model's domains, the measures in
  // place, the information answers, what could not be checked.
  const QList<ElecDomaineModele>& modele = elecDomainesModele();
  const auto modeleOf = [&](const Json& p) {
    QString domaine = s(p, "domaine");
    for (const ElecDomaine& d : domaines)
      if (d.codes().contains(s(p, "code"))) domaine = d.id;
    return elecDomaineModeleOf(domaine);
  };
  Json parModele = Json::array();
  for (int m = -1; m < modele.size(); ++m)
    for (const Json& p : anomalies) {
      if (modeleOf(p) != m) continue;
      Json item = pointItem(p, domainOf, true, t);
      item["statut_label"] = kAnomalie.toStdString();
      item["domaine_modele"] =
          (m < 0 ? QStringLiteral("Autres points (codes d'une liste antérieure)") : modele[m].titre).toStdString();
      parModele.push_back(std::move(item));
    }
  loops["elec.anomalies_par_domaine"] = std::move(parModele);
  for (Json& item : loops["elec.mesures_compensatoires"]) {
    const QString code = s(item, "code");
    const QString mesure = s(item, "mesure");
    item["libelle_anomalie"] = elecLibelleAnomalie(domaines, code).toStdString();
    item["mesure_titre"] = elecTitreDuPoint(domaines, mesure).toStdString();
    for (const Json& p : points)
      if (s(p, "code") == code) item["localisation"] = piecesOf(p).join(QStringLiteral(", ")).toStdString();
  }
  Json informations = Json::array(), nonVerifies = Json::array();
  for (const Json& p : points) {
    const QString code = s(p, "code");
    const QString statut = s(p, "statut");
    if (isElecInformation(code, s(p, "domaine")) && (statut == QLatin1String("O") || statut == QLatin1String("N")))
      informations.push_back(Json{{"code", code.toStdString()},
                                  {"titre", elecTitreDuPoint(domaines, code).toStdString()},
                                  {"reponse", statut == QLatin1String("O") ? "Oui" : "Non"}});
    if (statut == QLatin1String("SO") || statut == QLatin1String("NV"))
      nonVerifies.push_back(Json{{"code", code.toStdString()},
                                 {"titre", elecTitreDuPoint(domaines, code).toStdString()},
                                 {"motif", statut == QLatin1String("SO") ? "Sans objet" : "Non vérifié"},
                                 {"precision", s(p, "observations").isEmpty() ? "Non précisé"
                                                                              : s(p, "observations").toStdString()}});
  }
  for (const ElecReleve::SansReponse& sr : releve.sansReponseListe)
    nonVerifies.push_back(Json{{"code", sr.code.toStdString()},
                               {"titre", sr.titre.toStdString()},
                               {"motif", "Sans réponse"},
                               {"precision", "—"}});
  loops["elec.mesures_compensatoires"] =
      orNeant(std::move(loops["elec.mesures_compensatoires"]),
              {"code", "libelle_anomalie", "mesure", "mesure_titre", "localisation", "observations"});
  loops["elec.informations"] = orNeant(std::move(informations), {"code", "titre", "reponse"});
  loops["elec.pieces_non_visitees"] = locauxItems(data);
  loops["elec.non_verifies"] = std::move(nonVerifies);
}

}  // namespace word_data
