/*
 * Builds a dossier database for report tests, with rows and photos for eight kinds of diagnosis,
 * and reads it back as JSON. A test opens the dossier, calls fillAll or single fills, and may then
 * call answerEveryControl, which works on the gas and electricity rows already there. The fills
 * write mostly through insert and update, which refuse a table or column the schema lacks, so a
 * renamed column stops the test with its name. Photos land under the documents folder given to the
 * constructor, and the rows keep paths relative to it.
 */
#include "support/report_dossier.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>

#include <cmath>

#include <stdexcept>

#include "data/db/sql_json.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/descriptif_repository.h"
#include "features/electricite/elec_grid.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/gaz/gaz_repository.h"
#include "features/hap/hap_carottes.h"
#include "features/mesurage/mesurage_parts.h"
#include "features/plomb/unite_diag_crep.h"
#include "features/shared/point_controle.h"
#include "shared/asset_bundle.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "shared/random.h"

namespace {

// One fixed stamp for updated_at, for the measured parts and for the removed wall, so these values
// do not change from run to run. The ids do change, since they come from newUuid.
const char* const kDossierStamp = "2026-03-05T09:00:00.000000Z";

// The array follows the order of the list, and each entry takes the shape that PointControle
// itself writes, so a change to its JSON reaches the fixture without an edit here.
Json points(std::initializer_list<PointControle> list) {
  Json out = Json::array();
  for (const PointControle& p : list) out.push_back(p.toJson());
  return out;
}

// The optional arguments stay empty unless a case needs them. The photos are relative paths as
// photo() returns them, while the pieces are room names, not ids.
PointControle point(const char* code, const char* domaine, std::optional<QString> statut,
                    const QString& observations = {}, const QStringList& photos = {},
                    const QStringList& pieces = {}) {
  PointControle p;
  p.code = code;
  p.domaine = domaine;
  p.statut = std::move(statut);
  p.observations = observations;
  p.photos = photos;
  p.pieces = pieces;
  return p;
}

// Each pair is a control code and its answer. The photos, when given, are repeated on every
// control of the list.
Json controles(std::initializer_list<std::pair<const char*, const char*>> list, const QStringList& photos = {}) {
  Json out = Json::array();
  for (const auto& [code, statut] : list) {
    ControleAppareilGaz c;
    c.code = code;
    c.statut = QString::fromUtf8(statut);
    c.photos = photos;
    out.push_back(c.toJson());
  }
  return out;
}

// An empty list gives an empty JSON array, not null, so a column filled through here holds a list
// even when there is nothing in it.
Json textList(const QStringList& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(json::str(s));
  return out;
}

// One measured unit, with its class worked out by the program's own rule instead of written by
// hand. A measure left as nullopt stays absent, which is not the same as a measure of 0.
UniteDiagCrep unite(const char* piece, int num, const char* label, const char* zone, std::optional<double> m1,
                    std::optional<double> m2, std::optional<QString> degradation, const QStringList& photos = {}) {
  UniteDiagCrep u;
  u.id = newUuid();
  u.pieceNom = piece;
  u.numUd = num;
  u.nomUd = label;
  u.nomUdLabel = label;
  u.reperePlan = QString::number(num);
  u.zone = zone;
  u.substrat = "Plâtre";
  u.revetementApparent = "Peinture";
  u.mesure1 = m1;
  u.mesure2 = m2;
  u.typeDegradation = std::move(degradation);
  // Reads the degradation from the unit because the parameter was moved from on the line before.
  // The measures and the degradation must be settled by now: changing them later would leave the
  // class out of step.
  u.classement = calculerClassementCrep(m1, m2, std::nullopt, u.typeDegradation);
  u.photos = photos;
  return u;
}

// Starts from the program's default layer and overwrites only the two conclusions and the analysis
// reference, so fields added to the default appear here by themselves.
Json couche(int numero, const Json& epaisseur, const char* revetement, const char* amiante, const char* hapResult,
            const char* pv) {
  Json c = hap::defaultCouche(numero, epaisseur, QString::fromUtf8(revetement));
  c["conclusion_amiante"] = amiante;
  c["conclusion_hap"] = hapResult;
  c["pv_analyse"] = pv;
  return c;
}

// Mind the order of the two booleans: the parameters take carrez first, the flags below take
// habitable first. A call with false, true therefore makes a part that counts as habitable but not
// as Carrez.
Json simplePart(double longueur, double largeur, bool carrez, bool habitable, const char* id) {
  mesurage_parts::SimpleInput in;
  in.longueur = longueur;
  in.largeur = largeur;
  in.flags = {habitable, carrez, true, true};
  return mesurage_parts::simplePart(in, id, kDossierStamp);
}

}  // namespace

