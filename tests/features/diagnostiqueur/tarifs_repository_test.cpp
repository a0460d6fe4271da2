#include <QTest>

#include <gtest/gtest.h>

#include "features/diagnostiqueur/tarif.h"
#include "features/diagnostiqueur/tarifs_repository.h"
#include "profile_db.h"

namespace {

TEST(TarifInputTest, ParsesTheEditorTexts) {
  const struct {
    QString prix, tva, prelevement;
    double expPrix, expTva, expPrelevement;
  } cases[] = {
      {"89,90", "20", "", 89.9, 20, 0},       {"120", "5,5", "15", 120, 5.5, 15},
      {"abc", "x", "y", 0, 20, 0},            {"", "", " ", 0, 20, 0},
      {" 1.5 ", "10", "2,25", 1.5, 10, 2.25}, {"nan", "inf", "1e400", 0, 20, 0},
  };
  for (const auto& c : cases) {
    const auto in = TarifInput::parse("DPE maison", QString("DPE"), c.prix, c.tva, c.prelevement, true);
    ASSERT_TRUE(in.has_value());
    EXPECT_DOUBLE_EQ(in->prixHt, c.expPrix) << c.prix.toStdString();
    EXPECT_DOUBLE_EQ(in->tva, c.expTva) << c.tva.toStdString();
    EXPECT_DOUBLE_EQ(in->prixPrelevementHt, c.expPrelevement) << c.prelevement.toStdString();
  }
  EXPECT_FALSE(TarifInput::parse("   ", std::nullopt, "10", "20", "", true).has_value());
}

TEST(TarifTest, CardTexts) {
  const Tarif t = Tarif::fromRow({{"label", "DPE"}, {"type_diagnostic", "DPE"}, {"prix_ht", 89.9}, {"tva", 20.0},
                                  {"prix_prelevement_ht", 0.0}, {"is_active", 1}});
  EXPECT_EQ(t.prixHtText(), "89,90\u00A0€ HT");
  EXPECT_EQ(t.prixTtcText(), "107,88\u00A0€ TTC · TVA 20%");
  EXPECT_EQ(t.subtitle(), "DPE");
  const Tarif a = Tarif::fromRow({{"type_diagnostic", "Amiante DAPP"}, {"prix_prelevement_ht", 35.0}, {"is_active", 0}});
  EXPECT_EQ(a.subtitle(), "Amiante DAPP · + 35\u00A0€/prélèvement");
  EXPECT_FALSE(a.isActive);
  EXPECT_TRUE(Tarif::isAmianteKind(a.typeDiagnostic));
  const Tarif bare = Tarif::fromRow({});
  EXPECT_EQ(bare.prixHtText(), "0,00\u00A0€ HT");
  EXPECT_EQ(bare.prixTtcText(), "0,00\u00A0€ TTC · TVA 20%");
  EXPECT_EQ(bare.subtitle(), "");
  EXPECT_TRUE(bare.isActive);
  EXPECT_EQ(Tarif::kinds().size(), 17);
  // Every survey a mission can order that the list prices by its own name has its kind.
  EXPECT_EQ(Tarif::kinds().mid(14), (QStringList{"Mesurage", "HAP", "Autre"}));
}

class TarifsRepositoryTest : public ::testing::Test {
 protected:
  TarifInput input(const QString& label, std::optional<QString> kind = QString("DPE"), bool active = true) {
    return *TarifInput::parse(label, kind, "100", "20", "", active);
  }
  ProfileDb tables;
  TarifsRepository repo{*tables.db};
};

TEST_F(TarifsRepositoryTest, PositionsCountDeletedRows) {
  auto list = repo.watchAll();
  const QString first = repo.create(input("A"));
  const auto row = tables.db->db().selectOne("SELECT * FROM tarifs WHERE id = ?", {first});
  EXPECT_EQ(row->value("ordre").toInt(), 0);
  EXPECT_EQ(row->value("sync_status").toString(), "pending_sync");
  EXPECT_EQ(repo.softDelete(first), 1);
  const QString second = repo.create(input("B", std::nullopt));
  EXPECT_EQ(tables.db->db().scalar("SELECT ordre FROM tarifs WHERE id = ?", {second}).toInt(), 1);
  EXPECT_TRUE(tables.db->db().scalar("SELECT type_diagnostic FROM tarifs WHERE id = ?", {second}).isNull());
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->value().size() == 1; }, 2000));
  EXPECT_EQ(list->value()[0].value("label").toString(), "B");
  EXPECT_EQ(tables.db->db().scalar("SELECT sync_status FROM tarifs WHERE id = ?", {first}).toString(),
            "pending_sync")
      << "a deletion leaves sync_status as it was";
}

TEST_F(TarifsRepositoryTest, UpdateAndActiveRows) {
  auto active = repo.watchActive();
  const QString a = repo.create(input("A"));
  const QString b = repo.create(input("B", QString("Gaz")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return active->value().size() == 2; }, 2000));
  EXPECT_EQ(repo.update(b, *TarifInput::parse("B2", QString("Gaz"), "89,9", "10", "", false)), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return active->value().size() == 1; }, 2000))
      << "an inactive row leaves the active prices at once";
  EXPECT_EQ(active->value()[0].names, (std::vector<QString>{"type_diagnostic", "prix_ht", "tva"}));
  const auto row = tables.db->db().selectOne("SELECT * FROM tarifs WHERE id = ?", {b});
  EXPECT_EQ(row->value("label").toString(), "B2");
  EXPECT_DOUBLE_EQ(row->value("prix_ht").toDouble(), 89.9);
  EXPECT_EQ(row->value("is_active").toInt(), 0);
  (void)a;
}

TEST_F(TarifsRepositoryTest, SamePositionListsByUpdateTime) {
  tables.db->db().exec(
      "INSERT INTO tarifs (id, updated_at, label, ordre) VALUES ('x', '2026-02-01T00:00:00.000000Z', 'X', 3),"
      "('y', '2026-01-01T00:00:00.000000Z', 'Y', 3), ('z', '2026-03-01T00:00:00.000000Z', 'Z', 1)");
  auto list = repo.watchAll();
  QStringList labels;
  for (const auto& r : list->value()) labels << r.value("label").toString();
  EXPECT_EQ(labels, (QStringList{"Z", "Y", "X"}));
}

}  // namespace
