/*
 * Checks the data changes that hooks make while a database moves from one schema version to the
 * next. The cases that start from OldMainDb open a file one version below the hook, write rows in
 * the old shape, let runAppMigrations climb to the wanted version and read the rows back as text.
 * Rows that must stay as they are sit beside those that must change, so a hook that reaches too
 * far fails too. Clock and Random are replaced by fixed values, which makes dates and generated
 * ids comparable as exact strings.
 */
#include <gtest/gtest.h>

#include "data/db/migration_hooks.h"
#include "data/db/migration_runner.h"
#include "data/db/sqlite_db.h"
#include "shared/clock.h"
#include "shared/random.h"
#include "support/main_db_fixture.h"

namespace {

using migration_hooks::relativePhotoPath;

// A file just below a hook's version; run() applies the hook's step.
class HookTest : public ::testing::Test {
 protected:
  // Hooks that edit a row stamp updated_at from Clock; pinning it to 2025-01-02 03:04:05 UTC lets
  // the tests compare the stamp exactly.
  void SetUp() override { Clock::setFixed(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC)); }
  // The overrides are global to the process: left in place, the fixed time or the fixed generator
  // would reach the tests that run afterwards.
  void TearDown() override {
    Clock::setNow({});
    Random::setGenerator({});
  }
  // The instant set in SetUp as it is stored: UTC, six fractional digits and a final Z. Change
  // both together.
  static constexpr const char* kNow = "2025-01-02T03:04:05.000000Z";

  // Reads one value as a string. A NULL comes back as an empty string, so a check that must tell
  // NULL from '' calls scalar() and isNull() instead.
  QString text(SqliteDb& db, const QString& sql, const QVariantList& params = {}) {
    return db.scalar(sql, params).toString();
  }
};

// Points whose code belongs to the old numbering (B.4.3.a, B.11.3) are replaced by an empty list
// and the diagnosis is reopened; rows with other codes keep both their points and their finished
// flag.
TEST_F(HookTest, V30EmptiesOnlyPointsOfTheOldNumbering) {
  OldMainDb old(29);
  SqliteDb& db = old.db();
  SqliteStatement ins(db,
                      "INSERT INTO diag_electricite (id, created_at, updated_at, mission_id, bien_id, "
                      "points_controle, is_finished) VALUES (?, 't', 't', 'm', 'b', ?, 1)");
  // XB.4.3 contains B.4.3, but not right after the opening quote: a plain substring search would
  // empty that row by mistake.
  const std::pair<const char*, const char*> rows[] = {
      {"old", R"([{"code":"B.4.3.a","statut":"O"}])"},
      {"old11", R"([{"code":"B.11.3"}])"},
      {"unquoted", R"([{"code":"XB.4.3"}])"},
      {"new", R"([{"code":"B.3.2"}])"},
  };
  for (const auto& [id, points] : rows) {
    // SQLite refuses to bind values to a statement that has been stepped and not reset, so the
    // reset has to come before the bind on each pass.
    ins.reset();
    ins.bind(1, id).bind(2, points);
    ins.run();
  }
  runAppMigrations(db, 30);
  // Joins both columns so that one comparison covers them: each row starts finished (1), and an
  // emptied one must read "[]|0".
  auto points = [&](const char* id) {
    return text(db, "SELECT points_controle || '|' || is_finished FROM diag_electricite WHERE id = ?", {id});
  };
  EXPECT_EQ(points("old"), "[]|0");
  EXPECT_EQ(points("old11"), "[]|0");
  EXPECT_EQ(points("unquoted"), R"([{"code":"XB.4.3"}]|1)");
  EXPECT_EQ(points("new"), R"([{"code":"B.3.2"}]|1)");
}