ReportDossier::ReportDossier(std::shared_ptr<DossierDb> dossier, QString documentsDir)
    : dossier_(std::move(dossier)), documentsDir_(std::move(documentsDir)) {}

// The same root serves for the database and for the photos, so a relative photo path found in a
// row resolves against the folder the dossier lives in. The root must point at the test's own
// documents folder before this is called.
ReportDossier ReportDossier::open() {
  const QString root = DocumentsPaths::root();
  return ReportDossier(DossierDb::open(root, kDir), root);
}

SqliteDb& ReportDossier::db() { return dossier_->db(); }

QStringList ReportDossier::columnsOf(const QString& table) {
  QStringList out;
  for (const SqlRow& r : db().select("SELECT name FROM pragma_table_info(?)", {table})) out << r.value("name").toString();
  if (out.isEmpty()) throw std::runtime_error(("no table " + table).toStdString());
  return out;
}

// Takes the columns by value because it completes them: a missing id gets a new uuid, and a
// missing updated_at gets the fixed stamp if the table has that column. Columns left out take the
// table's default. A given id must be a JSON string, as it is returned as text for use as a
// reference in other rows.
QString ReportDossier::insert(const QString& table, Json columns) {
  const QStringList known = columnsOf(table);
  if (!columns.contains("id")) columns["id"] = json::str(newUuid());
  if (known.contains("updated_at") && !columns.contains("updated_at")) columns["updated_at"] = kDossierStamp;
  QStringList names, marks;
  QVariantList values;
  // Names, marks and values grow together in one pass, so the nth value belongs to the nth name.
  // An unknown column throws before the statement runs, and no row is written.
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    const QString name = json::qstr(it.key());
    if (!known.contains(name)) throw std::runtime_error(("no column " + table + "." + name).toStdString());
    names << '"' + name + '"';
    marks << "?";
    values << jsonToSql(it.value());
  }
  db().execute("INSERT INTO " + table + " (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")", values);
  return json::qstr(columns["id"].get<std::string>());
}

// Sets just the given columns: unlike insert, it does not add updated_at. The columns must not be
// empty, since the statement would then have nothing after SET. In SQL an id that no row has
// changes nothing and is no error.
void ReportDossier::update(const QString& table, const QString& id, const Json& columns) {
  const QStringList known = columnsOf(table);
  QStringList sets;
  QVariantList values;
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    const QString name = json::qstr(it.key());
    if (!known.contains(name)) throw std::runtime_error(("no column " + table + "." + name).toStdString());
    sets << '"' + name + "\" = ?";
    values << jsonToSql(it.value());
  }
  // The id goes last because its placeholder stands in the WHERE clause, after those of the SET
  // list.
  values << id;
  db().execute("UPDATE " + table + " SET " + sets.join(", ") + " WHERE id = ?", values);
}

// Writes a real JPEG and returns its path relative to the documents folder. With kilobytes at zero
// or less it is a small 64 by 48 plate showing the first six letters of the name; otherwise it is
// noise of about the size asked. The same name overwrites the earlier file, so each photo needs
// its own name.
QString ReportDossier::photo(const QString& name, int kilobytes) {
  const QString relative = QString(kDir) + "/photos/" + name + ".jpg";
  // Opening a file for writing does not create its folders, so the photos folder must exist first.
  // mkpath also succeeds when it is already there.
  QDir().mkpath(documentsDir_ + "/" + kDir + "/photos");
  QByteArray bytes;
  if (kilobytes <= 0) {
    QImage image(64, 48, QImage::Format_RGB32);
    // The hue comes from the name, so photos are easy to tell apart in a report. The remainder is
    // taken before the cast to int: it stays within 0 to 359, where casting the full hash first
    // could give a negative hue.
    image.fill(QColor::fromHsv(int(qHash(name) % 360), 160, 200));
    // The painter is a temporary that ends with this statement, so drawing is finished before the
    // image is saved.
    QPainter(&image).drawText(image.rect(), Qt::AlignCenter, name.left(6));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
  } else {
    // Noise does not compress much: at this quality it takes about 0.47 byte a pixel.
    const int side = int(std::sqrt(kilobytes * 1024.0 / 0.47));
    // For 100 kilobytes, 102400 / 0.47 is about 217872 pixels, which gives a side of 466. The size
    // is an estimate, so a test should compare it with some margin.
    QImage image(side, side, QImage::Format_RGB32);
    // Seeding with the name makes the noise repeatable: the same name and size give the same
    // pixels.
    QRandomGenerator random(quint32(qHash(name)));
    for (int y = 0; y < side; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      // An RGB32 pixel is stored as 0xffRRGGBB, so the top byte is forced to ff whatever the
      // generator gave.
      for (int x = 0; x < side; ++x) line[x] = random.generate() | 0xff000000u;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 60);
  }
  QFile file(documentsDir_ + "/" + relative);
  // A short write counts as a failure too. Throwing here keeps a test from going on with a row
  // that points at a missing or cut-off picture.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw std::runtime_error("photo not written");
  return relative;
}

