#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QSet>
#include <QToolButton>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "features/amiante/amiante_conclusion_screen.h"
#include "features/biens/biens_repository.h"
#include "features/amiante/amiante_dashboard_screen.h"
#include "features/amiante/amiante_prelevement_screen.h"
#include "features/amiante/amiante_providers.h"
#include "features/amiante/amiante_repository.h"
#include "features/amiante/amiante_zpso_screen.h"
#include "features/dpe/audit/audit_screen.h"
#include "features/dpe/dpe_dashboard_model.h"
#include "features/dpe/screens/dpe_dashboard_screen.h"
#include "features/dpe/screens/dpe_generalites_screen.h"
#include "features/dpe/screens/dpe_quick_screen.h"
#include "features/dpe/screens/dpe_resultats_screen.h"
#include "features/dpe/screens/dpe_section_screen.h"
#include "features/dpeic/dpeic_creation_screen.h"
#include "features/dpeic/dpeic_inventaire_screen.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_validation_screen.h"
#include "features/dpeic/dpeic_visite_detail_screen.h"
#include "features/dpeic/dpeic_visites_screen.h"
#include "features/electricite/elec_dashboard_screen.h"
#include "features/electricite/elec_section_screen.h"
#include "features/gaz/gaz_appareil_controle_screen.h"
#include "features/gaz/gaz_appareil_screen.h"
#include "features/gaz/gaz_dashboard_screen.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_repository.h"
#include "features/gaz/gaz_section_screen.h"
#include "features/gaz/gaz_survey.h"
#include "features/hap/hap_dashboard_screen.h"
#include "features/hap/hap_map_screen.h"
#include "shared/tile_map_widget.h"
#include "features/mesurage/descriptif_bien_screen.h"
#include "features/mesurage/mesurage_dashboard_screen.h"
#include "features/mesurage/mesurage_piece_detail_screen.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/mesurage/piece_descriptif_screen.h"
#include "features/mesurage/piece_form_sheet.h"
#include "features/mesurage/pieces_corbeille_sheet.h"
#include "features/missions/mission_bien.h"
#include "features/missions/missions_repository.h"
#include "features/plomb/crep_dashboard_screen.h"
#include "features/plomb/crep_piece_screen.h"
#include "features/rapports/rapports_screen.h"
#include "features/termites/termites_constats_screen.h"
#include "features/termites/termites_home_screen.h"
#include "features/termites/termites_providers.h"
#include "features/termites/termites_repository.h"
#include "platform/image_limits.h"
#include "services/service_urls.h"
#include "shared/bottom_sheet.h"
#include "shared/documents_paths.h"
#include "shared/photo_thumb.h"
#include "shared/thumbnail_cache.h"
#include "shared/window_overlay.h"
#include "support/cut_widgets.h"
#include "support/dossier_screen_fixture.h"
#include "support/own_style_sheets.h"
#include "support/report_dossier.h"

namespace dossier_pages_follow {

// The page with every widget it can show made: long lists make their cards as the view
// reaches them.
DossierPage* madeWhole(DossierPage* page) {
  page->makeEveryCard();
  DossierScreenFixture::settle();
  return page;
}

// The tables a connection's statements read while it is watched.
class TablesRead {
 public:
  explicit TablesRead(SqliteDb& db) : db_(db) { sqlite3_set_authorizer(db_.handle(), &TablesRead::note, this); }
  ~TablesRead() { sqlite3_set_authorizer(db_.handle(), nullptr, nullptr); }
  const QSet<QString>& tables() const { return tables_; }

