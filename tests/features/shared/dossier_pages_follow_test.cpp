#include <QApplication>
#include <QSet>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <iostream>

#include "features/amiante/amiante_conclusion_screen.h"
#include "features/amiante/amiante_dashboard_screen.h"
#include "features/amiante/amiante_prelevement_screen.h"
#include "features/amiante/amiante_providers.h"
#include "features/amiante/amiante_repository.h"
#include "features/amiante/amiante_zpso_screen.h"
#include "features/dpe/audit/audit_screen.h"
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
#include "features/hap/hap_dashboard_screen.h"
#include "features/hap/hap_map_screen.h"
#include "features/mesurage/descriptif_bien_screen.h"
#include "features/mesurage/mesurage_dashboard_screen.h"
#include "features/mesurage/mesurage_piece_detail_screen.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/mesurage/piece_descriptif_screen.h"
#include "features/plomb/crep_dashboard_screen.h"
#include "features/plomb/crep_piece_screen.h"
#include "features/rapports/rapports_screen.h"
#include "features/termites/termites_constats_screen.h"
#include "features/termites/termites_home_screen.h"
#include "features/termites/termites_providers.h"
#include "features/termites/termites_repository.h"
#include "support/dossier_screen_fixture.h"

namespace dossier_pages_follow {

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
  QString logement;
};

// A write of one row: its table, and the row by id (all rows when empty).
struct RowWrite {
  QString table;
  QString id;
};

struct PageCase {
  const char* name;
  std::function<DossierPage*(DossierScreenFixture&, const Rows&)> make;
  // For a page of one row: a write of another row of its table.
  std::function<RowWrite(const Rows&)> otherRow = {};
};

const QList<PageCase>& pageCases() {
  static const QList<PageCase> cases{
      {"mesurage hub", [](auto& f, auto&) { return new MesurageDashboardScreen(f.scope, "m1"); }},
      {"mesurage room", [](auto& f, auto& r) { return new MesuragePieceDetailScreen(f.scope, "m1", r.mesure); },
       [](auto& r) { return RowWrite{"pieces_mesures", r.otherMesure}; }},
      {"room description", [](auto& f, auto& r) { return new PieceDescriptifScreen(f.scope, "m1", r.mesure); }},
      {"property description", [](auto& f, auto&) { return new DescriptifBienScreen(f.scope, "m1"); }},
      {"lead dashboard", [](auto& f, auto&) { return new CrepDashboardScreen(f.scope, "m1", "CREP"); }},
      {"lead room", [](auto& f, auto&) { return new CrepPieceScreen(f.scope, "m1", "CREP", "Salon"); }},
      {"asbestos home", [](auto& f, auto&) { return new AmianteDashboardScreen(f.scope, "m1", "DTA"); }},
      {"asbestos zone", [](auto& f, auto& r) { return new AmianteZpsoScreen(f.scope, "m1", "DTA", r.zpso); },
       [](auto& r) { return RowWrite{"zpso_amiante", r.otherZpso}; }},
      {"asbestos sample",
       [](auto& f, auto& r) { return new AmiantePrelevementScreen(f.scope, "m1", "DTA", r.prelevement); },
       [](auto& r) { return RowWrite{"prelevement_amiante", r.otherPrelevement}; }},
      {"asbestos conclusion", [](auto& f, auto&) { return new AmianteConclusionScreen(f.scope, "m1", "DTA"); }},
      {"electricity home", [](auto& f, auto&) { return new ElecDashboardScreen(f.scope, "m1"); }},
      {"electricity domain", [](auto& f, auto&) { return new ElecSectionScreen(f.scope, "m1", "B3"); }},
      {"gas home", [](auto& f, auto&) { return new GazDashboardScreen(f.scope, "m1"); }},
      {"gas section", [](auto& f, auto&) { return new GazSectionScreen(f.scope, "m1", "C"); }},
      {"gas appliance", [](auto& f, auto& r) { return new GazAppareilScreen(f.scope, "m1", r.appareil); },
       [](auto& r) { return RowWrite{"gaz_appareils", r.otherAppareil}; }},
      {"gas appliance check",
       [](auto& f, auto& r) { return new GazAppareilControleScreen(f.scope, "m1", r.appareil); },
       [](auto& r) { return RowWrite{"gaz_appareils", r.otherAppareil}; }},
      {"termite home", [](auto& f, auto&) { return new TermitesHomeScreen(f.scope, "m1"); }},
      {"termite findings",
       [](auto& f, auto& r) { return new TermitesConstatsScreen(f.scope, "m1", r.room, "batiment"); },
       [](auto& r) { return RowWrite{"termites_constats", r.otherConstat}; }},
      {"DPE dashboard", [](auto& f, auto&) { return new DpeDashboardScreen(f.scope, "m1"); }},
      {"DPE general", [](auto& f, auto&) { return new DpeGeneralitesScreen(f.scope, "m1"); }},
      {"DPE walls", [](auto& f, auto&) { return new DpeSectionScreen(f.scope, "m1", "murs"); }},
      {"DPE quick", [](auto& f, auto&) { return new DpeQuickScreen(f.scope, "m1"); }},
      {"DPE results", [](auto& f, auto&) { return new DpeResultatsScreen(f.scope, "m1"); }},
      {"audit", [](auto& f, auto&) { return new AuditScreen(f.scope, "m1"); }},
      {"HAP home", [](auto& f, auto&) { return new HapDashboardScreen(f.scope, "m1"); }},
      {"HAP map", [](auto& f, auto&) { return new HapMapScreen(f.scope, "m1"); }},
      {"building creation", [](auto& f, auto&) { return new DpeicCreationScreen(f.scope, "m1"); }},
      {"building inventory", [](auto& f, auto&) { return new DpeicInventaireScreen(f.scope, "m1"); }},
      {"building visits", [](auto& f, auto&) { return new DpeicVisitesScreen(f.scope, "m1"); }},
      {"building visit", [](auto& f, auto& r) { return new DpeicVisiteDetailScreen(f.scope, "m1", r.logement); }},
      {"building validation", [](auto& f, auto&) { return new DpeicValidationScreen(f.scope, "m1"); }},
      {"reports", [](auto& f, auto&) { return new RapportsScreen(f.scope, "m1"); }},
  };
  return cases;
}