// Goes through the repository instead of insert, so the room comes about the way the program makes
// it. Several fills ask for the same name and level, such as the kitchen on the ground floor for
// both gas and asbestos.
QString ReportDossier::piece(const QString& nom, const QString& niveau) {
  return DescriptifRepository(dossier_).ensurePiece(nom, niveau);
}

// Meant to run once per dossier: the fills insert their diagnosis rows without looking for those
// of an earlier call. Measurement comes last and updates the measured rooms that the fills before
// it have already brought into being.
void ReportDossier::fillAll() {
  fillGaz();
  fillElec();
  fillAmiante();
  fillCrep();
  fillHap();
  fillTermites();
  fillDpe();
  fillMesurage();
}

// The points cover a fault with a remark and a photo, a fault with neither, a control not
// verified, and a good answer tied to a room. The room must exist before the appliances, which
// refer to it by id, whereas the point names it as text.
void ReportDossier::fillGaz() {
  const QString cuisine = piece("Cuisine", "RDC");
  insert("diag_gaz",
         {{"date_visite", "2026-03-05"},
          {"points_controle",
           points({point("1", "C1", "O"),
                   point("3", "C1", "N", "Collier de fixation manquant", {photo("gaz_3_1")}),
                   point("7a", "C3", "N"), point("6a", "C2", "NV"),
                   point("8a", "C4", "O", {}, {}, {"Cuisine"})})},
          {"notes_generales", "Robinet de compteur accessible."},
          {"type_batiment", "appartement"},
          {"type_gaz", "naturel"},
          {"numero_compteur", "GZ-118402"},
          {"photo_compteur", json::str(photo("gaz_compteur"))},
          {"numero_pce", "GI067512"},
          {"numero_point_livraison", ""},
          {"titulaire_prenom", "Jean"},
          {"titulaire_nom", "Martin"},
          {"titulaire_adresse", "8 quai Saint-Vincent"},
          {"titulaire_cp", "69001"},
          {"titulaire_ville", "Lyon"}});
  insert("gaz_appareils", {{"type_appareil", "Chaudière"},
                           {"marque", "Saunier Duval"},
                           {"modele", "ThemaPlus"},
                           {"description", "Chaudière murale à condensation"},
                           {"localisation_piece_id", json::str(cuisine)},
                           {"photos", textList({photo("gaz_chaudiere_1"), photo("gaz_chaudiere_2")})},
                           {"controles_json", controles({{"23", "O"}, {"25", "N"}, {"29b", "N"}})},
                           {"type_raccordement", "Étanche"},
                           {"puissance_kw", 24.0},
                           {"taux_co", "12"}});
  // The sparse appliance: it has no photo, description, power or CO reading, so a report must cope
  // with those columns at their defaults.
  insert("gaz_appareils", {{"type_appareil", "Cuisinière"},
                           {"marque", "Brandt"},
                           {"modele", "KG1"},
                           {"localisation_piece_id", json::str(cuisine)},
                           {"controles_json", controles({{"14a", "O"}})},
                           {"type_raccordement", "Non raccordé"}});
}

// Holds each of the four answers O, N, SO and NV, with one N that has a remark and a photo and one
// that has neither. The meter point number is kept as text so that its leading zero survives.
void ReportDossier::fillElec() {
  insert("diag_electricite",
         {{"date_visite", "2026-03-05"},
          {"points_controle",
           points({point("B1.3 a", "B1", "O"),
                   point("B1.3 b", "B1", "N", "Appareil non accessible", {photo("elec_B1.3_b_1")}),
                   point("B2.3.1 a", "B2", "SO"), point("B2.3.1 b", "B2", "NV"), point("B3.3.1 a", "B3", "N")})},
          {"notes_generales", "Tableau en gaine technique."},
          {"installation_alimentee", 1},
          {"numero_compteur", "LKY-0042"},
          {"photo_compteur", json::str(photo("elec_compteur"))},
          {"numero_pdl", "09876543210123"},
          {"titulaire_prenom", "Jean"},
          {"titulaire_nom", "Martin"},
          {"titulaire_adresse", "8 quai Saint-Vincent"},
          {"titulaire_cp", "69001"},
          {"titulaire_ville", "Lyon"}});
}