 private:
  static int note(void* self, int action, const char* table, const char*, const char*, const char*) {
    if (action == SQLITE_READ && table && !QByteArray(table).startsWith("sqlite_"))
      static_cast<TablesRead*>(self)->tables_.insert(QString::fromUtf8(table));
    return SQLITE_OK;
  }
  SqliteDb& db_;
  QSet<QString> tables_;
};

// The rows the pages show, and rows of the same tables they do not show.
struct Rows {
  QString room, otherRoom;
  QString mesure, otherMesure;
  QString zpso, otherZpso;
  QString prelevement, otherPrelevement;
  QString appareil, otherAppareil;
  QString constat, otherConstat;
  QString abords, divers;
  QString logement;
  // Rows of the filled surveys, with their photos.
  QString filledAppareil, filledZpso, filledPrelevement, sejour, visited;
  // The building survey's wall and window types.
  QString paroiType, menuiserieType;
  // Two zones of an asbestos mission type, a sample in each.
  struct Asbestos {
    QString zpso, otherZpso, prelevement, otherPrelevement;
  };
  QHash<QString, Asbestos> asbestos;
};

// The asbestos mission types whose pages are built besides DTA, DAPP and RAAT.
const QStringList kOtherAsbestosTypes{"Vente", "DAAT"};

// A write of one row: its table, and the row by id (all rows when empty).
struct RowWrite {
  QString table;
  QString id;
};

struct PageCase {
  QString name;
  std::function<DossierPage*(ProviderScope&, const Rows&)> make;
  // For a page of one row: a write of another row of its table.
  std::function<RowWrite(const Rows&)> otherRow = {};
  // For a page of some rows of a table: a write of one of them.
  std::function<RowWrite(const Rows&)> ownRow = {};
  // A form that keeps its own copy of what it edits, read when it opens: no write
  // changes what it shows (it would take what is being typed away).
  bool readOnce = false;
  // Tables of the main database read once for a check, and not shown.
  QStringList mainReadOnce = {};
};

// Every survey page, and each branch of a page that shows other tables: every DPE
// section, gas part and electricity domain, outdoor termite zones, a lead room with its
// units, the asbestos survey of the filled dossier.
const QList<PageCase>& pageCases() {
  static const QList<PageCase> cases = [] {
    QList<PageCase> list{
        {"mesurage hub", [](auto& s, auto&) { return new MesurageDashboardScreen(s, "m1"); }},
        {"mesurage room", [](auto& s, auto& r) { return new MesuragePieceDetailScreen(s, "m1", r.mesure); },
         [](auto& r) { return RowWrite{"pieces_mesures", r.otherMesure}; },
         [](auto& r) { return RowWrite{"pieces_mesures", r.mesure}; }},
        {"room description", [](auto& s, auto& r) { return new PieceDescriptifScreen(s, "m1", r.mesure); }, {}, {},
         true},
        {"property description", [](auto& s, auto&) { return new DescriptifBienScreen(s, "m1"); }},
        {"lead dashboard", [](auto& s, auto&) { return new CrepDashboardScreen(s, "m1", "CREP"); }},
        {"lead room", [](auto& s, auto&) { return new CrepPieceScreen(s, "m1", "CREP", "Salon"); }},
        {"lead room with units", [](auto& s, auto&) { return new CrepPieceScreen(s, "m1", "CREP", "Séjour"); }},
        {"asbestos home", [](auto& s, auto&) { return new AmianteDashboardScreen(s, "m1", "DTA"); }},
        {"asbestos zone", [](auto& s, auto& r) { return new AmianteZpsoScreen(s, "m1", "DTA", r.zpso); },
         [](auto& r) { return RowWrite{"zpso_amiante", r.otherZpso}; },
         [](auto& r) { return RowWrite{"zpso_amiante", r.zpso}; }},
        {"asbestos sample",
         [](auto& s, auto& r) { return new AmiantePrelevementScreen(s, "m1", "DTA", r.prelevement); },
         [](auto& r) { return RowWrite{"prelevement_amiante", r.otherPrelevement}; },
         [](auto& r) { return RowWrite{"prelevement_amiante", r.prelevement}; }},
        {"asbestos conclusion", [](auto& s, auto&) { return new AmianteConclusionScreen(s, "m1", "DTA"); }},
        {"asbestos home, filled", [](auto& s, auto&) { return new AmianteDashboardScreen(s, "m1", "DAPP"); }},
        {"asbestos conclusion, filled", [](auto& s, auto&) { return new AmianteConclusionScreen(s, "m1", "DAPP"); }},
        {"asbestos zone before works", [](auto& s, auto& r) { return new AmianteZpsoScreen(s, "m1", "RAAT", r.zpso); },
         [](auto& r) { return RowWrite{"zpso_amiante", r.otherZpso}; },
         [](auto& r) { return RowWrite{"zpso_amiante", r.zpso}; }},
        {"electricity home", [](auto& s, auto&) { return new ElecDashboardScreen(s, "m1"); }},
        {"gas home", [](auto& s, auto&) { return new GazDashboardScreen(s, "m1"); }},
        {"gas section", [](auto& s, auto&) { return new GazSectionScreen(s, "m1", "C"); }},
        {"gas appliance", [](auto& s, auto& r) { return new GazAppareilScreen(s, "m1", r.appareil); },
         [](auto& r) { return RowWrite{"gaz_appareils", r.otherAppareil}; },
         [](auto& r) { return RowWrite{"gaz_appareils", r.appareil}; }},
        {"new gas appliance", [](auto& s, auto&) { return new GazAppareilScreen(s, "m1", std::nullopt); }},
        {"gas appliance check",
         [](auto& s, auto& r) { return new GazAppareilControleScreen(s, "m1", r.appareil); },
         [](auto& r) { return RowWrite{"gaz_appareils", r.otherAppareil}; },
         [](auto& r) { return RowWrite{"gaz_appareils", r.appareil}; }},
        {"termite home", [](auto& s, auto&) { return new TermitesHomeScreen(s, "m1"); }},
        {"termite findings",
         [](auto& s, auto& r) { return new TermitesConstatsScreen(s, "m1", r.room, "batiment"); },
         [](auto& r) { return RowWrite{"termites_constats", r.otherConstat}; },
         [](auto& r) { return RowWrite{"termites_constats", r.constat}; }},
        {"termite findings, surroundings",
         [](auto& s, auto&) { return new TermitesConstatsScreen(s, "m1", std::nullopt, "abords"); },
         [](auto& r) { return RowWrite{"termites_constats", r.divers}; },
         [](auto& r) { return RowWrite{"termites_constats", r.abords}; }},
        {"termite findings, other places",
         [](auto& s, auto&) { return new TermitesConstatsScreen(s, "m1", std::nullopt, "divers"); },
         [](auto& r) { return RowWrite{"termites_constats", r.abords}; },
         [](auto& r) { return RowWrite{"termites_constats", r.divers}; }},
        {"DPE dashboard", [](auto& s, auto&) { return new DpeDashboardScreen(s, "m1"); }},
        {"DPE general", [](auto& s, auto&) { return new DpeGeneralitesScreen(s, "m1"); }},
        {"DPE quick", [](auto& s, auto&) { return new DpeQuickScreen(s, "m1"); }, {}, {}, true},
        {"DPE results", [](auto& s, auto&) { return new DpeResultatsScreen(s, "m1"); }},
        {"audit", [](auto& s, auto&) { return new AuditScreen(s, "m1"); }},
        {"HAP home", [](auto& s, auto&) { return new HapDashboardScreen(s, "m1"); }},
        {"HAP map", [](auto& s, auto&) { return new HapMapScreen(s, "m1"); }},
        // The lot numbers of the other missions' buildings, for the check of the one typed.
        {"building creation", [](auto& s, auto&) { return new DpeicCreationScreen(s, "m1"); }, {}, {}, false,
         {"missions"}},
        {"building inventory", [](auto& s, auto&) { return new DpeicInventaireScreen(s, "m1"); }},
        {"building visits", [](auto& s, auto&) { return new DpeicVisitesScreen(s, "m1"); }},
        {"building visit", [](auto& s, auto& r) { return new DpeicVisiteDetailScreen(s, "m1", r.logement); }},
        {"building validation", [](auto& s, auto&) { return new DpeicValidationScreen(s, "m1"); }},
        {"reports", [](auto& s, auto&) { return new RapportsScreen(s, "m1"); }},
        {"gas appliance, filled", [](auto& s, auto& r) { return new GazAppareilScreen(s, "m1", r.filledAppareil); },
         [](auto& r) { return RowWrite{"gaz_appareils", r.otherAppareil}; },
         [](auto& r) { return RowWrite{"gaz_appareils", r.filledAppareil}; }},
        {"asbestos zone, filled",
         [](auto& s, auto& r) { return new AmianteZpsoScreen(s, "m1", "DAPP", r.filledZpso); },
         [](auto& r) { return RowWrite{"zpso_amiante", r.otherZpso}; },
         [](auto& r) { return RowWrite{"zpso_amiante", r.filledZpso}; }},
        {"asbestos sample, filled",
         [](auto& s, auto& r) { return new AmiantePrelevementScreen(s, "m1", "DAPP", r.filledPrelevement); },
         [](auto& r) { return RowWrite{"prelevement_amiante", r.otherPrelevement}; },
         [](auto& r) { return RowWrite{"prelevement_amiante", r.filledPrelevement}; }},
        {"termite findings, filled",
         [](auto& s, auto& r) { return new TermitesConstatsScreen(s, "m1", r.sejour, "batiment"); },
         [](auto& r) { return RowWrite{"termites_constats", r.otherConstat}; }},
        {"building album",
         [](auto& s, auto&) {
           auto* page = new DpeicInventaireScreen(s, "m1");
           page->setCurrentTab(DpeicInventaireScreen::album);
           return page;
         }},
        {"building visit, visited",
         [](auto& s, auto& r) { return new DpeicVisiteDetailScreen(s, "m1", r.visited); }},
    };
    for (const QString& type : kOtherAsbestosTypes) {
      list.append({"asbestos home " + type, [type](auto& s, auto&) { return new AmianteDashboardScreen(s, "m1", type); }});
      list.append(
          {"asbestos conclusion " + type, [type](auto& s, auto&) { return new AmianteConclusionScreen(s, "m1", type); }});
      list.append({"asbestos zone " + type,
                   [type](auto& s, auto& r) { return new AmianteZpsoScreen(s, "m1", type, r.asbestos[type].zpso); },
                   [type](auto& r) { return RowWrite{"zpso_amiante", r.asbestos[type].otherZpso}; },
                   [type](auto& r) { return RowWrite{"zpso_amiante", r.asbestos[type].zpso}; }});
      list.append({"asbestos sample " + type,
                   [type](auto& s, auto& r) {
                     return new AmiantePrelevementScreen(s, "m1", type, r.asbestos[type].prelevement);
                   },
                   [type](auto& r) { return RowWrite{"prelevement_amiante", r.asbestos[type].otherPrelevement}; },
                   [type](auto& r) { return RowWrite{"prelevement_amiante", r.asbestos[type].prelevement}; }});
    }
    for (const DpeSectionTile& tile : dpeSectionTiles())
      if (QLatin1String(tile.key) != QLatin1String("generalites"))
        list.append({QStringLiteral("DPE section ") + tile.key,
                     [key = QString(tile.key)](auto& s, auto&) { return new DpeSectionScreen(s, "m1", key); }});
    for (const GazScope& part : gazScopes())
      list.append({"gas section " + part.id,
                   [id = part.id](auto& s, auto&) { return new GazSectionScreen(s, "m1", id); }});
    for (int tab = DpeicInventaireScreen::murs; tab < DpeicInventaireScreen::album; ++tab)
      list.append({"building inventory, tab " + QString::number(tab), [tab](auto& s, auto&) {
                     auto* page = new DpeicInventaireScreen(s, "m1");
                     page->setCurrentTab(tab);
                     return page;
                   }});
    list.append({"lead dashboard, works", [](auto& s, auto&) { return new CrepDashboardScreen(s, "m1", "Plomb_Travaux"); }});
    for (int domain = 1; domain <= 11; ++domain)
      list.append({"electricity domain B" + QString::number(domain),
                   [domain](auto& s, auto&) { return new ElecSectionScreen(s, "m1", "B" + QString::number(domain)); }});
    return list;
  }();
  return cases;
}

// The dossier filled as a diagnostician fills it: every survey with its rows and photos,
// the collective building survey with its libraries and a visited dwelling.
// A photo as a phone takes it: 4032 × 3024 pixels (a smooth scene, so that the file stays small).
const QByteArray& cameraPhoto() {
  static const QByteArray bytes = [] {
  QImage image(4032, 3024, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, 3024);
  sky.setColorAt(0, QColor(120, 170, 230));
  sky.setColorAt(1, QColor(90, 140, 80));
  painter.fillRect(image.rect(), sky);
  painter.setBrush(QColor(200, 80, 60));
  painter.drawEllipse(QPoint(2016, 1512), 900, 600);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 80);
  return bytes;
  }();
  return bytes;
}

