#include "features/dpeic/dpeic_logiciel_export.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "data/db/sqlite_db.h"
#include "features/diagnostiqueur/diagnostiqueur_repository.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/missions/exports/liciel_export_service.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "shared/text_format.h"
#include "shared/zip_writer.h"

namespace {

using Xml = LicielExportService;

QString logicielText(const SqlRow& row, const QString& column) {
  const QVariant v = row.value(column);
  return v.isNull() ? QString() : v.toString();
}

std::optional<double> logicielNumber(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  bool ok = false;
  const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

bool logicielIsOne(const QVariant& v) { return DpeicRepository::wholeNumber(v).value_or(0) == 1; }

bool logicielIsPorte(const QString& nature) { return nature == "porte" || nature == "porte-entree"; }

QString logicielElement(const SqlRow& menuiserie) {
  return logicielIsPorte(logicielText(menuiserie, "nature")) ? QStringLiteral("Porte") : QStringLiteral("Fenêtre");
}

QString logicielParoiKind(const QString& typeParoi) {
  if (typeParoi == "plancher-bas") return QStringLiteral("Plancher");
  if (typeParoi == "plancher-haut") return QStringLiteral("Plafond");
  return QStringLiteral("Mur");
}

QString logicielParoiNom(const QString& kind, const QString& code, const QString& ori) {
  QString nom = kind + ' ' + code;
  if (!ori.isEmpty()) nom += ' ' + ori;
  return nom.trimmed();
}

QString logicielAnneeTranche(const QVariant& annee) {
  const auto year = logicielNumber(annee);
  if (!year) return {};
  if (*year < 1948) return QStringLiteral("Avant 1948");
  if (*year <= 1974) return QStringLiteral("1948 - 1974");
  if (*year <= 1977) return QStringLiteral("1975 - 1977");
  return QStringLiteral("Après 1977");
}

QString logicielPositionCode(const SqlRow& logement, const SqlRow& immeuble) {
  const QString override = logicielText(logement, "position_etage_override");
  if (override == "rdc") return QStringLiteral("1");
  if (override == "dernier") return QStringLiteral("3");
  if (override == "intermediaire") return QStringLiteral("2");
  const auto n = DpeicRepository::wholeNumber(logement.value("niveau_numerique"));
  const auto min = DpeicRepository::wholeNumber(immeuble.value("niveau_min"));
  const auto max = DpeicRepository::wholeNumber(immeuble.value("niveau_max"));
  if (!n || !min || !max) return QStringLiteral("2");
  if (*n <= *min) return QStringLiteral("1");
  if (*n >= *max) return QStringLiteral("3");
  return QStringLiteral("2");
}

QString logicielEnergie(const Json& object) {
  if (!object.is_object() || object.empty()) return {};
  const auto member = [&](const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return QString();
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
  };
  return member("energie") + " - " + member("generateur");
}

const char* const kLogicielDiagnostics[25] = {
    "Parasites", "",      "",           "",          "",         "Carrez",           "Amiante",
    "Termites",  "DPE",   "CREP",       "Gaz",       "PTZ",      "ERNT",             "Assainissement",
    "Piscine",   "DTG",   "Radon",      "Ascenseur", "Electricité", "Etat Habitabilité", "",
    "Etat des lieux", "Incendie", "Handicapé", "Plomb dans l'eau"};

std::atomic<qint64> logicielClefCounter{0};

// The survey read once for one package.
struct LogicielSurvey : DpeicSnapshot {
  QString numLot;
  QString batiment;
};

QString logicielLot4(const SqlRow& logement) { return DpeicLogicielExport::pad4(logement.value("numero_lot")); }

QString logicielDescription(const LogicielSurvey& s, const SqlRow& logement) {
  return s.numLot + '.' + logicielLot4(logement) + " Bât: " + s.batiment + " Niveau: " +
         logicielText(logement, "etage") + " Porte: " + logicielText(logement, "numero_porte");
}

QString logicielClef(const SqlRow& logement) {
  const QString id = logicielText(logement, "id");
  return id.isEmpty() ? DpeicLogicielExport::genClef() : id;
}

QString buildLogicielImpression(const LogicielSurvey& s) {
  // The values are escaped so that a "<" or "&" typed in a door or storey keeps the list readable.
  const auto field = [](const QString& name, const QString& value) {
    return '<' + name + '>' + value.toHtmlEscaped() + "</" + name + '>';
  };
  QString out = QStringLiteral("<Application_Impression_directe>");
  for (const SqlRow& l : s.logements) {
    const QString lot4 = logicielLot4(l);
    out += "<item>" + field("Clef", logicielClef(l)) + field("Nom", logicielDescription(s, l)) +
           field("type_modele", "Terrain") + field("Item_correspondanteDTGV", "Class") +
           field("Info_Supp_DPE", "Class") + field("Code", "Mod001000000000000000000") +
           field("Info_Supp_Module", "Class") + field("Fichier", "Modele_DPE_2025_Habitation.docx") +
           field("Lock", "False") + field("Exclus", "False") +
           field("Info_Nom_fichier_genere", "DPE_" + s.numLot + '_' + lot4 + ".docx") + field("Extension", "docx") +
           field("Impression_papier", "False") + field("Impression_PDF", "False") + "</item>";
  }
  return out + "</Application_Impression_directe>";
}

QString buildLogicielGeneral(const LogicielSurvey& s, const QString& version) {
  const SqlRow& b = s.immeuble;
  QString surface;
  if (b.value("surface_totale").isNull()) {
    double total = 0;
    for (const SqlRow& l : s.logements) total += logicielNumber(l.value("surface")).value_or(0);
    surface = DpeicLogicielExport::frNumber(total);
  } else {
    surface = DpeicLogicielExport::frNumber(b.value("surface_totale"));
  }
  const QVariant hauteur = b.value("hauteur_sous_plafond");
  const QString niveaux = b.value("nb_niveaux").isNull() ? QStringLiteral("1") : logicielText(b, "nb_niveaux");
  const QString appartements = b.value("nb_logements").isNull() ? QString::number(s.logements.size())
                                                                   : logicielText(b, "nb_logements");
  const XmlRow row = {
      {"LiColonne_Version_Enregistrement", DpeicLogicielExport::frDate(Clock::nowDateTime().date())},
      {"LiColonne_Version_logiciel", "Tarvelinko v" + version},
      {"LiColonne_methode_calcul", "3CL-DPE 2021"},
      {"LiColonne_Cmb_Type_Batiment_nom_donnee", "Immeuble Complet"},
      {"LiColonne_Cmb_Type_Batiment_type", "Habitation"},
      {"LiColonne_Cmb_Type_Batiment_SelectedIndex", "2"},
      {"LiColonne_TxtSurfaceHabitable", surface},
      {"LiColonne_TxtSurfaceHabitableImmeubleComplet", surface},
      {"LiColonne_TxtHauteurMoyenSousPlafond", DpeicLogicielExport::frNumber(hauteur.isNull() ? QVariant(2.5) : hauteur)},
      {"LiColonne_Cmb_Nb_niveau", niveaux},
      {"LiColonne_Cmb_Nb_appartement", appartements},
      {"LiColonne_Cmb_Type_Transaction_nom_donnee", "DPE Location"},
      {"LiColonne_Cmb_Type_Transaction_index", "1"},
      {"LiColonne_Cmb_annee_construction_nom_donnee", logicielAnneeTranche(b.value("annee_construction"))},
      {"LiColonne_TXT_annee_construction", logicielText(b, "annee_construction")},
      {"LiColonne_Cmb_inertie_txt", "Légère"},
      {"LiColonne_ChkActiverOutilEchantillonage", "1"},
      {"LiColonne_Chk_Appartement_systemes_similaires", "1"},
      {"LiColonne_Chk_decoupage_appart_par_Appartement_2022", "1"},
      {"LiColonne_Chk_tertiaire_batiment_entier", "1"},
      {"LiColonne_TxtConstatations_diverses", logicielText(b, "notes")}};
  return Xml::xmlSingleDocument("LiTable_Z_DPE_2020_General", row);
}

QString buildLogicielZones(const LogicielSurvey& s, DpeicRepository& repository) {
  QList<XmlRow> rows;
  for (const SqlRow& l : s.logements) {
    const SqlRow releve = repository.releve(logicielText(l, "id"));
    const QString lot4 = logicielLot4(l);
    XmlRow row = {{"LiColonne_Clef", logicielClef(l)},
                  {"LiColonne_Lot", s.numLot + '_' + lot4},
                  {"LiColonne_Descriptions", logicielDescription(s, l)},
                  {"LiColonne_IsVisite", logicielIsOne(l.value("visite")) ? "1" : "0"},
                  {"LiColonne_Surface", DpeicLogicielExport::frNumber(l.value("surface"))},
                  {"LiColonne_enum_position_etage_logement_id", logicielPositionCode(l, s.immeuble)},
                  {"LiColonne_enum_typologie_logement_id",
                   DpeicLogicielExport::typologieToId(logicielText(l, "typologie"))},
                  {"LiColonne_enum_niveau_logement_id", ""},
                  {"LiColonne_ref_ext", logicielText(l, "numero_lot")},
                  {"LiColonne_invariant_fiscal", logicielText(l, "invariant_fiscal")},
                  {"LiColonne_rpls_log_id", ""},
                  {"LiColonne_rpls_org_id", ""},
                  {"LiColonne_nom_fichier_manuel_sans_extension", "DPE_" + s.numLot + '_' + lot4}};
    for (const char* empty : {"LiColonne_Surface_fenetre_N", "LiColonne_Surface_fenetre_E", "LiColonne_Surface_fenetre_O",
                              "LiColonne_Surface_fenetre_S", "LiColonne_Surface_plancher", "LiColonne_Surface_plafond",
                              "LiColonne_Surface_murs", "LiColonne_Descriptions_murs", "LiColonne_Descriptions_plafond",
                              "LiColonne_Descriptions_plancher", "LiColonne_Descriptions_menuiseries"})
      row.append({QString::fromLatin1(empty), QString()});
    row.append({"LiColonne_Descriptions_chauffage",
                logicielEnergie(DpeicRepository::jsonMap(releve.value("chauffage")))});
    row.append({"LiColonne_Descriptions_ecs", logicielEnergie(DpeicRepository::jsonMap(releve.value("ecs")))});
    rows << row;
  }
  return Xml::xmlListDocument("LiTable_Z_DPE_2020_Zones_homogenes", "LiItem_table_Z_DPE_2020_Zones_homogenes", rows);
}

QString buildLogicielEchantillonage(const LogicielSurvey& s) {
  QHash<QString, const SqlRow*> menuiseries, parois;
  for (const SqlRow& m : s.menuiseries) menuiseries.insert(logicielText(m, "id"), &m);
  for (const SqlRow& p : s.parois) parois.insert(logicielText(p, "id"), &p);
  QList<XmlRow> rows;
  for (const SqlRow& c : s.comptages) {
    const QString paroiId = logicielText(c, "paroi_type_id");
    const QString menuiserieId = logicielText(c, "menuiserie_type_id");
    const qint64 nb = DpeicRepository::wholeNumber(c.value("nb")).value_or(0);
    if (paroiId.isEmpty() || nb <= 0 || !menuiseries.contains(menuiserieId) || !parois.contains(paroiId)) continue;
    const SqlRow& m = *menuiseries.value(menuiserieId);
    const SqlRow& p = *parois.value(paroiId);
    const QString kind = logicielParoiKind(logicielText(p, "type_paroi"));
    const QString ori = DpeicLogicielExport::orientationLabel(logicielText(c, "orientation"));
    rows << XmlRow{{"LiColonne_clef_Motif", menuiserieId},
                   {"LiColonne_Nom_Motif", logicielText(m, "code")},
                   {"LiColonne_Elements", logicielElement(m)},
                   {"LiColonne_Paroie_clefs", paroiId},
                   {"LiColonne_Paroie_Elements", kind},
                   {"LiColonne_Paroie_nom", logicielParoiNom(kind, logicielText(p, "code"), ori)},
                   {"LiColonne_Quantite", QString::number(nb)},
                   {"LiColonne_ListeNiveaux", ""}};
  }
  return Xml::xmlListDocument("LiTable_Z_DPE_2020_Echantillonage_Motif", "LiItem_table_Z_DPE_2020_Echantillonage_Motif",
                              rows);
}

QString logicielFirstFilled(const SqlRow& row, std::initializer_list<const char*> columns) {
  QString value;
  for (const char* column : columns) {
    value = logicielText(row, column);
    if (!value.isEmpty()) break;
  }
  return value;
}

QString buildLogicielComposants(const LogicielSurvey& s) {
  using E = DpeicLogicielExport;
  QList<XmlRow> rows;
  for (const SqlRow& p : s.parois) {
    const QString kind = logicielParoiKind(logicielText(p, "type_paroi"));
    const QString ori = E::orientationLabel(logicielText(p, "orientation"));
    QVariant surface = p.value("surface_brute");
    if (surface.isNull())
      surface = logicielNumber(p.value("longueur")).value_or(0) * logicielNumber(p.value("hauteur")).value_or(0);
    rows << XmlRow{{"LiColonne_Clef", logicielText(p, "id")},
                   {"LiColonne_Element", kind},
                   {"LiColonne_Nom", logicielParoiNom(kind, logicielText(p, "code"), ori)},
                   {"LiColonne_Type", logicielText(p, "type_paroi")},
                   {"LiColonne_Adjacent", logicielFirstFilled(p, {"adjacent_arrete", "adjacent_a"})},
                   {"LiColonne_Orientation", ori},
                   {"LiColonne_Surface", E::frNumber(surface)},
                   {"LiColonne_Composition", logicielText(p, "composition")},
                   {"LiColonne_Type_Materiau",
                    logicielFirstFilled(p, {"type_mur_arrete", "type_plancher_bas_arrete", "type_plafond_arrete"})},
                   {"LiColonne_Isolation", logicielText(p, "isolation")},
                   {"LiColonne_Epaisseur_isolant", E::frNumber(p.value("epaisseur_isolant"), 0)},
                   {"LiColonne_Coefficient_b", E::frNumber(p.value("coefficient_b"), 3)},
                   {"LiColonne_Aiu", E::frNumber(p.value("aiu"))},
                   {"LiColonne_Aue", E::frNumber(p.value("aue"))}};
  }
  for (const SqlRow& m : s.menuiseries) {
    rows << XmlRow{{"LiColonne_Clef", logicielText(m, "id")},
                   {"LiColonne_Element", logicielElement(m)},
                   {"LiColonne_Nom", logicielText(m, "code")},
                   {"LiColonne_Type", logicielText(m, "nature")},
                   {"LiColonne_Adjacent", ""},
                   {"LiColonne_Orientation", ""},
                   {"LiColonne_Largeur", E::frNumber(m.value("largeur"))},
                   {"LiColonne_Hauteur", E::frNumber(m.value("hauteur"))},
                   {"LiColonne_Materiau", logicielText(m, "materiau")},
                   {"LiColonne_Type_Vitrage", logicielText(m, "type_vitrage")},
                   {"LiColonne_Gaz_lame", logicielText(m, "gaz_lame")},
                   {"LiColonne_Type_Fermeture", logicielText(m, "type_fermeture")},
                   {"LiColonne_Materiau_Volet", logicielText(m, "materiau_volet")},
                   {"LiColonne_Pose", logicielText(m, "pose")}};
  }
  for (const SqlRow& t : s.ponts) {
    rows << XmlRow{{"LiColonne_Clef", logicielText(t, "id")},
                   {"LiColonne_Element", "PontThermique"},
                   {"LiColonne_Nom", logicielText(t, "type_pont")},
                   {"LiColonne_Type_Pont_Arrete", logicielText(t, "type_pont_arrete")},
                   {"LiColonne_Longueur", E::frNumber(t.value("longueur"))},
                   {"LiColonne_Psi", E::frNumber(t.value("psi"), 3)},
                   {"LiColonne_Calcul_auto", logicielIsOne(t.value("calcul_auto")) ? "1" : "0"}};
  }
  return Xml::xmlListDocument("LiTable_Z_DPE_2020_Composants", "LiItem_table_Z_DPE_2020_Composants", rows);
}

// The software reads these column names as they are, "sigature" included, and expects the
// certifying body under num_certif and the certificate number under certif_date.
QString buildLogicielOperateur(const std::optional<DpeicOperateur>& op) {
  QList<XmlRow> rows;
  if (!op || (op->nom.isEmpty() && op->prenom.isEmpty() && op->societe.isEmpty())) {
    rows << XmlRow{{"LiColonne_Gen_Nom_operateur", "DPE"},
                   {"LiColonne_Gen_certif_societe", ""},
                   {"LiColonne_Gen_num_certif", ""}};
  } else {
    QString company = (op->prenom + ' ' + op->nom).trimmed();
    if (company.isEmpty()) company = op->societe;
    rows << XmlRow{{"LiColonne_Gen_Nom_operateur", "DPE"},
                   {"LiColonne_Gen_certif_societe", company},
                   {"LiColonne_Gen_num_certif", op->organismeCertification},
                   {"LiColonne_Gen_num_certifBET", ""},
                   {"LiColonne_Gen_certif_date", op->numeroCertification},
                   {"LiColonne_Gen_sigature_operateur", op->dateExpiration},
                   {"LiColonne_Gen_certif_date_ob", ""},
                   {"LiColonne_Gen_certif_1", op->dateObtention},
                   {"LiColonne_Gen_certif_2", ""},
                   {"LiColonne_NumTelOperateur", op->telephone},
                   {"LiColonne_PhotoOperateur", ""},
                   {"LiColonne_NomOperateurUniquementNomFamille", op->nom},
                   {"LiColonne_NomOperateurUniquementPreNom", op->prenom},
                   {"LiColonne_NomOperateurGenre", "0"}};
    rows << XmlRow{{"LiColonne_Gen_Nom_operateur", "Général"},
                   {"LiColonne_Gen_certif_societe", company},
                   {"LiColonne_Gen_num_certif", op->organismeCertification},
                   {"LiColonne_NomOperateurUniquementNomFamille", op->nom},
                   {"LiColonne_NomOperateurUniquementPreNom", op->prenom},
                   {"LiColonne_NumTelOperateur", op->telephone}};
  }
  return Xml::xmlListDocument("LiTable_General_Operateurs_General", "LiItem_table_General_Operateurs_General", rows);
}

QString buildLogicielConclusions() {
  QList<XmlRow> rows;
  for (int i = 0; i < 25; ++i) {
    rows << XmlRow{{"LiColonne_Id", QString::number(i)},
                   {"LiColonne_Index", QString::number(i)},
                   {"LiColonne_nom", QString::fromUtf8(kLogicielDiagnostics[i])},
                   {"LiColonne_manuelle", ""},
                   {"LiColonne_mode_force", ""},
                   {"LiColonne_conclusion", ""},
                   {"LiColonne_date_fin_validite", ""},
                   {"LiColonne_xml", ""}};
  }
  return Xml::xmlListDocument("LiTable_General_Bien_conclusions", "LiItem_table_General_Bien_conclusions", rows);
}

QString buildLogicielVersion(const QString& version) {
  return Xml::xmlSingleDocument("LiTable_General_Version_logiciel",
                                {{"LiColonne_Nom_logiciel", "Tarvelinko"},
                                 {"LiColonne_Version", version},
                                 {"LiColonne_Date_export", Clock::nowDateTime().date().toString("yyyy-MM-dd")}});
}

}  // namespace

std::optional<DpeicOperateur> DpeicOperateur::fromCurrentProfile(const DiagnostiqueurRepository& profiles) {
  const std::optional<Diagnostiqueur> profile = profiles.current();
  if (!profile) return std::nullopt;
  DpeicOperateur op{profile->nom, profile->prenom, profile->raisonSociale,
                    !profile->telephoneMobile.isEmpty() ? profile->telephoneMobile : profile->telephoneFixe};
  if (const auto cert = profiles.dpeCertification(*profile)) {
    op.organismeCertification = cert->organisme;
    op.numeroCertification = cert->numeroCertificat;
    op.dateObtention = cert->dateObtention;
    op.dateExpiration = cert->dateExpiration;
  }
  return op;
}

DpeicLogicielExport::DpeicLogicielExport(DpeicRepository& repository, QString missionReference, QString version,
                                         std::optional<DpeicOperateur> operateur)
    : repository_(repository),
      missionReference_(std::move(missionReference)),
      version_(std::move(version)),
      operateur_(std::move(operateur)) {}

QList<QPair<QString, QString>> DpeicLogicielExport::buildEntries() {
  LogicielSurvey s{repository_.snapshot()};
  if (const auto why = conflitLots(s.logements)) throw std::runtime_error(why->toStdString());
  s.numLot = lotOf(s.immeuble);
  s.batiment = logicielText(s.immeuble, "batiment_code");
  if (s.batiment.isEmpty()) s.batiment = QStringLiteral("A");

  return {{"Dossier_Impression_lots.xml", buildLogicielImpression(s)},
          {"XML/Table_Z_DPE_2020_General.xml", buildLogicielGeneral(s, version_)},
          {"XML/Table_Z_DPE_2020_Zones_homogenes.xml", buildLogicielZones(s, repository_)},
          {"XML/Table_Z_DPE_2020_Echantillonage_Motif.xml", buildLogicielEchantillonage(s)},
          {"XML/Table_Z_DPE_2020_Composants.xml", buildLogicielComposants(s)},
          {"XML/Table_General_Operateurs_General.xml", buildLogicielOperateur(operateur_)},
          {"XML/Table_General_Bien_conclusions.xml", buildLogicielConclusions()},
          {"XML/Table_General_Version_logiciel.xml", buildLogicielVersion(version_)}};
}

QString DpeicLogicielExport::exportZip() {
  const auto entries = buildEntries();
  const QString target = targetPath();
  const QString folder = QFileInfo(target).absolutePath();
  if (!QDir().mkpath(folder)) throw std::runtime_error(("Création du dossier impossible : " + folder).toStdString());

  ZipWriter zip(target);
  zip.addBytes("Dossier_Terrain.xml", Xml::encodeWindows1252(QStringLiteral("\"\"")));
  for (const auto& [name, text] : entries) zip.addBytes(name, Xml::encodeWindows1252(text));
  zip.commit();
  return target;
}

QString DpeicLogicielExport::targetPath() {
  const SqlRow immeuble = repository_.immeuble();
  return QDir(DocumentsPaths::root())
      .filePath(QStringLiteral("exports/") +
                fileName(logicielText(immeuble, "adresse"), lotOf(immeuble), Clock::nowDateTime().date()));
}

QString DpeicLogicielExport::designation() {
  const SqlRow immeuble = repository_.immeuble();
  const QString adresse = logicielText(immeuble, "adresse").trimmed();
  const QString lot = QStringLiteral("lot ") + lotOf(immeuble);
  return adresse.isEmpty() ? lot : QStringLiteral("« ") + adresse + QStringLiteral(" », ") + lot;
}

QString DpeicLogicielExport::lotOf(const SqlRow& immeuble) const {
  const QString stored = logicielText(immeuble, "numero_lot").trimmed();
  return stored.isEmpty() ? numLot(missionReference_) : sanitizeRef(stored);
}

void DpeicLogicielExport::share(QWidget* parent, const QString& path, std::function<void()> done) {
  Platform::fileSharer().share(
      parent, ShareRequest{path, QStringLiteral("application/zip"), QString::fromUtf8(kShareSubject)}, std::move(done));
}

QString DpeicLogicielExport::numLot(const QString& missionReference) {
  QString digits;
  for (const QChar c : missionReference)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.isEmpty()) digits = QStringLiteral("0001");
  return sanitizeRef(digits.left(4));
}

