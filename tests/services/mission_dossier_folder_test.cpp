#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "services/mission_dossier_folder.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"

namespace {

class MissionDossierFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setFixed(QDateTime(QDate(2025, 6, 1), QTime(12, 0))); }
  void TearDown() override { Clock::setNow({}); }

  void addMission(const QString& id, const QString& reference, const QVariant& dateRdv,
                  const QString& dossierPath = {}, const QVariant& deletedAt = {}) {
    main->execute(
        "INSERT INTO missions (id, sync_status, updated_at, client_id, reference, date_rdv, dossier_path, deleted_at) "
        "VALUES (?, 'local_only', 'old', 'c1', ?, ?, ?, ?)",
        {id, reference, dateRdv, dossierPath, deletedAt});
  }
  QString resolve(const QString& id) { return MissionDossierFolder::resolve(*main, id); }
  QString stored(const QString& id) {
    return main->scalar("SELECT dossier_path FROM missions WHERE id = ?", {id}).toString();
  }

  MainDbFixture fixture;
  TempDocuments& docs = fixture.docs;
  std::unique_ptr<SqliteDb> main = fixture.open();
};

TEST_F(MissionDossierFolderTest, RecordsTheFolderOfTheReferenceAndDate) {
  addMission("m1", "MIS-2024-007", "2024-03-12");
  EXPECT_EQ(resolve("m1"), QString("dossiers/2024/MIS-2024-007"));
  const auto row = main->selectOne("SELECT dossier_path, sync_status, updated_at, notes FROM missions WHERE id = 'm1'");
  EXPECT_EQ(row->value("dossier_path").toString(), QString("dossiers/2024/MIS-2024-007"));
  EXPECT_EQ(row->value("sync_status").toString(), QString("pending_sync"));
  EXPECT_EQ(row->value("updated_at").toString(), timestamps::isoUtcNow());
}

TEST_F(MissionDossierFolderTest, DatesAndReferencesThatGiveNothing) {
  addMission("none", "", QVariant());
  addMission("bad", "X", "pas une date");
  addMission("time", "Y", "2023-11-02T08:30:00");
  EXPECT_EQ(resolve("none"), QString("dossiers/2025/sans_reference"));
  EXPECT_EQ(resolve("bad"), QString("dossiers/2025/X"));
  EXPECT_EQ(resolve("time"), QString("dossiers/2023/Y"));
}

TEST_F(MissionDossierFolderTest, ARecordedFolderNeverMoves) {
  addMission("m1", "A", "2024-01-01", "dossiers/2023/ABC");
  EXPECT_EQ(resolve("m1"), QString("dossiers/2023/ABC"));
  addMission("m2", "B", "2024-01-01");
  EXPECT_EQ(resolve("m2"), QString("dossiers/2024/B"));
  main->execute("UPDATE missions SET reference = 'C', date_rdv = '2026-01-01', updated_at = 'later' WHERE id = 'm2'");
  EXPECT_EQ(resolve("m2"), QString("dossiers/2024/B"));
  EXPECT_EQ(main->scalar("SELECT updated_at FROM missions WHERE id = 'm2'").toString(), QString("later"))
      << "nothing is written once the folder is recorded";
}

TEST_F(MissionDossierFolderTest, TwoMissionsNeverShareAFolder) {
  addMission("a", "123", "2025-04-01");
  addMission("b", "123", "2025-09-30");
  addMission("c", " 123 ", "2025-01-15");
  addMission("trashed", "777", "2025-01-01", "dossiers/2025/777", "2025-02-01");
  addMission("d", "777", "2025-03-01");
  EXPECT_EQ(resolve("a"), QString("dossiers/2025/123"));
  EXPECT_EQ(resolve("b"), QString("dossiers/2025/123_2"));
  EXPECT_EQ(resolve("c"), QString("dossiers/2025/123_3"));
  EXPECT_EQ(resolve("d"), QString("dossiers/2025/777_2")) << "a mission in the trash keeps its folder";
  EXPECT_EQ(resolve("a"), QString("dossiers/2025/123"));
  EXPECT_EQ(stored("b"), QString("dossiers/2025/123_2"));
}

// Earlier versions kept a mission's survey in the folder of its reference and date
// without recording it: that folder is the mission's, whatever it holds, as long as no
// other mission records it. Two missions of one reference and year in such data never
// both take it: the first to open does.
TEST_F(MissionDossierFolderTest, AFolderNoMissionRecordsIsTheFirstOpenersEvenWithADossier) {
  DossierDb::open(docs.root(), "dossiers/2019/2019-0007")->db().execute(
      "INSERT INTO diag_gaz (id, updated_at) VALUES ('g1', 'old')");
  QDir().mkpath(docs.path("dossiers/2019/43/Devis"));
  addMission("first", "2019-0007", "2019-02-11");
  addMission("second", "2019-0007", "2019-06-03");
  addMission("m43", "43", "2019-05-05");
  EXPECT_EQ(resolve("second"), QString("dossiers/2019/2019-0007"));
  EXPECT_EQ(resolve("first"), QString("dossiers/2019/2019-0007_2"));
  EXPECT_EQ(resolve("m43"), QString("dossiers/2019/43"));
  EXPECT_EQ(stored("second"), QString("dossiers/2019/2019-0007"));
  EXPECT_FALSE(QFileInfo::exists(docs.path("dossiers/2019/2019-0007_2"))) << "resolving makes no folder";
}

// A restore records every mission's folder with the rows it writes, by the same rule,
// in the order the rows were written, and leaves their stamps as the backup held them.
TEST_F(MissionDossierFolderTest, RecordingTheMissingFoldersKeepsTheStamps) {
  addMission("a", "R-1", "2019-03-01");
  addMission("b", "R-1", "2019-04-01");
  addMission("kept", "R-2", "2019-04-01", "dossiers/2018/ailleurs");
  addMission("c", "R-3", "2020-01-01");
  addMission("owner", "X", "2020-01-01", "dossiers/2020/R-3");
  MissionDossierFolder::recordMissing(*main);
  EXPECT_EQ(stored("a"), QString("dossiers/2019/R-1"));
  EXPECT_EQ(stored("b"), QString("dossiers/2019/R-1_2"));
  EXPECT_EQ(stored("kept"), QString("dossiers/2018/ailleurs"));
  EXPECT_EQ(stored("c"), QString("dossiers/2020/R-3_2"));
  EXPECT_EQ(main->scalar("SELECT COUNT(*) FROM missions WHERE updated_at <> 'old' OR sync_status <> 'local_only'").toInt(),
            0);
}

TEST_F(MissionDossierFolderTest, UnknownMission) {
  try {
    resolve("ghost");
    FAIL() << "no error";
  } catch (const MissionNotFoundError& e) {
    EXPECT_STREQ(e.what(), "Mission introuvable");
  }
}

}  // namespace