// Every photo of the dossier made camera-sized.
void enlargePhotos(const QString& photosDir) {
  const QByteArray photo = cameraPhoto();
  for (const QFileInfo& file : QDir(photosDir).entryInfoList({"*.jpg"}, QDir::Files)) {
    QFile out(file.absoluteFilePath());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(photo), photo.size());
  }
}

// The dossier filled as a diagnostician fills it: every survey with its rows and photos,
// the collective building survey with its libraries and a visited dwelling; returns the
// rows shown with photos.
void fillDossier(DossierScreenFixture& f, Rows& rows) {
  ReportDossier dossier(f.scope.read(dossierDbProvider, QString("m1")), DocumentsPaths::root());
  dossier.fillAll();
  SqliteDb& db = f.dossierDb();
  rows.filledAppareil = db.scalar("SELECT id FROM gaz_appareils WHERE marque = 'Saunier Duval'").toString();
  rows.filledZpso = db.scalar("SELECT id FROM zpso_amiante WHERE numero_zpso = 'ZPSO_0001'").toString();
  rows.filledPrelevement = db.scalar("SELECT id FROM prelevement_amiante WHERE numero_echantillon = 'Ech_0001'").toString();
  dossier.update("prelevement_amiante", rows.filledPrelevement,
                 {{"photos", Json::array({json::str(dossier.photo("amiante_ech1"))})}});
  rows.sejour = dossier.piece("Séjour", "RDC");
  dossier.insert("dpe_planchers", {{"nom", "Dalle"}, {"surface_m2", 64.5}});
  dossier.insert("dpe_climatisations", {{"annee_installation", 2020}});
  dossier.insert("dpe_ponts_thermiques", {{"nom", "Refend"}, {"lineaire_m", 4.0}});
  auto dpeic = f.scope.read(dpeicRepoProvider, QString("m1"));
  dpeic->updateImmeuble({{"adresse", "8 quai Saint-Vincent"}, {"nb_logements", 2}});
  const QString menuiserie = dpeic->insert(DpeicRepository::kMenuiseriesTypes,
                                           {{"code", "F1"}, {"photo_uri", dossier.photo("dpeic_f1")}});
  const QString paroi =
      dpeic->insert(DpeicRepository::kParoisTypes, {{"code", "M1"}, {"photo_uri", dossier.photo("dpeic_m1")}});
  rows.menuiserieType = menuiserie;
  rows.paroiType = paroi;
  dpeic->insert(DpeicRepository::kPonts, {{"longueur", 3.0}});
  dpeic->insert(DpeicRepository::kComptages, {{"menuiserie_type_id", menuiserie}, {"paroi_type_id", paroi}, {"nb", 2}});
  rows.visited = dpeic->insert(DpeicRepository::kLogements,
                               {{"numero_lot", "3"}, {"etage", "1"}, {"a_visiter", 1}, {"visite", 1}});
  dpeic->releve(rows.visited);
  dpeic->updateReleve(rows.visited, {{"notes", "Visité"},
                                     {"photos", json::dump(Json::array({json::str(dossier.photo("dpeic_visite"))}))}});
  enlargePhotos(DocumentsPaths::root() + "/" + ReportDossier::kDir + "/photos");
  QDir().mkpath(f.dossierDir() + "/photos");
  QFile album(f.dossierDir() + "/photos/" + DpeicInventaireScreen::kAlbumPrefix + "_facade.jpg");
  ASSERT_TRUE(album.open(QIODevice::WriteOnly));
  album.write(cameraPhoto());
}