// The diagnosis comes first because zones and samples carry its id, and the zones come before the
// samples that refer to them. Three zones give three states: positive by analysis, negative by
// judgement with no sample, and undecided with a sample still waiting.
void ReportDossier::fillAmiante(const QString& typeMission) {
  const QString cuisine = piece("Cuisine", "RDC");
  const QString diag = insert("diag_amiante", {{"type_mission", json::str(typeMission)},
                                               {"laboratoire", "Eurofins"},
                                               {"demandeur", "Agence du Rhône"},
                                               {"nature_travaux", ""},
                                               {"notes_generales", "Combles non accessibles."},
                                               {"date_visite", "2026-03-05"},
                                               {"perimetre_reperage", "Ensemble des pièces du logement"},
                                               {"conditions_realisation", ""}});
  // Result and decision are Json, not text, so that a caller can pass nullptr for a zone without a
  // decision. The rooms concerned are listed by id.
  const auto zone = [&](const char* numero, const char* nom, const char* materiau, const char* localisation,
                        Json resultat, Json decision, const QStringList& photos) {
    return insert("zpso_amiante", {{"diag_id", json::str(diag)},
                                   {"numero_zpso", numero},
                                   {"nom", nom},
                                   {"materiau", materiau},
                                   {"caracteristiques", "Collé"},
                                   {"pieces_concernees", textList({cuisine})},
                                   {"photos", textList(photos)},
                                   {"decision_amiante", decision},
                                   {"justification_decision", ""},
                                   {"resultat_evaluation", resultat},
                                   {"statut_conservation", "bon"},
                                   {"localisation", localisation}});
  };
  const QString z1 = zone("ZPSO_0001", "Dalles de sol", "Dalles vinyle", "Cuisine", "Positif",
                          "Par analyse laboratoire", {photo("amiante_zpso1")});
  zone("ZPSO_0002", "Conduit", "Fibres-ciment", "Cave", "Négatif", "Par jugement de l'opérateur", {});
  // No result and no decision yet. Its sample below is still pending, which is the case of a
  // report made before the laboratory has answered.
  const QString z3 = zone("ZPSO_0003", "Colle de faïence", "Colle", "", nullptr, nullptr, {});
  const auto sample = [&](const QString& zpso, const char* numero, const char* composant, const char* resultat) {
    insert("prelevement_amiante", {{"diag_id", json::str(diag)},
                                   {"zpso_id", json::str(zpso)},
                                   {"piece_id", json::str(cuisine)},
                                   {"numero_echantillon", numero},
                                   {"liste", "B"},
                                   {"composant", composant},
                                   {"nature_materiau", "Dalles vinyle"},
                                   {"etat_conservation", "bon"},
                                   {"resultat_labo", resultat},
                                   {"localisation", "Cuisine"}});
  };
  sample(z1, "Ech_0001", "Dalles de sol", "Positif");
  sample(z3, "Ech_0002", "Colle de faïence", "En attente");
}

// The five units combine low measures with no degradation, high ones with three different states,
// and one unit with no measure at all. They are stored together as one JSON array in a single
// column, not as rows of their own.
void ReportDossier::fillCrep(const QString& typeMission) {
  Json uds = Json::array();
  for (const UniteDiagCrep& u :
       {unite("Séjour", 1, "Mur", "A", 0.3, 0.2, std::nullopt),
        unite("Séjour", 2, "Porte", "B", 1.4, std::nullopt, crep::kNonDegrade, {photo("crep_ud2")}),
        unite("Chambre 1", 3, "Fenêtre", "C", 2.1, 1.8, crep::kDegrade),
        unite("Séjour", 4, "Plinthe", "D", std::nullopt, std::nullopt, std::nullopt),
        unite("Chambre 1", 5, "Radiateur", "A", 1.2, std::nullopt, crep::kEtatUsage)})
    uds.push_back(u.toJson());
  // The degradation factor is taken from the program's own list, so its wording always matches.
  // Reading it with value(0) gives an empty text instead of a failed access if that list were
  // empty.
  insert("diag_crep", {{"type_mission", json::str(typeMission)},
                       {"uds_json", uds},
                       {"notes_generales", "Peintures anciennes sur menuiseries."},
                       {"date_visite", "2026-03-05"},
                       {"etalonnage_entree_json", {{"numero_mesure", 1}, {"date", "2026-03-05"}, {"concentration", 1.02}}},
                       {"etalonnage_sortie_json", {{"numero_mesure", 7}, {"date", "2026-03-05"}, {"concentration", 0.98}}},
                       {"etat_occupation", "Occupé"},
                       {"enfants_mineurs", 1},
                       {"facteurs_degradation", textList({crep::facteursDegradation().value(0)})}});
}

