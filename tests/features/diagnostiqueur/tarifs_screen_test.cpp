#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "features/diagnostiqueur/tarif_editor_dialog.h"
#include "features/diagnostiqueur/tarifs_repository.h"
#include "features/diagnostiqueur/tarifs_screen.h"
#include "features/missions/price_from_tarifs.h"
#include "profile_db.h"
#include "shared/clickable_card.h"
#include "support/type_text.h"

#include "support/widget_text.h"

namespace {

class TarifsScreenTest : public ::testing::Test {
 protected:
  ProfileDb tables;
  std::shared_ptr<TarifsRepository> repo = std::make_shared<TarifsRepository>(*tables.db);
  TarifsScreen screen{repo, std::shared_ptr<TarifsScreen::Rows>(repo->watchAll())};
  QList<ClickableCard*> cards() { return screen.findChildren<ClickableCard*>("tarifCard"); }
  // The page follows its data while shown.
  void SetUp() override { screen.show(); }
};

// Prices typed as French users write them, with groups of three and the sign, are stored and
// shown back the same way.
TEST_F(TarifsScreenTest, PricesTypedWithGroupsAndTheSignAreTaken) {
  const struct {
    const char* typed;
    double stored;
    const char* shown;
  } cases[] = {
      {"1 500", 1500, "1\u202F500,00\u00A0€ HT"},
      {"1 500,50", 1500.5, "1\u202F500,50\u00A0€ HT"},
      {"250 €", 250, "250,00\u00A0€ HT"},
      {"1 250,50 €", 1250.5, "1\u202F250,50\u00A0€ HT"},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TarifEditorDialog* editor = screen.openEditor();
    typeText(editor->labelField(), QString("Tarif %1").arg(made));
    typeText(editor->prixField(), QString::fromUtf8(c.typed));
    QTest::mouseClick(buttonWithText(editor, "Enregistrer"), Qt::LeftButton);
    ++made;
    ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == made; }, 2000));
    const auto row = tables.db->db().selectOne("SELECT prix_ht FROM tarifs WHERE label = ?", {QString("Tarif %1").arg(made - 1)});
    ASSERT_TRUE(row.has_value());
    EXPECT_DOUBLE_EQ(row->value("prix_ht").toDouble(), c.stored);
    bool shown = false;
    for (ClickableCard* card : cards()) shown = shown || labelTexts(card).contains(QString::fromUtf8(c.shown));
    EXPECT_TRUE(shown);
  }
}

TEST_F(TarifsScreenTest, CreateFromTheEmptyStateWithADecimalComma) {
  screen.resize(900, 700);
  screen.show();
  EXPECT_TRUE(labelTexts(&screen).contains("Aucun tarif configuré"));
  QPushButton* first = screen.findChild<QPushButton*>("addFirstTarif");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), "Ajouter un tarif");

  TarifEditorDialog* editor = screen.openEditor();
  EXPECT_EQ(editor->windowTitle(), "Nouveau tarif");
  EXPECT_EQ(editor->tvaField()->text(), "20");
  EXPECT_TRUE(editor->activeSwitch()->isChecked());
  EXPECT_FALSE(editor->samplePriceShown());
  typeText(editor->labelField(), "Diagnostic de performance énergétique");
  typeText(editor->prixField(), "89,90");
  QTest::mouseClick(buttonWithText(editor, "DPE"), Qt::LeftButton);
  QTest::mouseClick(buttonWithText(editor, "Enregistrer"), Qt::LeftButton);

  ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 1; }, 2000));
  const QStringList texts = labelTexts(cards()[0]);
  EXPECT_TRUE(texts.contains("Diagnostic de performance énergétique"));
  EXPECT_TRUE(texts.contains("DPE"));
  EXPECT_TRUE(texts.contains("89,90\u00A0€ HT"));
  EXPECT_TRUE(texts.contains("107,88\u00A0€ TTC · TVA 20%"));
  const auto row = tables.db->db().selectOne("SELECT * FROM tarifs");
  EXPECT_DOUBLE_EQ(row->value("prix_ht").toDouble(), 89.9);
  EXPECT_DOUBLE_EQ(row->value("prix_prelevement_ht").toDouble(), 0);
}