struct DossierPagesFollowTest : ::testing::Test {
  DossierPagesFollowTest() {
    // The map pages ask for tiles and addresses: nowhere but this machine, where nobody answers.
    for (const char* key : {ServiceUrls::kAddressServiceKey, ServiceUrls::kPlanTilesKey, ServiceUrls::kSatelliteTilesKey})
      ServiceUrls::write(key, "http://127.0.0.1:9");
    windowDecodes = image_limits::windowThreadDecodes();
    fillDossier(f, rows);
    BiensCompanion bien;
    bien.clientId = f.addClient("Martin", "Jean", {});
    bien.typeBien = QString("Appartement");
    bien.adresseRue = QString("quai Saint-Vincent");
    const QString bienId = BiensRepository(*f.scope.read(driftDbProvider)).create(bien).id;
    f.scope.read(missionsRepositoryProvider)->setBiens("m1", {MissionBien(bienId, {"Mesurage", "Gaz"}, 100.0)});
    rows.room = f.addRoom("Salon");
    rows.otherRoom = f.addRoom("Cuisine");
    auto mesurage = f.scope.read(mesurageRepoProvider, QString("m1"));
    rows.mesure = mesurage->insert({{"nom", "Salon"}, {"niveau", "RDC"}});
    rows.otherMesure = mesurage->insert({{"nom", "Cuisine"}, {"niveau", "RDC"}});
    auto amiante = f.scope.read(amianteRepoProvider, MissionTypeKey{"m1", "DTA"});
    rows.zpso = amiante->addZpso();
    rows.otherZpso = amiante->addZpso();
    rows.prelevement = amiante->addPrelevement(rows.zpso);
    rows.otherPrelevement = amiante->addPrelevement(rows.otherZpso);
    for (const QString& type : kOtherAsbestosTypes) {
      auto typed = f.scope.read(amianteRepoProvider, MissionTypeKey{"m1", type});
      Rows::Asbestos& a = rows.asbestos[type];
      a.zpso = typed->addZpso();
      a.otherZpso = typed->addZpso();
      a.prelevement = typed->addPrelevement(a.zpso);
      a.otherPrelevement = typed->addPrelevement(a.otherZpso);
    }
    auto gaz = f.scope.read(gazRepoProvider, QString("m1"));
    rows.appareil = gaz->addAppareil("Chaudière");
    rows.otherAppareil = gaz->addAppareil("Cuisinière");
    rows.logement = f.scope.read(dpeicRepoProvider, QString("m1"))
                        ->insert(DpeicRepository::kLogements, {{"numero_lot", "12"}, {"etage", "2"}});
    auto termites = f.scope.read(termitesRepoProvider, QString("m1"));
    rows.constat = termites->addConstat("Plinthes", rows.room, "batiment");
    rows.otherConstat = termites->addConstat("Parquet", rows.otherRoom, "batiment");
    rows.abords = termites->addConstat("Clôture", std::nullopt, "abords");
    rows.divers = termites->addConstat("Stockage", std::nullopt, "divers");
    termites->addNonVisitee("Combles", "Trappe condamnée");
    DossierScreenFixture::settle();
    // What the stores make and keep on their first read is not a page's. The photos are
    // decoded then for the first time.
    for (const PageCase& c : pageCases()) {
      const int before = image_limits::windowThreadDecodes();
      DossierPage* page = f.show(c.make(f.scope, rows));
      settlePhotos();
      firstOpenDecodes.insert(c.name, image_limits::windowThreadDecodes() - before);
      delete page;
      DossierScreenFixture::settle();
    }
  }