// Two cores: one complete, with two layers of 40 that add up to its total of 80, and one with zero
// coordinates, no address and no photos. The photo list has fixed places, so an empty place is
// null and is not left out.
void ReportDossier::fillHap() {
  Json first = Json{{"id", json::str(newUuid())}, {"reference", "Carotte 01"}, {"lat", 45.76404},
                                 {"lng", 4.83566}, {"cp", "69001"}, {"commune", "Lyon"},
                                 {"adresse", "Place des Terreaux"}, {"precision", "± 5 m"},
                                 {"date_prelevement", "05/03/2026"}, {"heure_prelevement", "9 h 30"},
                                 {"epaisseur_totale", 80}, {"revetement", "enrobé"},
                                 {"photos", Json::array({json::str(photo("hap_c1_1")), nullptr})}};
  hap::setAnalysisDefaults(first);
  first["couches"] = Json::array({couche(1, 40, "enrobé", "Amiante détecté", "120", "PV-2026-118"),
                                  couche(2, 40, "grave", "Amiante non détecté", "<50", "PV-2026-118")});
  first["done"] = true;
  // Must run after the layers are set, since it works from them, and its result must be assigned
  // back. Editing the layers later calls for another sync.
  first = hap::syncFlatFromCouches(first);
  // The copy saves repeating the common fields, but it also brings the first core's id, place,
  // photos and layers, so each of these is replaced below. The sync is then run again for the new
  // layers.
  Json second = first;
  second["id"] = json::str(newUuid());
  second["reference"] = "Carotte 02";
  second["lat"] = 0.0;
  second["lng"] = 0.0;
  second["adresse"] = "";
  second["photos"] = Json::array({nullptr, nullptr});
  second["couches"] = Json::array({couche(1, 60, "enrobé", "Amiante non détecté", "<50", "PV-2026-119")});
  second = hap::syncFlatFromCouches(second);
  insert("diag_hap", {{"date_visite", "2026-03-05"},
                      {"perimetre_reperage", "Parking de la résidence"},
                      {"labo_nom", "Eurofins"},
                      {"labo_accreditation", "1-1234"},
                      {"conclusion_globale", "Enrobés amiantés sur la zone nord."},
                      {"carottes_json", Json::array({first, second})}});
}

// One finding with traces and two without, the last one outdoors. The category is null wherever
// nothing was found, and the two closing tables hold what could not be visited or examined.
void ReportDossier::fillTermites() {
  const QString sejour = piece("Séjour", "RDC");
  insert("diag_termites", {{"date_visite", "2026-03-05"},
                           {"temps_passe_minutes", 90},
                           {"arrete_prefectoral", "oui"},
                           {"documents_fournis", "Plan du logement"},
                           {"moyens_investigation", "Sondage au poinçon"},
                           {"arrete_reference", "Arrêté du 12 mai 2019"}});
  // An empty room id is written as null, not as an empty text: a finding outside the building
  // belongs to no room, and an empty text would look like a reference to one.
  const auto constat = [&](const char* zone, const QString& pieceId, const char* element, const char* resultat,
                           Json categorie, const QStringList& indices, int ordre, const QStringList& photos) {
    insert("termites_constats", {{"zone", zone},
                                 {"piece_id", pieceId.isEmpty() ? Json(nullptr) : Json(json::str(pieceId))},
                                 {"element", element},
                                 {"materiau", "Bois"},
                                 {"resultat", resultat},
                                 {"categorie_termite", categorie},
                                 {"indices_json", textList(indices)},
                                 {"localisation", ""},
                                 {"commentaire", ""},
                                 {"ordre", ordre},
                                 {"photos", textList(photos)},
                                 {"resultat_saisi", 1}});
  };
  constat("batiment", sejour, "Plinthes", "indice", "souterrain", {"Galeries-tunnels"}, 1, {photo("termites_1")});
  constat("batiment", sejour, "Parquet", "absence", nullptr, {}, 2, {});
  constat("abords", {}, "Clôture", "absence", nullptr, {}, 3, {});
  insert("termites_parties_non_visitees", {{"partie", "Combles"}, {"justification", "Absence de trappe"}});
  insert("termites_elements_non_examines", {{"element", "Solivage"}, {"justification", "Caché par le plafond"}});
}