TEST_F(TarifsScreenTest, AHapLineIsCreatedAndPricesAHapSurvey) {
  TarifEditorDialog* editor = screen.openEditor();
  typeText(editor->labelField(), "Repérage amiante et HAP des enrobés");
  typeText(editor->prixField(), "180");
  QTest::mouseClick(buttonWithText(editor, "HAP"), Qt::LeftButton);
  EXPECT_FALSE(editor->samplePriceShown());
  QTest::mouseClick(buttonWithText(editor, "Enregistrer"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 1; }, 2000));
  EXPECT_TRUE(labelTexts(cards()[0]).contains("HAP"));
  EXPECT_EQ(tables.db->db().scalar("SELECT type_diagnostic FROM tarifs").toString(), "HAP");
  // A mission ordering the survey finds its price in the list.
  const QList<TarifMap> global =
      tarifMaps(tables.db->db().select("SELECT type_diagnostic, prix_ht, tva FROM tarifs WHERE is_active = 1"));
  EXPECT_EQ(computePriceFromTarifs({"HAP", "Gaz"}, {}, global), 180.0);
}

TEST_F(TarifsScreenTest, AnEmptyLabelSavesNothing) {
  TarifEditorDialog* editor = screen.openEditor();
  typeText(editor->prixField(), "120");
  QTest::mouseClick(buttonWithText(editor, "Enregistrer"), Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_EQ(tables.db->db().scalar("SELECT COUNT(*) FROM tarifs").toInt(), 0);
}

TEST_F(TarifsScreenTest, AsbestosSamplePriceEditingAndDimmedInactiveRows) {
  repo->create(*TarifInput::parse("Repérage amiante", QString("Amiante DAPP"), "250", "20", "35", true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 1; }, 2000));
  EXPECT_TRUE(labelTexts(cards()[0]).contains("Amiante DAPP · + 35\u00A0€/prélèvement"));

  const Tarif stored = Tarif::fromRow(tables.db->db().selectOne("SELECT * FROM tarifs")->toMap());
  TarifEditorDialog* editor = screen.openEditor(stored);
  EXPECT_EQ(editor->windowTitle(), "Modifier le tarif");
  EXPECT_TRUE(editor->samplePriceShown());
  EXPECT_EQ(editor->prelevementField()->text(), "35,0");
  QTest::mouseClick(buttonWithText(editor, "Gaz"), Qt::LeftButton);
  EXPECT_FALSE(editor->samplePriceShown()) << "the sample price shows only for asbestos kinds";
  editor->activeSwitch()->setChecked(false);
  QTest::mouseClick(buttonWithText(editor, "Enregistrer"), Qt::LeftButton);

  ASSERT_TRUE(QTest::qWaitFor([&] {
    return cards().size() == 1 && labelTexts(cards()[0]).contains("Gaz · + 35\u00A0€/prélèvement");
  }, 2000)) << "a hidden sample price keeps its value";
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(cards()[0]->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.5);
}

TEST_F(TarifsScreenTest, LongPressAsksThenDeletes) {
  screen.show();
  repo->create(*TarifInput::parse("DPE", QString("DPE"), "100", "20", "", true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 1; }, 2000));
  Q_EMIT cards()[0]->longPressed();
  QDialog* confirm = screen.findChild<QDialog*>("confirmDialog");
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(labelTexts(confirm).contains("Supprimer ce tarif ?"));
  EXPECT_NE(buttonWithText(confirm, "Annuler"), nullptr);
  QTest::mouseClick(buttonWithText(confirm, "Supprimer"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards().isEmpty(); }, 2000));
  EXPECT_FALSE(tables.db->db().scalar("SELECT deleted_at FROM tarifs").isNull());
}

