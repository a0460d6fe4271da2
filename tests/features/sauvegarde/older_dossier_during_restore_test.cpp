/*
 * Pushes the mission's routes one after another while DataHold is held, then checks that the
 * pages, exports and report generation answer with DataHold::refusedText(). SetUp prepares a
 * mission row, a dossier.db left three schema versions behind and a first listing of its folder.
 * The test takes that listing again at the end, so a migration, an added file or a changed byte
 * shows up as a difference.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "data/dossier/dossier_migrations.h"
#include "features/missions/mission_detail_screen.h"
#include "features/rapports/report_generation.h"
#include "features/shared/dossier_page.h"
#include "shared/data_hold.h"
#include "shared/documents_paths.h"
#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "shared/snack_bar.h"
#include "support/dossier_screen_fixture.h"
#include "support/widget_text.h"

namespace {

// A mission whose dossier was written by an older version and never opened since: while a
// restore holds the data it cannot be brought to this version's schema.
class OlderDossierDuringRestoreTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  void SetUp() override {
    mainDb().execute("INSERT INTO missions (id, client_id, reference, date_rdv, dossier_path) "
                     "VALUES ('m2', '', 'REF-m2', '2026-03-05', 'dossiers/2026/REF-m2')");
    folder = DocumentsPaths::root() + "/dossiers/2026/REF-m2";
    ASSERT_TRUE(QDir().mkpath(folder));
    {
      // Scoped so the connection is gone before the listing: side files SQLite may keep beside an
      // open database would otherwise enter the baseline.
      SqliteDb older(folder + "/dossier.db");
      // Relative to kVersion, so the file stays outdated as migrations are added: at version 20 it
      // would stop at 17.
      DossierMigrations::migrate(older, DossierMigrations::kVersion - 3);
    }
    before = listing();
  }
  // The hold is set through static calls and outlasts the fixture; releasing it here also covers a
  // test that an ASSERT ended early.
  void TearDown() override { DataHold::release(); }

  // Every file of the folder with a hash of its bytes.
  QStringList listing() const {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile f(path);
      QByteArray hash;
      // A folder cannot be opened for reading, so it is listed with an empty hash; its appearance
      // or removal still counts.
      if (f.open(QIODevice::ReadOnly)) hash = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
      out << QDir(folder).relativeFilePath(path) + " " + hash;
    }
    // QDirIterator guarantees no order, and the two listings are compared element by element.
    out.sort();
    return out;
  }

  QString folder;
  QStringList before;
};

// Every page of the mission says why it cannot show the dossier; its exports and reports
// say it too; the dossier's files stay as they were.
TEST_F(OlderDossierDuringRestoreTest, EveryCallerOpeningItMeanwhileSaysWhyAndNothingIsWritten) {
  // Must come before the hold, which refuses writes to the main database.
  mainDb().execute("INSERT INTO diagnostiqueur (id, updated_at, nom, prenom) VALUES ('d1', '2026-03-01T08:00:00.000000Z', 'Durand', 'Luc')");
  DataHold::hold();
  const QString held = DataHold::refusedText();
  const QHash<QString, QString> params{
      {"id", "m2"},           {"section", "murs"},        {"typeMission", "CREP"}, {"pieceNom", "Séjour"},
      {"scope", "alimentation"}, {"domaineId", "B3"},     {"zone", "abords"}};
  QStringList surveys;
  for (const RouteDef& route : RouteTable::app().routes()) {
    if (!route.pattern.startsWith("/missions/:id")) continue;
    QStringList segments;
    // mid(1) drops the leading slash, which would give an empty first segment. ":id" becomes "m2";
    // a parameter missing from params becomes "x".
    for (const QString& s : route.pattern.mid(1).split('/'))
      segments << (s.startsWith(':') ? params.value(s.mid(1), "x") : s);
    const QString location = RouteTable::location(segments);
    auto router = routedTo({});
    router->push(location);
    settle();
    QWidget* page = router->currentPage();
    ASSERT_NE(page, nullptr) << location.toStdString();
    // A survey page holds the dossier: it shows why it has none.
    if (qobject_cast<DossierPage*>(page)) {
      surveys << location;
      EXPECT_TRUE(shownTexts(page).contains("Erreur : " + held)) << location.toStdString();
    }
    if (auto* detail = qobject_cast<MissionDetailScreen*>(page)) {
      detail->exportBundle();
      ASSERT_NE(SnackBar::current(detail), nullptr);
      EXPECT_EQ(SnackBar::current(detail)->message(), "Export impossible : " + held);
      detail->exportLiciel();
      EXPECT_EQ(SnackBar::current(detail)->message(), "Export Liciel impossible : " + held);
    }
    router.reset();
    settle();
  }
  // Without this, the loop would pass even if no route led to a DossierPage.
  EXPECT_TRUE(surveys.contains("/missions/m2/electricite")) << surveys.join(", ").toStdString();

  for (const char* key : {"gaz", "electricite", "amiante"}) {
    std::optional<GenerationOutcome> outcome;
    ReportGenerator(scope, "m2").generate(key, {}, [&](const GenerationOutcome& o) { outcome = o; });
    // No event loop runs in between, so the callback must have been called before generate()
    // returned.
    ASSERT_TRUE(outcome.has_value()) << key;
    EXPECT_EQ(outcome->message, "Génération impossible : " + held) << key;
    EXPECT_FALSE(outcome->file.has_value());
  }
  EXPECT_EQ(listing(), before);
}

}  // namespace