// Fills the envelope and the systems with at least one row each, but leaves floors and air
// conditioning empty, so a report also meets tables without rows. The heat loss column gets JSON
// already dumped to text.
void ReportDossier::fillDpe() {
  insert("diag_dpe", {{"type_bien", "appartement"},
                      {"annee_construction", 1975},
                      {"surface_reference_m2", 64.5},
                      {"departement", "69"},
                      {"zone_climatique", "H1c"},
                      {"altitude_m", 170.0},
                      {"cep_m2_an", 182.46},
                      {"cef_m2_an", 140.12},
                      {"eges_m2_an", 32.8},
                      {"classe_energie", "D"},
                      {"classe_ges", "D"},
                      {"classe_dpe", "D"},
                      {"cout_annuel_min", 1180.0},
                      {"cout_annuel_max", 1620.0},
                      {"deperditions_json", json::str(json::dump(Json{{"gv", 212.34}}))},
                      {"date_visite", "2026-03-05"}});
  // Three live walls, and a fourth further down that is marked deleted: liveRows on this table
  // gives three.
  for (const char* mur : {"Mur nord", "Mur sud", "Mur est"})
    insert("dpe_murs", {{"nom", mur}, {"type_mur", "beton_banche"}, {"donne_sur", "exterieur"}, {"surface_m2", 21.5},
                        {"etat_isolation", "isole"}, {"epaisseur_isolant_cm", 10.0}});
  insert("dpe_plafonds", {{"nom", "Plafond"}, {"type_plafond", "dalle_beton"}, {"donne_sur", "local_chauffe"},
                          {"surface_m2", 64.5}});
  insert("dpe_baies", {{"nom", "Fenêtre séjour"}, {"type_baie", "fenetre"}, {"type_vitrage", "double"},
                       {"orientation", "sud"}, {"surface_m2", 2.4}, {"nombre", 2}});
  insert("dpe_portes", {{"nom", "Porte palière"}, {"type_porte", "opaque_pleine"}, {"surface_m2", 2.0}});
  insert("dpe_chauffages", {{"nom", "Chaudière"}, {"type_generateur", "chaudiere_gaz_condensation"},
                            {"type_emetteur", "radiateurs_eau"}, {"puissance_kw", 24.0}, {"annee_installation", 2015}});
  insert("dpe_ecs", {{"nom", "ECS"}, {"type_ecs", "chaudiere_mixte"}, {"energie", "gaz"}});
  insert("dpe_ventilations", {{"type_ventilation", "vmc_sf_auto"}});
  // A removed wall is not read.
  insert("dpe_murs", {{"nom", "Ancien mur"}, {"surface_m2", 5.0}, {"deleted_at", kDossierStamp}});
}

void ReportDossier::fillMesurage() {
  // The surfaces are written as given and not derived from the parts, so the two must be kept in
  // step by hand. The living room, for instance, has one part of 5.4 by 4.5, which makes the 24.3
  // passed as its surface.
  const auto room = [&](const char* nom, const char* niveau, Json hsp, double brute, double nette, int carrez,
                        int habitable, int nonVisite, Json motif, const Json& parts) {
    const Json columns{{"nom", nom},
                              {"niveau", niveau},
                              {"non_visite", nonVisite},
                              {"motif_non_visite", motif},
                              {"methode", "simple"},
                              {"hauteur_sous_plafond", hsp},
                              {"surface_brute", brute},
                              {"surface_nette", nette},
                              {"inclure_habitable", habitable},
                              {"inclure_carrez", carrez},
                              {"parties_json", parts}};
    // A room of the building tree already has its measured room: it is that row.
    const auto existing = db().selectOne("SELECT id FROM pieces_mesures WHERE nom = ? AND deleted_at IS NULL", {nom});
    // The match is by name among live rows, whatever the level, so two rooms here must not share a
    // name: the second would overwrite the first. Updating keeps the row's id, and with it
    // anything that refers to the row.
    if (existing)
      update("pieces_mesures", existing->value("id").toString(), columns);
    else
      insert("pieces_mesures", columns);
    // A room that was not visited stays a measured row only and is not asked for in the building
    // tree.
    if (!nonVisite) piece(nom, niveau);
  };
  room("Séjour", "RDC", 2.5, 24.3, 24.3, 1, 1, 0, nullptr, Json::array({simplePart(5.4, 4.5, true, true, "p-sejour")}));
  // A kitchen whose alcove under 1.80 m stays out of the Carrez surface.
  room("Cuisine", "RDC", 2.5, 11.0, 11.0, 1, 1, 0, nullptr,
       Json::array({simplePart(3.0, 3.0, true, true, "p-cuisine"), simplePart(2.0, 1.0, false, true, "p-alcove")}));
  // From here on the rooms have a surface but no parts, so a reader cannot count on parts being
  // there. The loggia counts as habitable but not as Carrez, and the attic counts as neither.
  room("Chambre 1", "R+1", 2.45, 12.125, 12.125, 1, 1, 0, nullptr, Json::array());
  room("Loggia", "R+1", 2.4, 4.0, 4.0, 0, 1, 0, nullptr, Json::array());
  // Not visited, with an empty reason instead of null: the report has to deal with a reason nobody
  // filled in.
  room("Combles", "R+2", 1.75, 9.0, 9.0, 0, 0, 1, "", Json::array());
}