  // Lets the photos asked for be decoded and shown.
  static void settlePhotos() {
    DossierScreenFixture::settle();
    EXPECT_TRUE(QTest::qWaitFor([] { return ThumbnailCache::instance().idle(); }, 20000));
    DossierScreenFixture::settle();
  }

  // Writes the row as it is (every row of the table when no id): a write the table's
  // followers are told of.
  void write(const RowWrite& w) {
    const QString table = SqliteDb::quoteIdentifier(w.table);
    const int written = w.id.isEmpty() ? f.dossierDb().execute("UPDATE " + table + " SET rowid = rowid")
                                       : f.dossierDb().execute("UPDATE " + table + " SET rowid = rowid WHERE id = ?", {w.id});
    ASSERT_GT(written, 0) << w.table.toStdString();
  }

  struct Opened {
    DossierPage* page;
    // The tables of the dossier and of the main database that the page read, from its
    // constructor to its first build and what that left for the event loop, then in a build.
    QSet<QString> read, mainRead;
  };

  // The page made, shown and built again, watched from its constructor on.
  Opened open(const PageCase& c) {
    TablesRead watch(f.dossierDb());
    TablesRead mainWatch(f.mainDb());
    DossierPage* page = f.show(c.make(f.scope, rows));
    DossierScreenFixture::settle();
    page->rebuild();
    DossierScreenFixture::settle();
    return {page, watch.tables(), mainWatch.tables()};
  }

  // A write to a table the page does not read.
  RowWrite unrelatedTo(const QSet<QString>& read) const {
    for (const RowWrite& w : {RowWrite{"termites_parties_non_visitees", {}}, RowWrite{"gaz_appareils", rows.otherAppareil},
                              RowWrite{"niveaux", {}}, RowWrite{"termites_elements_non_examines", {}},
                              RowWrite{"ponts_thermiques_dpeic", {}}})
      if (!read.contains(w.table)) return w;
    return {};
  }

  // A write to a row the page shows: its own row, else every row of a table it reads.
  std::optional<RowWrite> ownOf(const PageCase& c, const QSet<QString>& read) {
    if (c.ownRow) return c.ownRow(rows);
    QStringList tables(read.begin(), read.end());
    tables.sort();
    for (const QString& table : tables)
      if (!table.startsWith(QLatin1String("pragma_")) &&
          f.dossierDb().scalar("SELECT count(*) FROM " + SqliteDb::quoteIdentifier(table)).toInt() > 0)
        return RowWrite{table, {}};
    return std::nullopt;
  }

  DossierScreenFixture f;
  Rows rows;
  int windowDecodes = 0;
  // Photos decoded on the window's thread while each page opened the first time.
  QHash<QString, int> firstOpenDecodes;
};

// Every survey page names the tables its build reads: a write to any of them updates it.
TEST_F(DossierPagesFollowTest, EveryPageFollowsEachTableItReads) {
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name.toStdString());
    auto [page, read, mainRead] = open(c);
    for (const QString& table : read) {
      if (table.startsWith(QLatin1String("pragma_"))) continue;
      TableChanges changes;
      changes.tables.insert(table);
      EXPECT_EQ(page->concerns(changes), !c.readOnce) << table.toStdString();
    }
    for (const QString& table : mainRead) {
      if (c.mainReadOnce.contains(table)) continue;
      TableChanges changes;
      changes.tables.insert(table);
      EXPECT_TRUE(page->concernsMain(changes)) << "main database: " << table.toStdString();
    }
    delete page;
    DossierScreenFixture::settle();
  }
}

