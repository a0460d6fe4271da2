/*
 * Exercises the SQLite file behind a dossier on real files in a temporary documents folder: schema
 * creation, upgrades, constraints, path checks, write-ahead logging, and the closing and reopening
 * around a restore. Schema checks compare the live tables line by line with a stored fixture, so a
 * migration that adds, moves or retypes a column needs that fixture changed with it. Upgrade tests
 * write a file at an older version, let that connection go, then have DossierDb::open bring the
 * file up and read the rows back. The restore tests hold an AllClosed guard, which closes open
 * dossiers when built and reopens them at the end of its scope; two of them use threads whose
 * order is fixed by semaphores or promises.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QtEndian>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "data/dossier/dossier_db.h"
#include "data/dossier/dossier_migrations.h"
#include "shared/clock.h"
#include "support/open_files.h"
#include "support/temp_documents.h"

namespace {

// "table|cid|name|type|notnull|dflt_value|pk" for every table, by table name then column.
QStringList tableInfo(SqliteDb& db) {
  QStringList lines;
  // Sorting by name makes the result independent of creation order, so a new file and an upgraded
  // one can be held to the same fixture. Indexes and triggers are not of type 'table' and stay out
  // of the comparison; uniqueness does not show here either, and OneVisitRecordPerDwelling checks
  // one such rule by inserting.
  for (const SqlRow& t : db.select("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    const QString table = t.value("name").toString();
    for (const SqlRow& c : db.select("SELECT * FROM pragma_table_info(?)", {table})) {
      // SQLite gives the default as SQL text: DEFAULT '' arrives as two quote characters, and
      // stays distinct from a column without a default, which is null and written NULL. A column
      // declared DEFAULT NULL gives that same word, so the two compare equal.
      const QVariant dflt = c.value("dflt_value");
      lines << QStringList{table,
                           c.value("cid").toString(),
                           c.value("name").toString(),
                           c.value("type").toString(),
                           c.value("notnull").toString(),
                           dflt.isNull() ? QString("NULL") : dflt.toString(),
                           c.value("pk").toString()}
                   .join('|');
    }
  }
  return lines;
}

QStringList golden() {
  QFile f(QStringLiteral(TEST_FIXTURES_DIR) + "/dossier/table_info.txt");
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. If the file does not open, the list comes back empty and the size
  // check in expectGolden stops there.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void expectGolden(SqliteDb& db) {
  const QStringList actual = tableInfo(db);
  const QStringList expected = golden();
  // Guards against an emptied or cut fixture, which could otherwise agree with an equally short
  // schema. The number is one line per column over the whole schema, so it changes with a column
  // added or dropped. A failed ASSERT leaves this function alone; the calling test goes on.
  ASSERT_EQ(expected.size(), 608);
  for (int i = 0; i < std::max(actual.size(), expected.size()); ++i)
    ASSERT_EQ(actual.value(i), expected.value(i)) << "line " << i;
}

// A dossier file left at an older schema version, as an earlier release wrote it.
QString makeOldDossier(const TempDocuments& docs, const QString& relative, int version,
                       const std::function<void(SqliteDb&)>& fill = {}) {
  // The folder has to resolve under the root the test later gives to DossierDb::open; otherwise
  // open would create a new file elsewhere and the upgrade would go untested.
  const QString dir = DocumentsPaths::ensureDir(relative);
  SqliteDb db(dir + "/dossier.db");
  DossierMigrations::migrate(db, version);
  EXPECT_EQ(db.userVersion(), version);
  // Runs after the migration, so the callback sees the tables as they stood at that version and
  // may name no later column. The test for emptiness is needed because calling an empty
  // std::function throws. The connection ends with this function, before the test opens the file
  // again.
  if (fill) fill(db);
  return dir;
}

TEST(DossierDbTest, NewFileHasEveryTableAsDeclared) {
  TempDocuments docs;
  auto dossier = DossierDb::open(docs.root(), "dossiers/2024/MIS-1");
  EXPECT_EQ(dossier->dir(), docs.root() + "/dossiers/2024/MIS-1");
  // Nothing in the test creates these nested folders, so their presence shows that open made them
  // along with the file.
  EXPECT_TRUE(QFileInfo::exists(docs.path("dossiers/2024/MIS-1/dossier.db")));
  EXPECT_EQ(dossier->db().userVersion(), DossierMigrations::kVersion);
  expectGolden(dossier->db());
}

// The commits a file in rollback-journal mode has taken: its header's change counter.
quint32 commitsOf(const QString& file) {
  QFile f(file);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  // The counter is four big-endian bytes at offset 24, so 28 bytes are enough to reach its end.
  const QByteArray header = f.read(28);
  EXPECT_EQ(header.size(), 28);
  return qFromBigEndian<quint32>(header.constData() + 24);
}

// A new dossier is made in one commit, so one flush to the disk, without running the
// steps again, each of which reloads the whole schema; an upgrade commits step by step,
// each step with its version.
TEST(DossierDbTest, ANewFileTakesItsWholeSchemaInOneCommit) {
  // Plain SqliteDb connections are used here because DossierDb::open switches the file to
  // write-ahead logging, where the header's counter no longer follows the commits.
  TempDocuments docs;
  // The second file repeats the creation within the same process, so a schema kept from the first
  // one and applied wrongly would show here.
  for (const char* name : {"neuf.db", "autre.db"}) {
    SCOPED_TRACE(name);
    const QString file = docs.outside() + '/' + name;
    {
      SqliteDb db(file);
      int created = 0;
      // SQLite calls back as a statement starts to run and passes its SQL text as the last
      // argument. The lambda captures nothing, as it must to become a C function pointer, so the
      // counter travels through the context pointer.
      sqlite3_trace_v2(
          db.handle(), SQLITE_TRACE_STMT,
          [](unsigned, void* count, void*, void* sql) {
            // Trimming and upper-casing make the count insensitive to leading line breaks and to
            // how the statement is written.
            if (QByteArray(static_cast<const char*>(sql)).trimmed().toUpper().startsWith("CREATE"))
              ++*static_cast<int*>(count);
            return 0;
          },
          &created);
      DossierMigrations::migrate(db);
      EXPECT_EQ(created, 0);
      EXPECT_EQ(db.userVersion(), DossierMigrations::kVersion);
      expectGolden(db);
      // A second, separate commit, so that the counter is seen to move with ordinary writes.
      db.execute("INSERT INTO batiments (id, nom) VALUES ('b1', 'Maison')");
    }
    // One commit for the schema and one for the row above. A schema laid down in five commits
    // would give 6. The file is read once the block has closed its connection.
    EXPECT_EQ(commitsOf(file), 2u);
  }

  const QString older = docs.outside() + "/ancien.db";
  {
    SqliteDb db(older);
    // Leaves exactly three steps to run on the next connection.
    DossierMigrations::migrate(db, DossierMigrations::kVersion - 3);
  }
  const quint32 before = commitsOf(older);
  {
    SqliteDb db(older);
    DossierMigrations::migrate(db);
    EXPECT_EQ(db.userVersion(), DossierMigrations::kVersion);
  }
  // Three steps, three commits. Were the version written in a commit of its own after each step,
  // the counter would rise by 6, and a stop between the two would leave a step done but not
  // recorded.
  EXPECT_EQ(commitsOf(older), before + 3);
}

TEST(DossierDbTest, OneVisitRecordPerDwelling) {
  TempDocuments docs;
  auto dossier = DossierDb::open(docs.root(), "dossiers/2024/A");
  const QString sql = "INSERT INTO releves_logements_dpeic (id, updated_at, logement_id) VALUES (?, 'x', 'L1')";
  dossier->db().execute(sql, {"r1"});
  try {
    dossier->db().execute(sql, {"r2"});
    // FAIL returns from the test instead of throwing, so the catch below does not hide it.
    FAIL() << "a second visit record was accepted";
  } catch (const SqliteError& e) {
    // The ids r1 and r2 differ, so the clash comes from logement_id. The extended code tells this
    // apart from a repeated primary key, which has a code of its own under the same basic
    // constraint error.
    EXPECT_EQ(e.extendedCode(), SQLITE_CONSTRAINT_UNIQUE);
  }
}

TEST(DossierDbTest, ReopeningKeepsRowsAndVersion) {
  TempDocuments docs;
  {
    auto dossier = DossierDb::open(docs.root(), "dossiers/2024/A");
    dossier->db().execute("INSERT INTO batiments (id, nom) VALUES ('b1', 'Maison')");
    // Closed explicitly before the second open, so the row is read back from the file and not from
    // a connection still alive.
    dossier->close();
  }
  auto again = DossierDb::open(docs.root(), "dossiers/2024/A");
  EXPECT_EQ(again->db().scalar("SELECT nom FROM batiments WHERE id = 'b1'").toString(), QString("Maison"));
  EXPECT_EQ(again->db().userVersion(), DossierMigrations::kVersion);
}

struct UpgradeCase {
  // Also names the generated test, "V8" for 8, so two cases cannot share a version: gtest needs
  // distinct names.
  int from;
  // May name only columns that exist at that version, since it runs before the upgrade.
  QString insert;  // a row written at the old version
  // Joins several columns into one string with ||, which gives NULL as soon as one operand is
  // NULL. Columns expected to be null are therefore wrapped in IFNULL, and a column left bare is
  // also shown not to be null.
  QString check;   // read back after the upgrade
  QVariant expected;
};

// gtest finds this through the argument's namespace and uses it to name the parameter in its
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << "from version " << c.from; }

class DossierUpgradeTest : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(DossierUpgradeTest, ReachesTheCurrentSchemaAndKeepsRows) {
  const UpgradeCase c = GetParam();
  TempDocuments docs;
  makeOldDossier(docs, "dossiers/2020/OLD", c.from, [&](SqliteDb& db) { db.exec(c.insert); });
  auto dossier = DossierDb::open(docs.root(), "dossiers/2020/OLD");
  EXPECT_EQ(dossier->db().userVersion(), DossierMigrations::kVersion);
  // The same fixture as for a new file, and it includes column positions: an upgrade has to append
  // columns in the order in which the full schema declares them.
  expectGolden(dossier->db());
  EXPECT_EQ(dossier->db().scalar(c.check), c.expected);
}

// Each row is written before the columns its check looks for exist, and shows what they hold
// afterwards. From version 8, "Salon|21.5||null" means that description became empty text while
// longueur stayed null. From version 10, "Saunier||" likewise shows two empty texts, as a NULL
// would have made the whole string null. The power inserted as 24 reads back as 24.0 because a
// REAL column turns whole numbers into floating point.
INSTANTIATE_TEST_SUITE_P(
    FromOlderVersions, DossierUpgradeTest,
    ::testing::Values(
        UpgradeCase{8,
                    "INSERT INTO pieces_mesures (id, updated_at, nom, surface_nette) VALUES ('p1', 't', 'Salon', 21.5)",
                    "SELECT nom || '|' || surface_nette || '|' || description || '|' || IFNULL(longueur, 'null') "
                    "FROM pieces_mesures WHERE id = 'p1'",
                    QString("Salon|21.5||null")},
        UpgradeCase{10,
                    "INSERT INTO gaz_appareils (id, updated_at, marque) VALUES ('g1', 't', 'Saunier')",
                    "SELECT marque || '|' || type_raccordement || '|' || taux_co FROM gaz_appareils",
                    QString("Saunier||")},
        UpgradeCase{11,
                    "INSERT INTO dpe_ecs (id, updated_at, nom) VALUES ('e1', 't', 'Ballon')",
                    "SELECT nom || '|' || IFNULL(chauffage_id, 'null') FROM dpe_ecs", QString("Ballon|null")},
        UpgradeCase{14,
                    "INSERT INTO dpe_chauffages (id, updated_at, nom, puissance_kw) VALUES ('c1', 't', 'Chaudière', 24)",
                    "SELECT nom || '|' || puissance_kw || '|' || IFNULL(ademe_gen_ch_id, 'null') || '|' || "
                    "IFNULL(ratio_virtualisation, 'null') FROM dpe_chauffages",
                    QString("Chaudière|24.0|null|null")},
        // A window kept from before its solar factor and masks were recorded reads as "not known".
        UpgradeCase{15,
                    "INSERT INTO dpe_baies (id, updated_at, nom, surface_m2, uw_saisi) VALUES ('b1', 't', 'Séjour', 1.6, 2.9)",
                    "SELECT nom || '|' || surface_m2 || '|' || uw_saisi || '|' || IFNULL(facteur_solaire, 'null') || '|' || "
                    "IFNULL(masque_proche_fe1, 'null') || '|' || IFNULL(donne_sur, 'null') FROM dpe_baies",
                    QString("Séjour|1.6|2.9|null|null|null")},
        UpgradeCase{16,
                    "INSERT INTO dpe_chauffages (id, updated_at, nom, ademe_gen_ch_id) VALUES ('c1', 't', 'Chaudière', '97')",
                    "SELECT nom || '|' || ademe_gen_ch_id || '|' || IFNULL(niveaux_desservis, 'null') FROM dpe_chauffages",
                    QString("Chaudière|97|null")},
        UpgradeCase{17,
                    "INSERT INTO dpe_portes (id, updated_at, nom, donne_sur) VALUES ('p1', 't', 'Entrée', 'garage')",
                    "SELECT nom || '|' || donne_sur || '|' || IFNULL(presence_joint, 'null') FROM dpe_portes",
                    QString("Entrée|garage|null")}),
    [](const auto& info) { return "V" + std::to_string(info.param.from); });

TEST(DossierDbTest, VersionEightGetsTheNineRoomColumnsInOrder) {
  TempDocuments docs;
  makeOldDossier(docs, "dossiers/2020/V8", 8);
  auto dossier = DossierDb::open(docs.root(), "dossiers/2020/V8");
  const QStringList cols = dossier->db().columnNames("pieces_mesures");
  // ALTER TABLE appends new columns at the end, so the nine added ones are the last nine, in the
  // order of their statements. A later step that widens this table would shift the window and need
  // this check adapted.
  EXPECT_EQ(cols.mid(cols.size() - 9),
            (QStringList{"description", "forme_simple", "longueur", "largeur", "base", "hauteur",
                         "points_triangulation", "descriptif_json", "rampant_zones_json"}));
}

TEST(DossierDbTest, AColumnAlreadyThereIsKept) {
  TempDocuments docs;
  makeOldDossier(docs, "dossiers/2020/V10", 10, [](SqliteDb& db) {
    // SQLite has no "add column if absent": repeating this ALTER in the upgrade would fail as a
    // duplicate column. The step therefore has to look at the table first, and the 24.5 shows that
    // the existing column is left with its data.
    db.exec("ALTER TABLE gaz_appareils ADD COLUMN puissance_kw REAL");
    db.exec("INSERT INTO gaz_appareils (id, updated_at, puissance_kw) VALUES ('g1', 't', 24.5)");
  });
  makeOldDossier(docs, "dossiers/2020/V11", 11, [](SqliteDb& db) {
    db.exec("ALTER TABLE dpe_ecs ADD COLUMN chauffage_id TEXT");
    db.exec("INSERT INTO dpe_ecs (id, updated_at, chauffage_id) VALUES ('e1', 't', 'c1')");
  });
  auto v10 = DossierDb::open(docs.root(), "dossiers/2020/V10");
  EXPECT_EQ(v10->db().userVersion(), DossierMigrations::kVersion);
  EXPECT_EQ(v10->db().scalar("SELECT puissance_kw FROM gaz_appareils").toDouble(), 24.5);
  // Finding one column already present must not make the upgrade skip the others it adds to the
  // same table.
  EXPECT_TRUE(v10->db().columnNames("gaz_appareils").contains("taux_co"));
  auto v11 = DossierDb::open(docs.root(), "dossiers/2020/V11");
  EXPECT_EQ(v11->db().userVersion(), DossierMigrations::kVersion);
  EXPECT_EQ(v11->db().scalar("SELECT chauffage_id FROM dpe_ecs").toString(), QString("c1"));
  for (const char* col : {"longueur_m", "hauteur_m"})
    EXPECT_TRUE(v11->db().columnNames("dpe_murs").contains(col)) << col;
}

// Imports before step 23 stored a flat's share of a collective generator's power: the imported
// collective rows get the generator's own back; a row typed by hand or individual keeps its value.
TEST(DossierDbTest, ImportedCollectiveGeneratorsGetTheirOwnPowerBack) {
  TempDocuments docs;
  makeOldDossier(docs, "dossiers/2024/V22", 22, [](SqliteDb& db) {
    // Row a is the one to convert: 8 / 0.02 = 400. The others each lack one condition: b has no
    // ademe_gen_ch_id and would jump to 20000, c is individual and would double to 48, and d has
    // no share to divide by, which would turn its power into NULL.
    db.exec("INSERT INTO dpe_chauffages (id, updated_at, type_installation, puissance_kw, ratio_virtualisation, "
            "ademe_gen_ch_id) VALUES ('a', 't', 'collectif', 8, 0.02, '97'), ('b', 't', 'collectif', 400, 0.02, NULL), "
            "('c', 't', 'individuel', 24, 0.5, '97'), ('d', 't', 'collectif', 180, NULL, '97')");
  });
  auto dossier = DossierDb::open(docs.root(), "dossiers/2024/V22");
  const auto power = [&](const char* id) {
    return dossier->db().scalar(QStringLiteral("SELECT puissance_kw FROM dpe_chauffages WHERE id = '%1'").arg(id)).toDouble();
  };
  // Compared with a tolerance because 0.02 has no exact binary form, so the quotient may miss 400
  // by a rounding error.
  EXPECT_DOUBLE_EQ(power("a"), 400);
  EXPECT_DOUBLE_EQ(power("b"), 400);
  EXPECT_DOUBLE_EQ(power("c"), 24);
  EXPECT_DOUBLE_EQ(power("d"), 180);
}

// A collective power typed by hand before the form said it is the whole generator's may be the
// flat's share: such a row waits for confirmation; imported, individual, unshared or powerless
// rows do not.
TEST(DossierDbTest, HandTypedCollectivePowersWaitForConfirmation) {
  TempDocuments docs;
  makeOldDossier(docs, "dossiers/2024/V23", 23, [](SqliteDb& db) {
    // The row main meets the conditions together: collective, a power, a share below 1, no
    // ademe_gen_ch_id. The other five each change one of them, so a condition dropped from the
    // migration makes exactly that row fail.
    db.exec("INSERT INTO dpe_chauffages (id, updated_at, type_installation, puissance_kw, ratio_virtualisation, "
            "ademe_gen_ch_id) VALUES ('main', 't', 'collectif', 8, 0.02, NULL), ('import', 't', 'collectif', 400, 0.02, "
            "'97'), ('indiv', 't', 'individuel', 24, 0.5, NULL), ('entier', 't', 'collectif', 180, 1, NULL), "
            "('sans_part', 't', 'collectif', 180, NULL, NULL), ('sans_puissance', 't', 'collectif', NULL, 0.3, NULL)");
  });
  auto dossier = DossierDb::open(docs.root(), "dossiers/2024/V23");
  const std::vector<std::pair<const char*, bool>> cases{{"main", true},    {"import", false},    {"indiv", false},
                                                        {"entier", false}, {"sans_part", false}, {"sans_puissance", false}};
  for (const auto& [id, waits] : cases) {
    const QVariant flag = dossier->db().scalar(
        QStringLiteral("SELECT puissance_a_confirmer FROM dpe_chauffages WHERE id = '%1'").arg(id));
    // toInt gives 0 for NULL, so a row left without a flag counts as not waiting, the same as one
    // holding 0.
    EXPECT_EQ(flag.toInt() == 1, waits) << id;
  }
  // The step marks the row and converts nothing: 8 does not become 8 / 0.02 = 400.
  EXPECT_DOUBLE_EQ(dossier->db().scalar("SELECT puissance_kw FROM dpe_chauffages WHERE id = 'main'").toDouble(), 8)
      << "the value typed stays as typed";
}

// A road-coating row was dated the day its screen first opened: untouched since, it loses that
// date; a date that differs from its last write, or a row holding anything, keeps its date.
TEST(DossierDbTest, AnUntouchedRoadSurveyLosesTheDateItsScreenGaveIt) {
  TempDocuments docs;
  makeOldDossier(docs, "dossiers/2026/V28", 28, [](SqliteDb& db) {
    // The row ouvert has a visit date on the day of its last write and default contents. The three
    // others each differ in one field: the date, the core samples or the laboratory. The two dates
    // are written in different formats, so the step has to convert before comparing them.
    db.exec("INSERT INTO diag_hap (id, updated_at, date_visite, accompagnateur, carottes_json, labo_nom) VALUES "
            "('ouvert', '2026-12-17T12:00:00.000000Z', '17/12/2026', 'Sans accompagnateur', '[]', ''), "
            "('saisi', '2026-12-17T12:00:00.000000Z', '15/12/2026', 'Sans accompagnateur', '[]', ''), "
            "('carottes', '2026-12-17T12:00:00.000000Z', '17/12/2026', 'Sans accompagnateur', '[{\"id\":\"c\"}]', ''), "
            "('labo', '2026-12-17T12:00:00.000000Z', '17/12/2026', 'Sans accompagnateur', '[]', 'Labo Sud')");
  });
  auto dossier = DossierDb::open(docs.root(), "dossiers/2026/V28");
  const std::vector<std::pair<const char*, QVariant>> cases{{"ouvert", QVariant()},
                                                            {"saisi", QString("15/12/2026")},
                                                            {"carottes", QString("17/12/2026")},
                                                            {"labo", QString("17/12/2026")}};
  for (const auto& [id, date] : cases) {
    const QVariant stored =
        dossier->db().scalar(QStringLiteral("SELECT date_visite FROM diag_hap WHERE id = '%1'").arg(id));
    // Nullness is checked by itself because a null QVariant also converts to an empty string: a
    // date blanked to '' instead of NULL would otherwise go unnoticed.
    EXPECT_EQ(stored.isNull(), date.isNull()) << id;
    if (!date.isNull()) EXPECT_EQ(stored.toString(), date.toString()) << id;
    // Every date kept may still be the screen's: it waits for the operator's confirmation.
    EXPECT_EQ(dossier->db()
                  .scalar(QStringLiteral("SELECT date_visite_a_confirmer FROM diag_hap WHERE id = '%1'").arg(id))
                  .toInt(),
              date.isNull() ? 0 : 1)
        << id;
  }
}

TEST(DossierDbTest, AFailingStepIsUndoneWholeAndRunsAgainLater) {
  TempDocuments docs;
  // Step 11 widens gaz_appareils among others; without that table it cannot finish.
  makeOldDossier(docs, "dossiers/2020/BROKEN", 8, [](SqliteDb& db) { db.exec("DROP TABLE gaz_appareils"); });
  EXPECT_THROW(DossierDb::open(docs.root(), "dossiers/2020/BROKEN"), SqliteError);
  {
    // A plain connection, because DossierDb::open would start the upgrade again and throw once
    // more before the state could be looked at.
    SqliteDb db(docs.path("dossiers/2020/BROKEN/dossier.db"));
    EXPECT_EQ(db.userVersion(), 10) << "steps 9 and 10 stay done";
    EXPECT_TRUE(db.columnNames("pieces_mesures").contains("rampant_zones_json"));
    EXPECT_TRUE(db.tableExists("immeubles_dpeic"));
    // This column belongs to the same step as the failing table. If each statement were committed
    // alone, it would remain here while the version still said 10.
    EXPECT_FALSE(db.columnNames("diag_amiante").contains("conditions_realisation"))
        << "the additions made before the failure are rolled back with the step";
    // Picked by position, both counted from zero: inserting a step or a statement before it in the
    // list would make this run other SQL.
    db.exec(DossierMigrations::steps().at(3).statements.at(1));  // gaz_appareils as first created
  }
  // Resumes from version 10, so steps 9 and 10 are not repeated, and must end on the same schema
  // as an upgrade that never failed.
  auto dossier = DossierDb::open(docs.root(), "dossiers/2020/BROKEN");
  EXPECT_EQ(dossier->db().userVersion(), DossierMigrations::kVersion);
  expectGolden(dossier->db());
}

TEST(DossierDbTest, RefusesPathsOutsideDocuments) {
  TempDocuments docs;
  // A climb out, an absolute path, a climb hidden behind a valid first folder (the first ".."
  // returns to the root, the second leaves it), backslashes, and an empty path that names no
  // dossier.
  for (const char* bad : {"../evil", "/tmp/evil", "dossiers/../../evil", "dossiers\\2024\\A", ""}) {
    EXPECT_THROW(DossierDb::open(docs.root(), bad), UnsafePathError) << bad;
  }
  // The refusal has to come before a folder is made: throwing after creating it would still fail
  // here.
  EXPECT_FALSE(QFileInfo::exists(docs.outside() + "/evil"));
}

}  // namespace

namespace {

// The header's read and write versions: 2 in write-ahead-log mode, 1 with a rollback journal.
QByteArray fileModeBytes(const QString& file) {
  QFile f(file);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  // The two versions are single bytes at offsets 18 and 19, so the first 20 bytes suffice.
  return f.read(20).mid(18, 2);
}

}  // namespace

TEST(DossierDbTest, ACommitIsInTheLogAndSurvivesAnEndWithoutCheckpoint) {
  TempDocuments docs;
  const QString file = docs.path("dossiers/2024/A/dossier.db");
  {
    auto dossier = DossierDb::open(docs.root(), "dossiers/2024/A");
    EXPECT_EQ(dossier->file(), file);
    EXPECT_EQ(dossier->db().scalar("PRAGMA journal_mode").toString(), QString("wal"));
    // In write-ahead mode, FULL flushes the log at each commit; the next level down leaves that to
    // the checkpoint, and a power cut could then lose the latest commits.
    EXPECT_EQ(dossier->db().scalar("PRAGMA synchronous").toInt(), 2);  // FULL
    // The application ends without writing the log back, as when it is killed.
    ASSERT_EQ(sqlite3_db_config(dossier->db().handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    dossier->db().execute("INSERT INTO meta (key, value) VALUES ('saisie', 'tapé')");
    // Closes the connection itself and not the dossier: closing the dossier brings the file back
    // to a rollback journal, as the end of this test checks, and would remove the log under test.
    dossier->db().close();
  }
  // Shows that the row was still in the log at that point. Without this, the reads below could
  // succeed from the main file and prove nothing about recovery.
  ASSERT_GT(QFileInfo(file + "-wal").size(), 0);
  // Read alone (another mission's screen does), then opened again: the write is there.
  EXPECT_EQ(SqliteDb(file, SqliteDb::OpenMode::ReadOnly).scalar("SELECT value FROM meta WHERE key = 'saisie'").toString(),
            QString("tapé"));
  auto again = DossierDb::open(docs.root(), "dossiers/2024/A");
  EXPECT_EQ(again->db().scalar("SELECT value FROM meta WHERE key = 'saisie'").toString(), QString("tapé"));
  // Closed, the file holds everything alone again, in the rollback-journal mode.
  again->close();
  for (const QString& suffix : DossierDb::companionSuffixes())
    EXPECT_FALSE(QFileInfo::exists(file + suffix)) << suffix.toStdString();
  // The length is given so that both bytes are compared, one for the write version and one for the
  // read version.
  EXPECT_EQ(fileModeBytes(file), QByteArray("\x01\x01", 2));
  EXPECT_EQ(SqliteDb(file, SqliteDb::OpenMode::ReadOnly).scalar("SELECT value FROM meta WHERE key = 'saisie'").toString(),
            QString("tapé"));
}

TEST(DossierDbTest, AReadOnlyConnectionSeesWhatAnOpenDossierCommitted) {
  TempDocuments docs;
  auto dossier = DossierDb::open(docs.root(), "dossiers/2024/A");
  dossier->db().execute("INSERT INTO meta (key, value) VALUES ('k', 'premier')");
  SqliteDb reader(dossier->file(), SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(reader.scalar("SELECT value FROM meta WHERE key = 'k'").toString(), QString("premier"));
  dossier->db().execute("UPDATE meta SET value = 'second' WHERE key = 'k'");
  // Outside a transaction, a read takes a fresh snapshot. If scalar left its statement unfinished,
  // the reader would keep the first snapshot and still answer "premier".
  EXPECT_EQ(reader.scalar("SELECT value FROM meta WHERE key = 'k'").toString(), QString("second"));
  // A reader left open does not stop the writer.
  dossier->db().execute("UPDATE meta SET value = 'troisième' WHERE key = 'k'");
  EXPECT_EQ(dossier->db().scalar("SELECT value FROM meta WHERE key = 'k'").toString(), QString("troisième"));
}

TEST(DossierDbTest, AllClosedLeavesNoFileOpenAndReopensOnTheFileThenInPlace) {
  TempDocuments docs;
  auto a = DossierDb::open(docs.root(), "dossiers/2024/A");
  auto b = DossierDb::open(docs.root(), "dossiers/2024/B");
  auto gone = DossierDb::open(docs.root(), "dossiers/2024/C");
  a->db().execute("INSERT INTO meta (key, value) VALUES ('k', 'ancien A')");
  b->db().execute("INSERT INTO meta (key, value) VALUES ('k', 'B')");
  int heard = 0;
  // Connected to the connection object itself, so it goes on counting after the restore only if
  // that object is reopened and not replaced.
  QObject::connect(&a->db(), &SqliteDb::tablesChanged, [&heard](const QSet<QString>&) { ++heard; });
  a->db().trackKey("meta", "key");
  // Proves that the search finds these files while they are open; otherwise the empty list
  // expected below would mean nothing.
  ASSERT_FALSE(openFilesNamed("/dossiers/2024/").isEmpty());
  {
    const DossierDb::AllClosed closed;
    EXPECT_EQ(closed.count(), 3);
    EXPECT_FALSE(a->isOpen());
    EXPECT_FALSE(b->isOpen());
    EXPECT_EQ(openFilesNamed("/dossiers/2024/"), QStringList());
    for (const QString& suffix : DossierDb::companionSuffixes())
      EXPECT_FALSE(QFileInfo::exists(a->file() + suffix)) << suffix.toStdString();
    // Another file takes A's place, in an older schema; C is let go meanwhile.
    const QString other = docs.outside() + "/autre.db";
    {
      SqliteDb db(other);
      DossierMigrations::migrate(db, 1);
      db.execute("INSERT INTO meta (key, value) VALUES ('k', 'restauré')");
    }
    // Needed before the rename, since QFile::rename refuses to overwrite an existing file.
    ASSERT_TRUE(QFile::remove(a->file()));
    ASSERT_TRUE(QFile::rename(other, a->file()));
    // Drops the test's pointer to C while the guard is active, so the end of the block has to cope
    // with a dossier that is no longer wanted.
    gone.reset();
  }
  ASSERT_TRUE(a->isOpen());
  ASSERT_TRUE(b->isOpen());
  EXPECT_EQ(a->db().scalar("SELECT value FROM meta WHERE key = 'k'").toString(), QString("restauré"));
  // The file put in place was at version 1, so reopening must run the migrations again and not
  // merely reconnect.
  EXPECT_EQ(a->db().userVersion(), DossierMigrations::kVersion);
  EXPECT_EQ(a->db().scalar("PRAGMA journal_mode").toString(), QString("wal"));
  EXPECT_EQ(b->db().scalar("SELECT value FROM meta WHERE key = 'k'").toString(), QString("B"));
  // The same connection object goes on reporting its writes, with their keys.
  a->db().execute("UPDATE meta SET value = 'après' WHERE key = 'k'");
  a->db().flushChanges();
  // One signal in total, for the update just made: the swap, the upgrade and the reopening were
  // not reported as changes.
  EXPECT_EQ(heard, 1);
  // Linux marks a removed file that is still held open as "(deleted)", which would betray a
  // connection left on the old file of A.
  for (const QString& open : openFilesNamed("/dossiers/2024/")) EXPECT_FALSE(open.contains("(deleted)")) << open.toStdString();
}

TEST(DossierDbTest, ARestoreClosesADossierBeingOpenedOnlyOnceItIsOpenAndPrepared) {
  TempDocuments docs;
  // inPrepare tells the test that the callback has been entered; letGo keeps it there until the
  // restore has been started.
  QSemaphore inPrepare, letGo;
  std::shared_ptr<DossierDb> opened;
  std::thread opener([&] {
    opened = DossierDb::open(docs.root(), "dossiers/2024/A", [&](const std::shared_ptr<DossierDb>& dossier) {
      inPrepare.release();
      letGo.acquire();
      dossier->db().execute("INSERT INTO meta (key, value) VALUES ('k', 'préparé')");
    });
  });
  inPrepare.acquire();
  // A count cannot be negative, so -1 means that the restore thread has not yet got past the
  // guard's construction.
  std::atomic<int> closedCount{-1};
  std::thread restore([&] {
    const DossierDb::AllClosed closed;
    closedCount = closed.count();
  });
  // The restore waits for the open under way: it has closed nothing yet.
  QThread::msleep(50);
  EXPECT_EQ(closedCount.load(), -1);
  // Must come before the joins: the restore waits for the open, and the open waits for this
  // semaphore.
  letGo.release();
  restore.join();
  opener.join();
  // It closed the dossier once prepared, and opened it again in place.
  EXPECT_EQ(closedCount.load(), 1);
  ASSERT_TRUE(opened->isOpen());
  EXPECT_EQ(opened->db().scalar("SELECT value FROM meta WHERE key = 'k'").toString(), QString("préparé"));
}

TEST(DossierDbTest, ARestoreLeavesADossierOpenedAsideToItsWorker) {
  TempDocuments docs;
  auto window = DossierDb::open(docs.root(), "dossiers/2024/A");
  std::promise<void> opened, restoreAsked;
  // The futures are taken before the worker starts, so that neither thread depends on the other to
  // create them.
  std::future<void> openedSeen = opened.get_future(), restoreAskedSeen = restoreAsked.get_future();
  std::shared_ptr<DossierDb> aside;
  QString written;
  std::thread worker([&] {
    aside = DossierDb::openAside(docs.root(), ".import_tmp/m1");
    // Setting the promise also publishes aside to the main thread, which reads it after waiting on
    // the future.
    opened.set_value();
    restoreAskedSeen.wait();
    // An exception leaving a std::thread ends the whole program. Its text goes into written
    // instead, so the comparison after the join shows the reason.
    try {
      aside->db().execute("INSERT INTO meta (key, value) VALUES ('k', 'importé')");
      written = aside->db().scalar("SELECT value FROM meta WHERE key = 'k'").toString();
    } catch (const std::exception& e) {
      written = QString::fromUtf8(e.what());
    }
    aside->close();
  });
  openedSeen.wait();
  {
    const DossierDb::AllClosed closed;
    // The window's dossier is counted and the one opened aside is not, although both are open at
    // this moment.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isOpen());
    EXPECT_TRUE(aside->isOpen());
    restoreAsked.set_value();
    // Joined inside the block, so the worker's write and its close both take place while the guard
    // is held.
    worker.join();
  }
  EXPECT_EQ(written, QString("importé"));
  EXPECT_TRUE(window->isOpen());
  // Closed by its worker, it stays closed.
  EXPECT_FALSE(aside->isOpen());
}