// Called for its throw alone, columnsOf checks the table name before it is joined into the SQL.
// Without an order or a filter this suits tables with a single row, and a removed row counts as
// well. An empty table gives JSON null, which callers test for.
Json ReportDossier::row(const QString& table) {
  columnsOf(table);
  const auto r = db().selectOne("SELECT * FROM " + table + " LIMIT 1");
  return r ? rowToJson(*r) : Json(nullptr);
}

// The column is checked against the schema because a name cannot be bound; the value is bound.
// Removed rows can be found here too, unlike with liveRows.
Json ReportDossier::rowWhere(const QString& table, const QString& column, const QString& value) {
  if (!columnsOf(table).contains(column)) throw std::runtime_error("unknown column");
  const auto r = db().selectOne("SELECT * FROM " + table + " WHERE \"" + column + "\" = ? LIMIT 1", {value});
  return r ? rowToJson(*r) : Json(nullptr);
}

// Filters on deleted_at only where the table has that column, and on a column only when one is
// named. For the walls with no column given, the statement is SELECT * FROM dpe_murs WHERE
// deleted_at IS NULL ORDER BY rowid. That order follows insertion, so results can be compared by
// position.
QList<Json> ReportDossier::liveRows(const QString& table, const QString& column, const QString& value) {
  const QStringList known = columnsOf(table);
  QStringList where;
  QVariantList params;
  if (known.contains("deleted_at")) where << "deleted_at IS NULL";
  if (!column.isEmpty()) {
    if (!known.contains(column)) throw std::runtime_error("unknown column");
    where << '"' + column + "\" = ?";
    params << value;
  }
  QString sql = "SELECT * FROM " + table;
  if (!where.isEmpty()) sql += " WHERE " + where.join(" AND ");
  QList<Json> out;
  for (const SqlRow& r : db().select(sql + " ORDER BY rowid", params)) out << rowToJson(r);
  return out;
}

// Every table gets a key even when it has no live rows, so a caller finds an empty list there and
// not a missing entry.
QMap<QString, QList<Json>> ReportDossier::dpeTables() {
  QMap<QString, QList<Json>> out;
  for (const char* t : {"dpe_murs", "dpe_plafonds", "dpe_planchers", "dpe_baies", "dpe_portes", "dpe_chauffages",
                        "dpe_ecs", "dpe_ventilations", "dpe_climatisations"})
    out.insert(t, liveRows(t));
  return out;
}

// Uses the database and folder passed in, not those of a ReportDossier. The inputs keep a plain
// pointer to the database, so it must outlive them.
ReportInputs ReportDossier::inputs(SqliteDb& dossier, const QString& documentsDir) {
  ReportInputs in;
  in.missionId = QStringLiteral("m1");
  in.records = records();
  in.dossier = &dossier;
  in.documentsDir = documentsDir;
  return in;
}