// The single file name mask of a client is copied under each diagnosis type in a JSON object; an
// empty mask gives an empty object rather than a list of empty masks.
TEST_F(HookTest, V41GivesOneMaskPerDiagnosisType) {
  OldMainDb old(40);
  SqliteDb& db = old.db();
  db.exec("INSERT INTO clients (id, updated_at, nommage_rapport) VALUES ('a', 't', '{ref}_{type}'), ('b', 't', '')");
  runAppMigrations(db, 41);
  // The whole text is compared, so the order of the keys and the accents written unescaped are
  // part of what is checked.
  EXPECT_EQ(text(db, "SELECT nommage_rapports FROM clients WHERE id = 'a'"),
            "{\"DPE\":\"{ref}_{type}\",\"Amiante\":\"{ref}_{type}\",\"Plomb (CREP)\":\"{ref}_{type}\","
            "\"Plomb Avant Travaux\":\"{ref}_{type}\",\"Électricité\":\"{ref}_{type}\",\"Gaz\":\"{ref}_{type}\","
            "\"Termites\":\"{ref}_{type}\",\"ERP\":\"{ref}_{type}\",\"Assainissement\":\"{ref}_{type}\","
            "\"Surface Carrez\":\"{ref}_{type}\",\"Surface Loi Boutin\":\"{ref}_{type}\","
            "\"Audit énergétique\":\"{ref}_{type}\",\"Mesurage\":\"{ref}_{type}\",\"Autre\":\"{ref}_{type}\"}");
  EXPECT_EQ(text(db, "SELECT nommage_rapports FROM clients WHERE id = 'b'"), "{}");
  // The old column keeps its value: the hook copies the mask, it does not move it.
  EXPECT_EQ(text(db, "SELECT nommage_rapport FROM clients WHERE id = 'a'"), "{ref}_{type}");
}

TEST_F(HookTest, V51MakesReferenceDocumentPathsRelative) {
  OldMainDb old(50);
  SqliteDb& db = old.db();
  db.exec("INSERT INTO memo_normes (id, created_at, updated_at, categorie, titre, uri) VALUES "
          "('a', 't', 't', 'c', 't', 'file:///Users/x/Documents/memo_normes/a.pdf'),"
          "('b', 't', 't', 'c', 't', '/tmp/a.pdf'),"
          "('c', 't', 't', 'c', 't', '/Users/x/Documents/memo_normes/sous/b.pdf'),"
          "('d', 't', 't', 'c', 't', 'memo_normes/d.pdf')");
  runAppMigrations(db, 51);
  auto uri = [&](const char* id) { return text(db, "SELECT uri FROM memo_normes WHERE id = ?", {id}); };
  EXPECT_EQ(uri("a"), "memo_normes/a.pdf");
  EXPECT_EQ(uri("b"), "/tmp/a.pdf");
  EXPECT_EQ(uri("c"), "memo_normes/sous/b.pdf");
  EXPECT_EQ(uri("d"), "memo_normes/d.pdf");
}