struct DossierPagesFollowTest : ::testing::Test {
  DossierPagesFollowTest() {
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
    auto gaz = f.scope.read(gazRepoProvider, QString("m1"));
    rows.appareil = gaz->addAppareil("Chaudière");
    rows.otherAppareil = gaz->addAppareil("Cuisinière");
    rows.logement = f.scope.read(dpeicRepoProvider, QString("m1"))
                        ->insert(DpeicRepository::kLogements, {{"numero_lot", "12"}, {"etage", "2"}});
    auto termites = f.scope.read(termitesRepoProvider, QString("m1"));
    rows.constat = termites->addConstat("Plinthes", rows.room, "batiment");
    rows.otherConstat = termites->addConstat("Parquet", rows.otherRoom, "batiment");
    termites->addNonVisitee("Combles", "Trappe condamnée");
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

  // The page built and shown, and the tables of the dossier its build reads.
  std::pair<DossierPage*, QSet<QString>> open(const PageCase& c) {
    DossierPage* page = f.show(c.make(f, rows));
    DossierScreenFixture::settle();
    TablesRead watch(f.dossierDb());
    page->rebuild();
    DossierScreenFixture::settle();
    return {page, watch.tables()};
  }

  // A write to a table the page does not read.
  RowWrite unrelatedTo(const QSet<QString>& read) const {
    for (const RowWrite& w : {RowWrite{"termites_parties_non_visitees", {}}, RowWrite{"gaz_appareils", rows.otherAppareil},
                              RowWrite{"niveaux", {}}})
      if (!read.contains(w.table)) return w;
    return {};
  }

  // A write to a row the page shows: its own row, else every row of a table it reads.
  std::optional<RowWrite> ownOf(const PageCase& c, const QSet<QString>& read) {
    if (c.otherRow) {
      const RowWrite other = c.otherRow(rows);
      for (const auto& [table, id] : {std::pair{"pieces_mesures", rows.mesure}, std::pair{"zpso_amiante", rows.zpso},
                                      std::pair{"prelevement_amiante", rows.prelevement},
                                      std::pair{"gaz_appareils", rows.appareil},
                                      std::pair{"termites_constats", rows.constat}})
        if (other.table == QLatin1String(table)) return RowWrite{other.table, id};
    }
    QStringList tables(read.begin(), read.end());
    tables.sort();
    for (const QString& table : tables)
      if (f.dossierDb().scalar("SELECT count(*) FROM " + SqliteDb::quoteIdentifier(table)).toInt() > 0)
        return RowWrite{table, {}};
    return std::nullopt;
  }

  DossierScreenFixture f;
  Rows rows;
};

// Every survey page names the tables its build reads: a write to any of them updates it.
TEST_F(DossierPagesFollowTest, EveryPageFollowsEachTableItReads) {
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name);
    auto [page, read] = open(c);
    for (const QString& table : read) {
      if (table.startsWith(QLatin1String("pragma_"))) continue;
      TableChanges changes;
      changes.tables.insert(table);
      EXPECT_TRUE(page->concerns(changes)) << table.toStdString();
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
    SCOPED_TRACE(c.name);
    auto [page, read] = open(c);
    const RowWrite unrelated = unrelatedTo(read);
    ASSERT_FALSE(unrelated.table.isEmpty());
    const std::optional<RowWrite> own = ownOf(c, read);
    int built = page->buildCount();

    write(unrelated);
    DossierScreenFixture::settle();
    EXPECT_EQ(page->buildCount(), built) << "another table: " << unrelated.table.toStdString();
    if (c.otherRow) {
      write(c.otherRow(rows));
      DossierScreenFixture::settle();
      EXPECT_EQ(page->buildCount(), built) << "another row";
    }
    if (own) {
      write(*own);
      DossierScreenFixture::settle();
      EXPECT_EQ(page->buildCount(), built + 1) << "its own rows: " << own->table.toStdString();
      built = page->buildCount();
    }

    page->hide();
    write(unrelated);
    if (c.otherRow) write(c.otherRow(rows));
    DossierScreenFixture::settle();
    page->show();
    DossierScreenFixture::settle();
    EXPECT_EQ(page->buildCount(), built) << "shown again after writes of nothing it shows";
    if (own) {
      page->hide();
      write(*own);
      DossierScreenFixture::settle();
      write(*own);
      DossierScreenFixture::settle();
      EXPECT_EQ(page->buildCount(), built) << "hidden";
      page->show();
      DossierScreenFixture::settle();
      EXPECT_EQ(page->buildCount(), built + 1) << "shown again after writes of its rows";
    }
    delete page;
    DossierScreenFixture::settle();
  }
}

}  // namespace dossier_pages_follow