// A write of the price list touches the cards of the prices it names only: patched in
// place, added or removed at their place; a write elsewhere touches none, and a page not
// shown catches up once when shown.
TEST_F(TarifsScreenTest, AWriteTouchesOnlyTheCardsOfThePricesItNames) {
  QStringList ids;
  for (const char* label : {"A", "B", "C"})
    ids << repo->create(*TarifInput::parse(label, QString("DPE"), "100", "20", "", true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 3; }, 2000));
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  const auto cardOf = [&](const QString& id) -> ClickableCard* {
    for (ClickableCard* c : cards())
      if (c->property("tarifId").toString() == id) return c;
    return nullptr;
  };
  const auto shownOrder = [&] {
    QStringList labels;
    QLayout* column = screen.findChild<QWidget*>("tarifCards")->layout();
    for (int i = 0; i < column->count(); ++i)
      labels << column->itemAt(i)->widget()->findChild<QLabel*>("tarifLabel")->text();
    return labels;
  };
  ClickableCard* a = cardOf(ids[0]);
  ClickableCard* b = cardOf(ids[1]);
  ClickableCard* c = cardOf(ids[2]);
  const int builds = screen.builds();
  int patches = screen.patches();
  auto expectPatches = [&](int more) {
    EXPECT_EQ(screen.patches() - patches, more);
    patches = screen.patches();
    EXPECT_EQ(screen.builds(), builds) << "the list is never made whole";
  };

  tables.db->db().execute("INSERT INTO diagnostiqueur (id, updated_at, nom) VALUES ('p1', '2026-01-01', 'Martin')");
  settle();
  expectPatches(0);

  repo->update(ids[1], *TarifInput::parse("B", QString("DPE"), "150", "20", "", false));
  settle();
  expectPatches(1);
  EXPECT_EQ(cardOf(ids[1]), b) << "the card written is patched, not made again";
  EXPECT_TRUE(labelTexts(b).contains("150,00\u00A0€ HT"));
  EXPECT_NE(b->graphicsEffect(), nullptr) << "an inactive price is dimmed";
  EXPECT_EQ(shownOrder(), (QStringList{"A", "B", "C"}));

  const QString d = repo->create(*TarifInput::parse("D", QString("Gaz"), "90", "20", "", true));
  settle();
  expectPatches(1);
  EXPECT_EQ(shownOrder(), (QStringList{"A", "B", "C", "D"}));

  repo->softDelete(ids[0]);
  settle();
  expectPatches(1);
  EXPECT_EQ(shownOrder(), (QStringList{"B", "C", "D"}));

  tables.db->db().execute("UPDATE tarifs SET ordre = -1 WHERE id = ?", {ids[2]});
  settle();
  expectPatches(1);
  EXPECT_EQ(shownOrder(), (QStringList{"C", "B", "D"})) << "a price whose place changed moves there";
  EXPECT_EQ(cardOf(ids[1]), b);
  EXPECT_EQ(cardOf(ids[2]), c);
  EXPECT_EQ(cardOf(ids[0]), nullptr);
  EXPECT_NE(a, nullptr);

  screen.hide();
  repo->update(ids[1], *TarifInput::parse("B2", QString("DPE"), "150", "20", "", true));
  repo->update(d, *TarifInput::parse("D2", QString("Gaz"), "95", "20", "", true));
  settle();
  expectPatches(0);
  screen.show();
  settle();
  expectPatches(2);
  EXPECT_EQ(shownOrder(), (QStringList{"C", "B2", "D2"}));
  EXPECT_EQ(b->graphicsEffect(), nullptr) << "active again, no longer dimmed";

  // The card tapped opens the price as stored now.
  Q_EMIT b->clicked();
  auto* editor = screen.findChild<TarifEditorDialog*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->labelField()->text(), "B2");
}

}  // namespace