// Page by page: a write of a table it does not show, or of another row of its table,
// leaves it as it is, shown or hidden; a write of what it shows updates it once, at once
// when shown, else once when shown again.
TEST_F(DossierPagesFollowTest, APageUpdatesOnlyForWritesOfWhatItShows) {
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name.toStdString());
    auto [page, read, mainRead] = open(c);
    const RowWrite unrelated = unrelatedTo(read);
    ASSERT_FALSE(unrelated.table.isEmpty());
    const std::optional<RowWrite> own = ownOf(c, read);
    const int follows = c.readOnce ? 0 : 1;
    int built = page->updateCount();

    write(unrelated);
    DossierScreenFixture::settle();
    EXPECT_EQ(page->updateCount(), built) << "another table: " << unrelated.table.toStdString();
    if (c.otherRow) {
      write(c.otherRow(rows));
      DossierScreenFixture::settle();
      EXPECT_EQ(page->updateCount(), built) << "another row";
    }
    if (own) {
      write(*own);
      DossierScreenFixture::settle();
      EXPECT_EQ(page->updateCount(), built + follows) << "its own rows: " << own->table.toStdString();
      built = page->updateCount();
    }

    page->hide();
    write(unrelated);
    if (c.otherRow) write(c.otherRow(rows));
    DossierScreenFixture::settle();
    page->show();
    DossierScreenFixture::settle();
    EXPECT_EQ(page->updateCount(), built) << "shown again after writes of nothing it shows";
    if (own) {
      page->hide();
      write(*own);
      DossierScreenFixture::settle();
      write(*own);
      DossierScreenFixture::settle();
      EXPECT_EQ(page->updateCount(), built) << "hidden";
      page->show();
      DossierScreenFixture::settle();
      EXPECT_EQ(page->updateCount(), built + follows) << "shown again after writes of its rows";
    }
    delete page;
    DossierScreenFixture::settle();
  }
}

// The pages that show photos, with camera-sized photos in the dossier: each photo is
// decoded away from the window's thread, the first time and when the page is built again.
TEST_F(DossierPagesFollowTest, NoPageDecodesAPhotoOnTheWindowThread) {
  const QSet<QString> withPhotos{"gas home", "gas section tuyauterie", "gas appliance, filled", "electricity home", "electricity domain B1",
                                 "asbestos zone, filled", "asbestos sample, filled", "lead room with units",
                                 "termite findings, filled", "building album", "building visit, visited"};
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(firstOpenDecodes.value(c.name, -1), 0) << "first open";
    const int before = image_limits::windowThreadDecodes();
    auto [page, read, mainRead] = open(c);
    page->makeEveryCard();
    settlePhotos();
    page->rebuild();
    settlePhotos();
    EXPECT_EQ(image_limits::windowThreadDecodes(), before);
    int shown = 0;
    for (PhotoThumb* thumb : page->findChildren<PhotoThumb*>())
      if (thumb->hasPhoto()) {
        ++shown;
        EXPECT_TRUE(thumb->isDecoded()) << thumb->storedPath().toStdString();
      }
    EXPECT_EQ(shown > 0, withPhotos.contains(c.name)) << shown << " photos shown";
    delete page;
    DossierScreenFixture::settle();
  }

  // A core sample's form, over the HAP home: its "Avant" photo.
  const int before = image_limits::windowThreadDecodes();
  auto* hap = f.show(new HapDashboardScreen(f.scope, "m1"));
  settlePhotos();
  hap->openCarotte(0);
  settlePhotos();
  int shown = 0;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* thumb = qobject_cast<PhotoThumb*>(w); thumb && thumb->hasPhoto() && thumb->isVisible()) {
      ++shown;
      EXPECT_TRUE(thumb->isDecoded()) << thumb->storedPath().toStdString();
    }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(image_limits::windowThreadDecodes(), before) << "core sample";
  delete hap;
  DossierScreenFixture::settle();
  EXPECT_EQ(image_limits::windowThreadDecodes(), windowDecodes);
}

// What the user opens or does on a page: a sheet, a form over it, a map pressed.
struct Interaction {
  QString name;
  std::function<DossierPage*(ProviderScope&, const Rows&)> make;
  std::function<void(DossierPage*, const Rows&)> act;
  // Tables read by a form the page opens, which keeps its own copy while it is open.
  QStringList formReadsOnce = {};
};

