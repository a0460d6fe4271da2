#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include "data/db/sqlite_db.h"
#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "features/electricite/elec_repository.h"
#include "features/gaz/gaz_repository.h"
#include "features/hap/hap_repository.h"
#include "features/shared/survey_first_values.h"
#include "services/dossier_folder_mend.h"
#include "services/mission_dossier_folder.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"
#include "support/test_files.h"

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

constexpr const char* kEarlier = "dossiers/2019/2019-0007";
constexpr const char* kAside = "dossiers/2019/2019-0007_2";

// A Documents folder where the fault struck: the survey of an earlier version in the
// folder of the mission's reference and date, which the mission does not record, and the
// mission sent to a "_2" folder.
class DossierFolderMendTest : public MissionDossierFolderTest {
 protected:
  void SetUp() override {
    MissionDossierFolderTest::SetUp();
    auto earlier = DossierDb::open(docs.root(), kEarlier);
    earlier->db().execute("INSERT INTO diag_gaz (id, updated_at, numero_compteur) VALUES ('g1', 'x', 'CPT-77')");
    earlier->close();
    addMission("m1", "2019-0007", "2019-03-12", kAside);
  }

  // The "_2" dossier as the faulty opening left it, then changed by `use`.
  void openAside(const QString& path, const std::function<void(const std::shared_ptr<DossierDb>&)>& use) {
    auto dossier = DossierDb::open(docs.root(), path);
    if (use) use(dossier);
    dossier->close();
  }
  std::vector<DossierFolderMend::Mended> mend() {
    return DossierFolderMend::run(*main, docs.root(), surveyFirstValues());
  }
};

// What the "_2" dossier may hold for the mission to go back to its real one; anything
// typed, or anything that cannot be read, keeps both.
TEST_F(DossierFolderMendTest, TheMissionGoesBackWhenItsOtherDossierHoldsNothingTyped) {
  using Use = std::function<void(const std::shared_ptr<DossierDb>&)>;
  const struct {
    const char* what;
    Use use;
    bool mended;
  } cases[] = {
      {"opened only", {}, true},
      {"surveys shown, their rows made with today's lists",
       [](const std::shared_ptr<DossierDb>& d) {
         GazRepository(d).diag();
         ElecRepository(d).diag();
         HapRepository(d).diag();
       },
       true},
      {"a meter number typed",
       [](const std::shared_ptr<DossierDb>& d) { GazRepository(d).updateDiag({{"numero_compteur", "CPT-2"}}); }, false},
      {"an appliance added then put in the trash",
       [](const std::shared_ptr<DossierDb>& d) {
         GazRepository gaz(d);
         gaz.deleteAppareil(gaz.addAppareil("Chaudière"));
       },
       false},
      {"a building added", [](const std::shared_ptr<DossierDb>& d) { DescriptifRepository(d).addBatiment(); }, false},
      {"a list answered under another list",
       [](const std::shared_ptr<DossierDb>& d) {
         d->db().execute("INSERT INTO diag_gaz (id, updated_at, grille) VALUES ('g2', 'x', 'NF P 45-500:2013')");
       },
       false},
      {"a photo",
       [this](const std::shared_ptr<DossierDb>&) { test_files::write(docs.path(kAside) + "/photos/p.jpg", "jpeg"); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(docs.path(kAside)).removeRecursively();
    main->execute("UPDATE missions SET dossier_path = ?, updated_at = 'old' WHERE id = 'm1'", {QString(kAside)});
    openAside(kAside, c.use);
    const auto mended = mend();
    EXPECT_EQ(mended.size(), c.mended ? 1u : 0u);
    EXPECT_EQ(stored("m1"), QString(c.mended ? kEarlier : kAside));
    EXPECT_EQ(QFileInfo::exists(docs.path(kAside)), !c.mended) << "an empty one goes, a typed one stays";
    EXPECT_EQ(DossierFolderMend::keptBeside(*main, "m1", stored("m1"), docs.root()), c.mended ? QString() : kEarlier);
    EXPECT_EQ(main->scalar("SELECT updated_at <> 'old' FROM missions WHERE id = 'm1'").toBool(), c.mended);
    // The earlier survey is never touched.
    auto earlier = DossierDb::open(docs.root(), kEarlier);
    EXPECT_EQ(GazRepository(earlier).diag().value("numero_compteur").toString(), QString("CPT-77"));
    earlier->close();
  }
}

TEST_F(DossierFolderMendTest, AnUnreadableDossierKeepsBoth) {
  test_files::write(docs.path(kAside) + "/dossier.db", "pas une base");
  EXPECT_TRUE(mend().empty());
  EXPECT_EQ(stored("m1"), QString(kAside));
  EXPECT_EQ(DossierFolderMend::keptBeside(*main, "m1", kAside, docs.root()), QString(kEarlier));
}

// A "_2" given because another mission records the folder, or beside a folder holding no
// dossier, is no fault's.
TEST_F(DossierFolderMendTest, ARightfulSecondFolderStays) {
  openAside(kAside, {});
  addMission("owner", "2019-0007", "2019-03-12", kEarlier);
  addMission("m3", "R-3", "2019-03-12", "dossiers/2019/R-3_2");
  QDir().mkpath(docs.path("dossiers/2019/R-3/Devis"));
  openAside("dossiers/2019/R-3_2", {});
  EXPECT_TRUE(mend().empty());
  EXPECT_EQ(stored("m1"), QString(kAside));
  EXPECT_EQ(stored("m3"), QString("dossiers/2019/R-3_2"));
  EXPECT_TRUE(DossierFolderMend::keptBeside(*main, "m1", kAside, docs.root()).isEmpty());
}

// Two missions of one reference and year in earlier data, both sent aside: the first sent
// (the lowest number) alone may take the earlier dossier; when it keeps both, the other
// is left as it is.
TEST_F(DossierFolderMendTest, OnlyTheFirstSentAsideMayTakeTheEarlierDossier) {
  addMission("m2", "2019-0007", "2019-03-12", "dossiers/2019/2019-0007_3");
  openAside("dossiers/2019/2019-0007_3", {});
  openAside(kAside, [](const std::shared_ptr<DossierDb>& d) { GazRepository(d).updateDiag({{"notes_generales", "Vu"}}); });
  EXPECT_TRUE(mend().empty());
  EXPECT_EQ(stored("m2"), QString("dossiers/2019/2019-0007_3"));
  EXPECT_TRUE(DossierFolderMend::keptBeside(*main, "m2", stored("m2"), docs.root()).isEmpty());

  QDir(docs.path(kAside)).removeRecursively();
  openAside(kAside, {});
  const auto mended = mend();
  ASSERT_EQ(mended.size(), 1u);
  EXPECT_EQ(mended.front().missionId, QString("m1"));
  EXPECT_EQ(stored("m1"), QString(kEarlier));
  EXPECT_EQ(stored("m2"), QString("dossiers/2019/2019-0007_3"));
  EXPECT_TRUE(mend().empty()) << "once mended, nothing more to do";
}

}  // namespace