QString DpeicLogicielExport::pad4(const QVariant& value) {
  return (value.isNull() ? QString() : value.toString()).rightJustified(4, '0');
}

namespace {

// The dwellings of each lot as the software sees it, lots in the order they first come.
QList<QPair<QString, QList<const SqlRow*>>> logicielLots(const std::vector<SqlRow>& logements) {
  QList<QPair<QString, QList<const SqlRow*>>> lots;
  QHash<QString, qsizetype> at;
  for (const SqlRow& l : logements) {
    const QString lot = logicielLot4(l);
    if (!at.contains(lot)) {
      at.insert(lot, lots.size());
      lots.append({lot, {}});
    }
    lots[at.value(lot)].second.append(&l);
  }
  return lots;
}

}  // namespace

QSet<QString> DpeicLogicielExport::logementsEnConflit(const std::vector<SqlRow>& logements) {
  QSet<QString> ids;
  for (const auto& [lot, rows] : logicielLots(logements))
    if (rows.size() > 1)
      for (const SqlRow* l : rows) ids.insert(logicielText(*l, "id"));
  return ids;
}

std::optional<QString> DpeicLogicielExport::conflitLots(const std::vector<SqlRow>& logements) {
  QStringList parts;
  for (const auto& [lot, rows] : logicielLots(logements)) {
    if (rows.size() < 2) continue;
    const bool sansNumero = std::all_of(rows.begin(), rows.end(),
                                        [](const SqlRow* l) { return logicielText(*l, "numero_lot").isEmpty(); });
    parts << (sansNumero ? QString::number(rows.size()) + " logements sans numéro de lot"
                         : "lot " + lot + " porté par " + QString::number(rows.size()) + " logements");
  }
  if (parts.isEmpty()) return std::nullopt;
  return "chaque logement doit avoir son propre numéro de lot : " + parts.join(", ") + '.';
}