TEST(RelativePhotoPath, KeepsWhatFollowsTheLastDocumentsFolder) {
  const std::pair<QString, QString> cases[] = {
      {"/Users/x/Documents/old/Documents/photos/p.jpg", "photos/p.jpg"},
      {"/Users/x/Documents/dossiers/2024/R1/photos/a.jpg", "dossiers/2024/R1/photos/a.jpg"},
      {"photos/p.jpg", "photos/p.jpg"},
      {"https://example.org/Documents/p.jpg", "https://example.org/Documents/p.jpg"},
      {"data:image/png;base64,/Documents/", "data:image/png;base64,/Documents/"},
      {"/tmp/p.jpg", "/tmp/p.jpg"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(relativePhotoPath(in), out) << in.toStdString();
  // Qt treats a null QString and an empty one as equal, so the loop's comparison could not show
  // that null stays null; this needs its own check.
  EXPECT_TRUE(relativePhotoPath(QString()).isNull());
}

// Covers plain columns, a path inside an array of JSON objects and arrays of bare paths. Each
// group also holds a value that must come through untouched: a NULL, a path already relative or
// text that is not JSON.
TEST_F(HookTest, V59RewritesEveryPhotoPathOnlyWhereItChanges) {
  OldMainDb old(58);
  SqliteDb& db = old.db();
  const QString abs = "/Users/x/Documents/";
  db.execute("INSERT INTO diagnostiqueur (id, updated_at, logo_uri, signature_uri) VALUES ('d', 'keep', ?, NULL)",
             {abs + "logo.png"});
  // The array mixes what a rewrite could damage: a number written 120.0, a null photo and a bare
  // string among the objects. The result must differ from this text in the first path alone.
  db.execute("INSERT INTO missions (id, updated_at, client_id, biens) VALUES ('m1', 'keep', 'c', ?)",
             {R"([{"bien_id":"b1","photo_principale":"/Users/x/Documents/photos/a.jpg","prix_ht":120.0},)"
              R"({"bien_id":"b2","photo_principale":null},"texte"])"});
  // Text that cannot be parsed as JSON has to be left as it is, without stopping the rows around
  // it from being handled.
  db.execute("INSERT INTO missions (id, updated_at, client_id, biens) VALUES ('m2', 'keep', 'c', 'pas du json')");
  db.execute("INSERT INTO missions (id, updated_at, client_id, biens) VALUES ('m3', 'keep', 'c', ?)",
             {R"([{"photo_principale":"photos/ok.jpg"}])"});
  db.execute("INSERT INTO piece_photos (id, created_at, updated_at, piece_id, mission_id, bien_id, uri) "
             "VALUES ('p', 't', 'keep', 'x', 'm', 'b', ?)",
             {abs + "photos/piece.jpg"});
  for (const char* table : {"diag_gaz", "diag_electricite"})
    db.execute(QStringLiteral("INSERT INTO %1 (id, created_at, updated_at, mission_id, bien_id, photo_compteur, "
                              "photo_compteur_pres) VALUES ('g', 't', 'keep', 'm', 'b', ?, 'photos/pres.jpg')")
                   .arg(table),
               {abs + "photos/compteur.jpg"});
  db.execute("INSERT INTO croquis (id, mission_id, bien_id, titre, image_fond_uri, created_at, updated_at) "
             "VALUES ('c', 'm', 'b', 't', ?, 't', 'keep')",
             {abs + "plans/fond.png"});
  for (const char* table : {"zpso_amiante", "prelevement_amiante"}) {
    // Both tables have a photos column but the rest of their columns differ, so the names and the
    // matching values are spliced into one shared statement.
    const QString extra = QString(table) == "zpso_amiante" ? "nom" : "piece_id, numero_echantillon";
    const QString extraValues = QString(table) == "zpso_amiante" ? "'z'" : "'p', '1'";
    db.execute(QStringLiteral("INSERT INTO %1 (id, created_at, updated_at, diag_id, %2, photos) "
                              "VALUES ('a', 't', 'keep', 'd', %3, ?)")
                   .arg(table, extra, extraValues),
               {R"(["/Users/x/Documents/photos/z1.jpg","photos/z2.jpg"])"});
    db.execute(QStringLiteral("INSERT INTO %1 (id, created_at, updated_at, diag_id, %2, photos) "
                              "VALUES ('b', 't', 'keep', 'd', %3, '{bad')")
                   .arg(table, extra, extraValues));
  }
  runAppMigrations(db, 59);

  EXPECT_EQ(text(db, "SELECT logo_uri FROM diagnostiqueur"), "logo.png");
  // Goes through isNull() because text() would show a NULL turned into '' as the same thing.
  EXPECT_TRUE(db.scalar("SELECT signature_uri FROM diagnostiqueur").isNull());
  EXPECT_EQ(text(db, "SELECT biens FROM missions WHERE id = 'm1'"),
            R"([{"bien_id":"b1","photo_principale":"photos/a.jpg","prix_ht":120.0},)"
            R"({"bien_id":"b2","photo_principale":null},"texte"])");
  EXPECT_EQ(text(db, "SELECT biens FROM missions WHERE id = 'm2'"), "pas du json");
  EXPECT_EQ(text(db, "SELECT biens FROM missions WHERE id = 'm3'"), R"([{"photo_principale":"photos/ok.jpg"}])");
  EXPECT_EQ(text(db, "SELECT uri FROM piece_photos"), "photos/piece.jpg");
  for (const char* table : {"diag_gaz", "diag_electricite"}) {
    EXPECT_EQ(text(db, QStringLiteral("SELECT photo_compteur FROM %1").arg(table)), "photos/compteur.jpg");
    EXPECT_EQ(text(db, QStringLiteral("SELECT photo_compteur_pres FROM %1").arg(table)), "photos/pres.jpg");
  }
  EXPECT_EQ(text(db, "SELECT image_fond_uri FROM croquis"), "plans/fond.png");
  for (const char* table : {"zpso_amiante", "prelevement_amiante"}) {
    EXPECT_EQ(text(db, QStringLiteral("SELECT photos FROM %1 WHERE id = 'a'").arg(table)),
              R"(["photos/z1.jpg","photos/z2.jpg"])");
    EXPECT_EQ(text(db, QStringLiteral("SELECT photos FROM %1 WHERE id = 'b'").arg(table)), "{bad");
  }
  // The hook moves paths; it does not mark rows as edited.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM missions WHERE updated_at != 'keep'").toInt(), 0);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM zpso_amiante WHERE updated_at != 'keep'").toInt(), 0);
}

// Covers two changes made by one step: the old standard's name is replaced, and a core without
// layers receives one built from its own fields. A row is stamped with the current time when
// either change touches it, and keeps its date otherwise.
TEST_F(HookTest, V60RenamesTheStandardAndGivesEachCoreOneLayer) {
  OldMainDb old(59);
  SqliteDb& db = old.db();
  // Without a fixed generator the layer id made for a core that has no id would differ on each
  // run.
  Random::setGenerator([](int max) { return max - 1; });  // 0xFFFFFFFF, "1z141z3" in base 36
  // The four elements take different paths: an empty layer list is filled, a core without id or
  // layers gets a generated layer id, a core that has a layer is kept, and the bare 7 is passed
  // over.
  db.execute("INSERT INTO diag_hap (id, updated_at, created_at, mission_id, bien_id, norme_reference, carottes_json) "
             "VALUES ('h1', 'old', 't', 'm', 'b', 'NFX 43-050', ?)",
             {R"([{"id":"C1","revetement":"béton","epaisseur_totale":35,"conclusion_hap":">1000","couches":[]},)"
              R"({"numero":2,"epaisseur_totale":"8"},)"
              R"({"id":"C3","couches":[{"id":"x"}]},7])"});
  // h2 already has the new standard's name, so it changes through its core alone; h3 cannot be
  // parsed and h4 already has a layer, so neither may be written.
  db.execute("INSERT INTO diag_hap (id, updated_at, created_at, mission_id, bien_id, norme_reference, carottes_json) "
             "VALUES ('h2', 'old', 't', 'm', 'b', 'NF X 46-102', ?), "
             "('h3', 'old', 't', 'm', 'b', 'NF X 46-102', '{bad'), "
             "('h4', 'old', 't', 'm', 'b', 'NF X 46-102', '[{\"id\":\"D\",\"couches\":[{\"id\":\"y\"}]}]')",
             {R"([{"id":"E1","conclusion_amiante":null}])"});
  runAppMigrations(db, 60);

  EXPECT_EQ(text(db, "SELECT norme_reference || '|' || updated_at FROM diag_hap WHERE id = 'h1'"),
            QString("NF X 46-102|") + kNow);
  // C1 hands its coating, its thickness of 35 and its HAP result to the layer. The second core has
  // no coating and its thickness is the string "8", not a number, so the layer takes the defaults
  // "enrobé" and 10. The generated id goes into the layer's id; the core itself still has none.
  EXPECT_EQ(
      text(db, "SELECT carottes_json FROM diag_hap WHERE id = 'h1'"),
      R"([{"id":"C1","revetement":"béton","epaisseur_totale":35,"conclusion_hap":">1000","couches":[)"
      R"({"id":"couche_C1_1","numero":1,"revetement":"béton","epaisseur_mm":35,"analyse_amiante":"Oui",)"
      R"("conclusion_amiante":"","analyse_hap":"Oui","conclusion_hap":">1000",)"
      R"("analyse_hct":"","conclusion_hct":"","pv_analyse":"","commentaire":""}]},)"
      R"({"numero":2,"epaisseur_totale":"8","couches":[)"
      R"({"id":"couche_1z141z3_1","numero":1,"revetement":"enrobé","epaisseur_mm":10,"analyse_amiante":"Oui",)"
      R"("conclusion_amiante":"","analyse_hap":"Oui","conclusion_hap":"",)"
      R"("analyse_hct":"","conclusion_hct":"","pv_analyse":"","commentaire":""}]},)"
      R"({"id":"C3","couches":[{"id":"x"}]},7])");
  EXPECT_EQ(text(db, "SELECT updated_at FROM diag_hap WHERE id = 'h2'"), kNow);
  // The core's null result becomes an empty string in the new layer.
  EXPECT_TRUE(text(db, "SELECT carottes_json FROM diag_hap WHERE id = 'h2'").contains(R"("conclusion_amiante":"")"));
  EXPECT_EQ(text(db, "SELECT carottes_json || '|' || updated_at FROM diag_hap WHERE id = 'h3'"), "{bad|old");
  EXPECT_EQ(text(db, "SELECT updated_at FROM diag_hap WHERE id = 'h4'"), "old");
}

// An old core gains no laboratory result: what the operator recorded is kept as typed, a
// result never given stays empty, whatever the core's state.
TEST_F(HookTest, V60GivesAnOldCoreOnlyTheResultsItHad) {
  // One core as a JSON object, with the two results expected in the first layer made from it.
  struct Case {
    const char* core;
    const char* amiante;
    const char* hap;
  };
  // A result that is absent or null must read as empty, even for a core marked done (D). E holds
  // the number 120 instead of a string, and its value has to survive as well.
  const Case cases[] = {
      {R"({"id":"A","done":true,"conclusion_amiante":"Amiante non détecté","conclusion_hap":"<50"})",
       "Amiante non détecté", "<50"},
      {R"({"id":"B","done":true,"conclusion_amiante":"Amiante détecté","conclusion_hap":"500-1000"})",
       "Amiante détecté", "500-1000"},
      {R"({"id":"C","done":false})", "", ""},
      {R"({"id":"D","done":true,"analyse_amiante":"En attente","conclusion_hap":null})", "", ""},
      {R"({"id":"E","conclusion_amiante":"","conclusion_hap":120})", "", "120"},
  };
  OldMainDb old(59);
  SqliteDb& db = old.db();
  int n = 0;
  for (const Case& c : cases)
    db.execute("INSERT INTO diag_hap (id, updated_at, created_at, mission_id, bien_id, carottes_json) "
               "VALUES (?, 'old', 't', 'm', 'b', ?)",
               {QString("h%1").arg(n++), QString("[") + c.core + "]"});
  runAppMigrations(db);  // every later step too: none may fill them either
  // Starts again at 0 so that each case finds the row inserted for it, h0 to h4.
  n = 0;
  for (const Case& c : cases) {
    const QString id = QString("h%1").arg(n++);
    // Adds the core's JSON to any failure below, which would otherwise not tell which case it came
    // from.
    SCOPED_TRACE(c.core);
    EXPECT_EQ(text(db, "SELECT json_extract(carottes_json, '$[0].couches[0].conclusion_amiante') FROM diag_hap "
                       "WHERE id = ?", {id}),
              c.amiante);
    EXPECT_EQ(text(db, "SELECT json_extract(carottes_json, '$[0].couches[0].conclusion_hap') FROM diag_hap "
                       "WHERE id = ?", {id}),
              c.hap);
  }
}

// Both letters must be swapped in a single pass: turning each O into N and then each N into O
// would leave B.1 and B.2 both at O. Other answers (NC, SO) and elements that are not objects are
// kept.
TEST_F(HookTest, V62SwapsYesAndNoOfElectricalPoints) {
  OldMainDb old(61);
  SqliteDb& db = old.db();
  db.execute("INSERT INTO diag_electricite (id, created_at, updated_at, mission_id, bien_id, points_controle) "
             "VALUES ('e1', 't', 'old', 'm', 'b', ?), ('e2', 't', 'old', 'm', 'b', ?), "
             "('e3', 't', 'old', 'm', 'b', 'cassé')",
             {R"([{"id":"B.1","statut":"O"},{"id":"B.2","statut":"N"},{"id":"B.3","statut":"NC"},"x"])",
              R"([{"id":"B.9","statut":"SO"}])"});
  runAppMigrations(db, 62);
  EXPECT_EQ(text(db, "SELECT points_controle || '|' || updated_at FROM diag_electricite WHERE id = 'e1'"),
            QString(R"([{"id":"B.1","statut":"N"},{"id":"B.2","statut":"O"},{"id":"B.3","statut":"NC"},"x"]|)") +
                kNow);
  // SO is neither yes nor no, so nothing changes in e2 and its date stays.
  EXPECT_EQ(text(db, "SELECT updated_at FROM diag_electricite WHERE id = 'e2'"), "old");
  EXPECT_EQ(text(db, "SELECT points_controle FROM diag_electricite WHERE id = 'e3'"), "cassé");
}

// Calls the hooks directly on a database without tables, where their queries cannot succeed. The
// error has to stay inside the hook, unlike that of a version without a hook, which does reach the
// caller.
TEST_F(HookTest, HooksSwallowTheirErrors) {
  // Declared before db, so the connection is closed before the folder is deleted.
  QTemporaryDir dir;
  auto db = MainDbFixture::openScratch(dir.path() + "/empty.db");
  for (int version : {30, 41, 51, 59, 60, 62}) EXPECT_NO_THROW(runMigrationHook(*db, version)) << version;
}

}  // namespace