// The sheets and forms each page opens, and the HAP map worked.
const QList<Interaction>& interactions() {
  static const QList<Interaction> list{
      {"HAP core sample", [](auto& s, auto&) { return new HapDashboardScreen(s, "m1"); },
       [](DossierPage* p, auto&) { static_cast<HapDashboardScreen*>(p)->openCarotte(0); }},
      {"HAP map worked", [](auto& s, auto&) { return new HapMapScreen(s, "m1"); },
       [](DossierPage* p, auto&) {
         auto* map = static_cast<HapMapScreen*>(p);
         map->toggleLayer();
         map->recadrer();
         map->toggleLayer();
         map->addCarotteAt({43.84, 4.36});
         DossierScreenFixture::settle();
         auto* dialog = p->findChild<QDialog*>("nouvelleCarotteDialog");
         ASSERT_NE(dialog, nullptr);
         dialog->accept();
         // The address is asked of a service that does not answer; the core is stored without
         // it, and its marker shown.
         const qsizetype markers = map->map()->markers().size();
         EXPECT_TRUE(QTest::qWaitFor([&] { return map->map()->markers().size() > markers; }, 20000));
       }},
      {"termite element chooser", [](auto& s, auto& r) { return new TermitesConstatsScreen(s, "m1", r.room, "batiment"); },
       [](DossierPage* p, auto&) { static_cast<TermitesConstatsScreen*>(p)->chooseElement(); }},
      {"lead room added", [](auto& s, auto&) { return new CrepDashboardScreen(s, "m1", "CREP"); },
       [](DossierPage* p, auto&) { static_cast<CrepDashboardScreen*>(p)->showAjouterPiece(); }},
      {"lead trash", [](auto& s, auto&) { return new CrepDashboardScreen(s, "m1", "CREP"); },
       [](DossierPage* p, auto&) { static_cast<CrepDashboardScreen*>(p)->showCorbeille(); }},
      {"lead component form", [](auto& s, auto&) { return new CrepPieceScreen(s, "m1", "CREP", "Séjour"); },
       [](DossierPage* p, auto&) { static_cast<CrepPieceScreen*>(p)->showComposantForm(); }},
      {"diagnostic added on the hub", [](auto& s, auto&) { return new MesurageDashboardScreen(s, "m1"); },
       [](DossierPage* p, auto&) { static_cast<MesurageDashboardScreen*>(p)->openAddDiagnosticSheet(); }},
      {"description element sheet", [](auto& s, auto&) { return new DescriptifBienScreen(s, "m1"); },
       [](DossierPage* p, auto& r) { static_cast<DescriptifBienScreen*>(p)->openSheet(r.room, std::nullopt); }},
      {"building wall form", [](auto& s, auto&) { return new DpeicInventaireScreen(s, "m1"); },
       [](DossierPage* p, auto& r) { static_cast<DpeicInventaireScreen*>(p)->editParoi(r.paroiType, "mur"); }},
      {"building window form", [](auto& s, auto&) { return new DpeicInventaireScreen(s, "m1"); },
       [](DossierPage* p, auto& r) { static_cast<DpeicInventaireScreen*>(p)->editMenuiserie(r.menuiserieType); }},
      {"building bridge kinds", [](auto& s, auto&) { return new DpeicInventaireScreen(s, "m1"); },
       [](DossierPage* p, auto&) { static_cast<DpeicInventaireScreen*>(p)->openPontKinds(); }},
      {"dwelling heating", [](auto& s, auto& r) { return new DpeicVisiteDetailScreen(s, "m1", r.visited); },
       [](DossierPage* p, auto&) { static_cast<DpeicVisiteDetailScreen*>(p)->openSysteme("chauffage"); }},
      {"room form over the hub", [](auto& s, auto&) { return new MesurageDashboardScreen(s, "m1"); },
       [](DossierPage* p, auto& r) { showPieceFormSheet(p, p->scope(), "m1", r.mesure); }},
      {"hub trash", [](auto& s, auto&) { return new MesurageDashboardScreen(s, "m1"); },
       [](DossierPage* p, auto&) { showPiecesCorbeilleSheet(p, p->scope(), "m1"); }},
      {"asbestos works table", [](auto& s, auto& r) { return new AmianteZpsoScreen(s, "m1", "DTA", r.zpso); },
       [](DossierPage* p, auto&) { p->findChild<QPushButton*>("normeButton")->click(); }},
      {"asbestos saved materials", [](auto& s, auto& r) { return new AmianteZpsoScreen(s, "m1", "DTA", r.zpso); },
       [](DossierPage* p, auto&) { p->findChild<QPushButton*>("presetsButton")->click(); }},
      {"control help", [](auto& s, auto&) { return new ElecSectionScreen(s, "m1", "B3"); },
       [](DossierPage* p, auto&) { p->findChild<QToolButton*>("helpButton")->click(); }},
  };
  // The trash each page with one offers.
  static const QList<Interaction> trashes{
      {"asbestos trash", [](auto& s, auto&) { return new AmianteDashboardScreen(s, "m1", "DAPP"); }},
      {"building inventory trash", [](auto& s, auto&) { return new DpeicInventaireScreen(s, "m1"); }},
      {"building creation trash", [](auto& s, auto&) { return new DpeicCreationScreen(s, "m1"); }},
      {"DPE walls trash", [](auto& s, auto&) { return new DpeSectionScreen(s, "m1", "murs"); }},
  };
  static const QList<Interaction> all = [] {
    QList<Interaction> out = list;
    for (Interaction trash : trashes) {
      trash.act = [](DossierPage* p, auto&) { EXPECT_NE(DossierScreenFixture::openTrash(p), nullptr); };
      out << trash;
    }
    return out;
  }();
  return all;
}