QString DpeicLogicielExport::frNumber(const QVariant& value, int decimals) {
  const auto number = logicielNumber(value);
  return number ? text_format::fixed(*number, decimals).replace('.', ',') : QString();
}

QString DpeicLogicielExport::frDate(const QDate& date) { return date.toString(QStringLiteral("dd/MM/yyyy")); }

QString DpeicLogicielExport::orientationLabel(const QString& orientation) {
  static const QHash<QString, QString> labels = {
      {"N", "Nord"},      {"Nord", "Nord"},         {"S", "Sud"},         {"Sud", "Sud"},
      {"E", "Est"},       {"Est", "Est"},           {"O", "Ouest"},       {"Ouest", "Ouest"},
      {"NE", "Nord-Est"}, {"NO", "Nord-Ouest"},     {"SE", "Sud-Est"},    {"SO", "Sud-Ouest"}};
  return labels.value(orientation);
}

QString DpeicLogicielExport::typologieToId(const QString& typologie) {
  static const QStringList known = {"T1", "T2", "T3", "T4", "T5", "T6"};
  return known.contains(typologie) ? typologie.mid(1) : QString();
}

QString DpeicLogicielExport::sanitizeRef(const QString& text) {
  QString out;
  for (const QChar c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    out += kept ? c : QChar('_');
  }
  out = out.left(50);
  return out.isEmpty() ? QStringLiteral("EXPORT") : out;
}

QString DpeicLogicielExport::genClef() {
  const Clock::TimePoint now = Clock::now();
  const QDateTime local = Clock::toDateTime(now);
  const qint64 micros = now.time_since_epoch().count() % 1000;
  return local.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss_")) + QString::number(micros < 0 ? micros + 1000 : micros) +
         QString::number(logicielClefCounter++);
}

QString DpeicLogicielExport::fileName(const QString& adresse, const QString& numLot, const QDate& date) {
  const QString building = adresse.isEmpty() ? numLot : sanitizeRef(adresse) + '_' + numLot;
  return "Export_Logiciel_Valide_" + building + '_' + date.toString(QStringLiteral("yyyy-MM-dd")) + ".zip";
}