// The records that live outside the dossier. The insurance is JSON dumped to text, while the
// certificates and the measuring device are nested values, so readers meet both forms. The
// mission's visit date is null although the diagnosis rows have their own.
ReportRecords ReportDossier::records() {
  ReportRecords r;
  r.profile = Json{{"prenom", "Marie"},
                   {"nom", "Durand"},
                   {"raison_sociale", "Diag Conseil"},
                   {"siret", "12345678900011"},
                   {"adresse_numero", "12"},
                   {"adresse_rue", "rue des Lilas"},
                   {"code_postal", "69003"},
                   {"ville", "Lyon"},
                   {"telephone_mobile", "0612345678"},
                   {"email", "marie@diag.fr"},
                   {"assurance_json", json::str(json::dump(Json{{"compagnie", "Hiscox"},
                                                                 {"numero_contrat", "RC-778"},
                                                                 {"date_fin", "2026-12-31"}}))},
                   {"certifications", Json::array({Json{{"type", "Gaz"},
                                                        {"numero_certificat", "CERT-118"},
                                                        {"date_expiration", "2029-01-31"}}})},
                   {"appareil_xrf", Json{{"nom_fabricant", "Fondis"},
                                         {"modele", "Protec LPA-1"},
                                         {"numero_serie", "2311"},
                                         {"nature_radionucleide", "Cobalt 57"},
                                         {"date_dernier_chargement_source", "2025-06-01"},
                                         {"activite_source", "444 MBq"},
                                         {"duree_vie_source", "18 mois"},
                                         {"autorisation_asn_numero", "T690123"},
                                         {"autorisation_asn_date", "2024-02-01"},
                                         {"autorisation_asn_fin_validite", "2029-02-01"},
                                         {"nom_titulaire_asn", "Diag Conseil"},
                                         {"nom_pcr", "Marie Durand"},
                                         {"fabricant_etalon", "NIST"},
                                         {"numero_nist_etalon", "2573"},
                                         {"concentration_etalon", 1.04},
                                         {"incertitude_etalon", 0.06}}}};
  r.mission = Json{{"reference", "2026-0042"}, {"date_rdv", "2026-03-05"}, {"date_visite", nullptr}};
  r.client = Json{{"prenom", "Jean"},       {"nom", "Martin"},         {"adresse_facturation_numero", "3"},
                  {"adresse_facturation_rue", "place Bellecour"}, {"code_postal", "69002"}, {"ville", "Lyon"}};
  r.bien = Json{{"type_bien", "Appartement"}, {"annee_construction", 1975}, {"adresse_numero", "8"},
                {"adresse_rue", "quai Saint-Vincent"}, {"code_postal", "69001"}, {"ville", "Lyon"}};
  return r;
}

// These grids come from the program's bundled assets, so tests follow the real list of controls. A
// missing key throws here instead of giving an empty grid.
Json ReportDossier::gazGrid() { return AssetBundle::json("assets/data/gaz/gridData.json").at("NFP45500_GRID"); }
Json ReportDossier::gazAppareilDefinitions() {
  return AssetBundle::json("assets/data/gaz/appareilsData.json").at("APPAREILS_GAZ_DEFINITIONS");
}
Json ReportDossier::elecGrid() {
  return AssetBundle::json("assets/data/electricite/gridData.json").at("NFC16600_GRID");
}

namespace {

// The list with every control of these sections it lacks answered "SO".
Json completed(Json points, const Json& sections, const char* domaineKey) {
  // A column that was empty or did not parse as a list starts as an empty one, and then gets every
  // control.
  if (!points.is_array()) points = Json::array();
  QSet<QString> answered;
  for (const Json& p : points) answered.insert(json::text(p, "code"));
  for (const Json& s : sections)
    if (s.contains("controles"))
      for (const Json& c : s.at("controles")) {
        const QString code = json::text(c, "code");
        // Answers already given are kept as they are, at the front. Noting each added code also
        // means that a code found in two sections is added once, under the first of them.
        if (code.isEmpty() || answered.contains(code)) continue;
        answered.insert(code);
        Json point{{"code", code.toStdString()}, {"statut", "SO"}};
        // The domain is the section's own id in the gas and electricity grids. Appliance controls
        // pass a null key and get no domain.
        if (domaineKey) point["domaine"] = json::text(s, domaineKey).toStdString();
        points.push_back(point);
      }
  return points;
}

}  // namespace

// Run it after the fills: with no diagnosis row it quietly skips that part. A gas point answered N
// stays N, and each code missing from the list joins it as SO. A second run finds every code
// answered and adds nothing. It also sets the grid marker on both diagnoses, but not on the
// appliances.
void ReportDossier::answerEveryControl() {
  const Json elec = row("diag_electricite");
  if (elec.is_object())
    update("diag_electricite", json::text(elec, "id"),
           {{"grille", kGrilleElec},
            {"points_controle", json::dumpStd(completed(json::tryParse(json::text(elec, "points_controle")), elecGrid(),
                                                        "id"))}});
  const Json gaz = row("diag_gaz");
  if (gaz.is_object())
    update("diag_gaz", json::text(gaz, "id"),
           {{"grille", kGrilleGaz},
            {"points_controle",
             json::dumpStd(completed(json::tryParse(json::text(gaz, "points_controle")), gazGrid(), "id"))}});
  // Each appliance takes its controls from the definition whose type has exactly the same text,
  // accents included. An appliance whose type matches none keeps its list as it was.
  for (const Json& a : liveRows("gaz_appareils"))
    for (const Json& def : gazAppareilDefinitions())
      if (json::text(def, "type") == json::text(a, "type_appareil"))
        update("gaz_appareils", json::text(a, "id"),
               {{"controles_json", json::dumpStd(completed(json::tryParse(json::text(a, "controles_json")),
                                                           def.at("sections"), nullptr))}});
}