// A sheet or form a page opens, or the map worked, reads only tables the page follows:
// a write to them while it is open shows on the page.
TEST_F(DossierPagesFollowTest, WhatAPageOpensReadsOnlyWhatThePageFollows) {
  for (const Interaction& c : interactions()) {
    SCOPED_TRACE(c.name.toStdString());
    DossierPage* page = f.show(c.make(f.scope, rows));
    DossierScreenFixture::settle();
    QSet<QString> read, mainRead;
    {
      TablesRead watch(f.dossierDb());
      TablesRead mainWatch(f.mainDb());
      c.act(page, rows);
      DossierScreenFixture::settle();
      read = watch.tables();
      mainRead = mainWatch.tables();
    }
    for (const QString& table : read) {
      if (table.startsWith(QLatin1String("pragma_")) || c.formReadsOnce.contains(table)) continue;
      TableChanges changes;
      changes.tables.insert(table);
      EXPECT_TRUE(page->concerns(changes)) << table.toStdString();
    }
    for (const QString& table : mainRead) {
      TableChanges changes;
      changes.tables.insert(table);
      EXPECT_TRUE(page->concernsMain(changes)) << "main database: " << table.toStdString();
    }
    for (BottomSheet* sheet : f.window.findChildren<BottomSheet*>()) delete sheet;
    delete page;
    DossierScreenFixture::settle();
  }
}

// Looks come from the application's style sheet: no widget of these pages carries a style
// sheet of its own (each is parsed and matched again for its widget and all it holds).
TEST_F(DossierPagesFollowTest, NoWidgetOfTheSurveyPagesCarriesAStyleSheetOfItsOwn) {
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name.toStdString());
    DossierPage* page = f.show(c.make(f.scope, rows));
    DossierScreenFixture::settle();
    madeWhole(page);
    EXPECT_EQ(ownStyleSheets(page).join('\n').toStdString(), "");
    delete page;
    DossierScreenFixture::settle();
  }
}

// Nor do the sheets these pages open.
TEST_F(DossierPagesFollowTest, NoSheetAPageOpensCarriesAStyleSheetOfItsOwn) {
  const QSet<QString> cleared{"HAP core sample",         "diagnostic added on the hub", "description element sheet",
                              "asbestos works table",    "asbestos saved materials",    "hub trash"};
  for (const Interaction& c : interactions()) {
    if (!cleared.contains(c.name)) continue;
    SCOPED_TRACE(c.name.toStdString());
    DossierPage* page = f.show(c.make(f.scope, rows));
    DossierScreenFixture::settle();
    c.act(page, rows);
    DossierScreenFixture::settle();
    EXPECT_EQ(ownStyleSheets(&f.window).join('\n').toStdString(), "");
    for (BottomSheet* sheet : f.window.findChildren<BottomSheet*>()) delete sheet;
    delete page;
    DossierScreenFixture::settle();
  }
}

// In the narrowest window the program allows (360 px wide) and a phone-like one (420 px),
// with the program's look, no page of the filled dossier shows a widget cut at the right
// that no scroll bar reaches, nor scrolls sideways as a whole, nor a button whose text is
// cut inside it.
TEST_F(DossierPagesFollowTest, NoPageIsCutAtTheRightInANarrowWindow) {
  AppLookScope look;
  f.window.layout()->setContentsMargins(0, 0, 0, 0);
  for (const int width : {360, 420}) {
    f.window.resize(width, 640);
    for (const PageCase& c : pageCases()) {
      SCOPED_TRACE(c.name.toStdString() + " at " + std::to_string(width) + " px");
      DossierPage* page = f.show(c.make(f.scope, rows));
      DossierScreenFixture::settle();
      madeWhole(page);
      ASSERT_EQ(page->width(), width);
      EXPECT_EQ(widgetsCutAtTheRight(page).join('\n').toStdString(), "");
      EXPECT_EQ(buttonsWithTextCutInside(page).join('\n').toStdString(), "");
      EXPECT_EQ(areasScrollingSideways(page).join('\n').toStdString(), "");
      delete page;
      DossierScreenFixture::settle();
    }
  }
}

// The sheets, forms and dialogs the pages open, over a window of 360 px and one of 1000 px,
// with the program's look: none shows a widget cut at the right or a button whose text is
// cut inside it.
TEST_F(DossierPagesFollowTest, NoSheetOrDialogAPageOpensIsCut) {
  AppLookScope look;
  f.window.layout()->setContentsMargins(0, 0, 0, 0);
  for (const int width : {360, 1000}) {
    f.window.resize(width, 700);
    for (const Interaction& c : interactions()) {
      SCOPED_TRACE(c.name.toStdString() + " at " + std::to_string(width) + " px");
      DossierPage* page = f.show(c.make(f.scope, rows));
      DossierScreenFixture::settle();
      c.act(page, rows);
      DossierScreenFixture::settle();
      QList<QWidget*> opened;
      for (WindowOverlay* overlay : f.window.findChildren<WindowOverlay*>())
        if (overlay->isVisible()) opened << overlay;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(top) && top->isVisible()) opened << top;
      for (QWidget* shown : opened) {
        SCOPED_TRACE(shown->metaObject()->className());
        EXPECT_EQ(widgetsCutAtTheRight(shown).join('\n').toStdString(), "");
        EXPECT_EQ(buttonsWithTextCutInside(shown).join('\n').toStdString(), "");
        EXPECT_EQ(areasScrollingSideways(shown).join('\n').toStdString(), "");
      }
      if (c.name != "HAP map worked") EXPECT_FALSE(opened.isEmpty()) << "nothing opened";
      for (QWidget* shown : opened) delete shown;
      delete page;
      DossierScreenFixture::settle();
    }
  }
}

}  // namespace dossier_pages_follow
