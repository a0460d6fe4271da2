/*
 * Checks the asbestos repository against a dossier database opened under a test documents root,
 * then the list, decision and result rules and the JSON readers, which need no database. The
 * fixture tests carry the ids returned by the add calls from step to step and read back through
 * the repository or by SQL on the same connection. Zones, samples and one survey row per mission
 * type share that database, so numbering and deletion depend on the order of the calls. The rule
 * tests pass literal texts, maps and JSON to free functions, and two of them also run over the
 * bundled norm.
 */
#include <QDir>
#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

#include "shared/provider_scope.h"
#include "data/dossier/dossier_db.h"
#include "features/amiante/amiante_norme.h"
#include "features/amiante/amiante_providers.h"
#include "features/amiante/amiante_releve.h"
#include "features/amiante/amiante_repository.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

// The members stand in order of dependence: docs gives the root, dossier opens under it, repo
// works on dossier. C++ destroys them in reverse, so the repository goes before the database and
// the database before its folder.
class AmianteRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/A");
    repo = std::make_unique<AmianteRepository>(dossier, "DTA");
  }
  SqliteDb& db() { return dossier->db(); }
  // The optional is dereferenced unchecked, so the id must belong to an existing row. A deleted
  // zone qualifies, since zpso() still finds it.
  QString numero(const QString& zpsoId) { return repo->zpso(zpsoId)->value("numero_zpso").toString(); }
  // Keeps the order zpsos() returns, so comparing the whole list checks the order too.
  QStringList numerosZpso() {
    QStringList out;
    for (const QVariantMap& z : repo->zpsos()) out << z.value("numero_zpso").toString();
    return out;
  }

  TempDocuments docs;
  TestClock clock{"2026-03-05T09:00:00Z", std::chrono::seconds(1)};
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<AmianteRepository> repo;
};

TEST_F(AmianteRepositoryTest, EachMissionTypeHasOneDiagnosticRowCreatedOnFirstRead) {
  // Listing the zones comes before the count: by then the survey row exists, though diag() has not
  // been called yet.
  EXPECT_TRUE(repo->zpsos().isEmpty());
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM diag_amiante").toInt(), 1);
  const QVariantMap row = repo->diag();
  EXPECT_EQ(row.value("type_mission").toString(), QString("DTA"));
  EXPECT_EQ(row.value("is_finished").toInt(), 0);
  // A second read must find the same row; a creation on each read would change the id here.
  EXPECT_EQ(repo->diag().value("id"), row.value("id"));

  // Same dossier, other type: the type picks the survey row, not the connection, hence two rows in
  // the count below.
  AmianteRepository raat(dossier, "RAAT");
  EXPECT_NE(raat.diag().value("id"), row.value("id"));
  EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM diag_amiante").toInt(), 2);

  // A zone of one type is not a zone of the other.
  repo->addZpso();
  EXPECT_TRUE(raat.zpsos().isEmpty());
}

TEST_F(AmianteRepositoryTest, UpdatesWriteKnownColumnsOnly) {
  repo->updateDiag({{"laboratoire", "LabX"}, {"is_finished", 1}});
  EXPECT_EQ(repo->diag().value("laboratoire").toString(), QString("LabX"));
  EXPECT_EQ(repo->diag().value("is_finished").toInt(), 1);
  const QString z = repo->addZpso();
  // SQL cannot bind a column name as a parameter, so a key has to be matched against known
  // columns. This one holds a piece of an UPDATE and is refused whole.
  EXPECT_THROW(repo->updateZpso(z, {{"nom = 'x', materiau", "y"}}), std::runtime_error);
  // The map is refused as a whole: the unknown key throws, and the read below still finds the old
  // type.
  EXPECT_THROW(repo->updateDiag({{"type_mission", "RAAT"}, {"nope", 1}}), std::runtime_error);
  EXPECT_EQ(repo->diag().value("type_mission").toString(), QString("DTA")) << "nothing written";
  repo->updateZpso(z, {{"statut_conservation", "AC1"}, {"localisation", "Cave"}});
  EXPECT_EQ(repo->zpso(z)->value("statut_conservation").toString(), QString("AC1"));
}

TEST_F(AmianteRepositoryTest, ZoneNumbersNeverRepeatAmongLiveZones) {
  const QString z1 = repo->addZpso();
  const QString z2 = repo->addZpso();
  const QString z3 = repo->addZpso();
  EXPECT_EQ(numero(z1), QString("ZPSO_0001"));
  EXPECT_EQ(numero(z3), QString("ZPSO_0003"));
  // With 1 and 3 live, the next number is 4: one above the highest live number. Counting the live
  // zones would give 3 again, and filling the gap would reuse 2.
  repo->deleteZpso(z2);
  const QString z4 = repo->addZpso();
  EXPECT_EQ(numero(z4), QString("ZPSO_0004"));
  EXPECT_EQ(numerosZpso(), QStringList({"ZPSO_0001", "ZPSO_0003", "ZPSO_0004"}));
  // Once zone 4 is deleted the highest live number is 3, so 4 is given again, although the deleted
  // row still carries it.
  repo->deleteZpso(z4);
  EXPECT_EQ(numero(repo->addZpso()), QString("ZPSO_0004")) << "the highest freed number is free again";
  EXPECT_TRUE(repo->zpso(z2)->value("deleted_at").isValid()) << "a deleted zone still reads by id";
  EXPECT_FALSE(repo->zpso("inconnu").has_value());
}

TEST_F(AmianteRepositoryTest, SamplesAreNumberedAcrossZonesAndGoWithTheirZone) {
  const QString z1 = repo->addZpso();
  const QString z2 = repo->addZpso();
  // One sample goes to z1 and two to z2. The count runs over both zones, so p2 is Ech_0002
  // although it is the first of its own zone.
  const QString p1 = repo->addPrelevement(z1);
  const QString p2 = repo->addPrelevement(z2);
  const QString p3 = repo->addPrelevement(z2);
  EXPECT_EQ(repo->prelevement(p1)->value("numero_echantillon").toString(), QString("Ech_0001"));
  EXPECT_EQ(repo->prelevement(p2)->value("numero_echantillon").toString(), QString("Ech_0002"));
  EXPECT_EQ(repo->prelevement(p2)->value("resultat_labo").toString(), QString("En attente"));
  EXPECT_EQ(repo->prelevements(z2).size(), 2);
  EXPECT_EQ(repo->prelevements().size(), 3);

  // Deleting the zone marks its sample deleted as well. Ech_0002 and Ech_0003 stay live, so the
  // next sample is Ech_0004 and the freed Ech_0001 is not filled in.
  repo->deleteZpso(z1);
  EXPECT_EQ(repo->prelevements().size(), 2);
  EXPECT_TRUE(repo->prelevement(p1)->value("deleted_at").isValid());
  const QString p4 = repo->addPrelevement(z2);
  EXPECT_EQ(repo->prelevement(p4)->value("numero_echantillon").toString(), QString("Ech_0004"))
      << "Ech_0003 is still live";
  EXPECT_FALSE(repo->prelevement(p3)->value("deleted_at").isValid());
}

TEST_F(AmianteRepositoryTest, SampleIsPrefilledFromItsZone) {
  const QString z = repo->addZpso();
  repo->updateZpso(z, {{"nom", "Plafond"}, {"materiau", "Dalles de faux plafond"}});
  // The zone is filled before the sample is added, since the sample takes its values from the zone
  // at that moment: nom becomes composant, materiau becomes nature_materiau, and both texts lead
  // to the list.
  const QVariantMap p = *repo->prelevement(repo->addPrelevement(z));
  EXPECT_EQ(p.value("composant").toString(), QString("Plafond"));
  EXPECT_EQ(p.value("nature_materiau").toString(), QString("Dalles de faux plafond"));
  EXPECT_EQ(p.value("liste").toString(), QString("A"));
  EXPECT_EQ(p.value("zpso_id").toString(), z);
  // This pair names an item of the norm, so the list is that of its group there, B.
  const QString fromNorm = repo->addZpso();
  repo->updateZpso(fromNorm, {{"nom", "Portes coupe-feu"}, {"materiau", "Joints (tresses)"}});
  EXPECT_EQ(repo->prelevement(repo->addPrelevement(fromNorm))->value("liste").toString(), QString("B"));

  // An id with no zone behind it still gives a sample: both texts stay empty and the list falls to
  // C, as for an empty text.
  const QVariantMap orphan = *repo->prelevement(repo->addPrelevement("disparue"));
  EXPECT_EQ(orphan.value("composant").toString(), QString());
  EXPECT_EQ(orphan.value("nature_materiau").toString(), QString());
  EXPECT_EQ(orphan.value("liste").toString(), QString("C"));
}

TEST(AmianteRules, AutoListe) {
  // The first text names a ceiling tile and a floor tile and still reads A. A text that matches
  // nothing, the empty one included, gives C. FLOCAGE and FAÇADE show that case is ignored, for
  // accented letters too.
  const QList<std::pair<QString, QString>> cases{{"Dalles de faux plafond, dalle de sol", "A"},
                                                  {"dalle vinyle", "B"},
                                                  {"", "C"},
                                                  {"FLOCAGE", "A"},
                                                  {"Calorifugeage", "A"},
                                                  {"Enduit de FAÇADE", "B"},
                                                  {"Colle de carrelage", "B"},
                                                  {"Joint de fenêtre", "C"}};
  for (const auto& [text, liste] : cases) EXPECT_EQ(autoListe(text), liste) << text.toStdString();
}

// A zone taken from the norm reads its list from the norm, not from its words: list B
// holds sprayed coatings, fire dampers and door seals, list C holds ducts, floor tiles
// and roofing; free text keeps the word rule.
TEST(AmianteRules, ListeFromTheNormItemElseFromTheText) {
  struct Case {
    QString partie, ouvrage, liste;
  };
  // The third row repeats the first with other case and outer spaces, so the lookup trims and
  // folds both texts. "BC" is an item held by two lists. "Sol cuisine" is not a part named by the
  // norm, so its vinyl tile falls to the word rule and reads B, while the norm's own floor tiles
  // read C.
  const QList<Case> cases{
      {"Murs et poteaux", "Enduits projetés", "B"},
      {"Clapets / volets coupe-feu", "Clapets coupe-feu", "B"},
      {"  murs et poteaux ", "ENDUITS PROJETÉS", "B"},
      {"Revêtements de sols (dalles, lés)", "Dalles de sol et leur colle", "C"},
      {"Conduits de fluides (air, eau, autres fluides)", "Conduits, enveloppes de calorifuges, joints", "C"},
      {"Plaques ondulées", "Plaques en fibres-ciment", "C"},
      {"Flocages", "Flocage", "A"},
      {"Vide-ordures", "Conduits", "BC"},
      {"Sol cuisine", "dalle vinyle", "B"},
      {"Joint de fenêtre", "", "C"},
      {"", "", "C"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(listeAmiante(c.partie, c.ouvrage), c.liste) << (c.partie + " | " + c.ouvrage).toStdString();

  // Every item of the bundled norm reads as the list (or lists) that hold it.
  ProviderScope scope;
  // In a title such as "Liste A", characters 0 to 4 are the word, 5 is the space and 6 the letter.
  // The test asks for containment because an item of two lists reads "BC".
  for (const GroupeNorme& g : *scope.read(amianteNormeProvider))
    for (const OuvrageNorme& item : g.items)
      EXPECT_TRUE(listeAmiante(item.partie, item.ouvrage).contains(g.groupe.at(6)))
          << (g.groupe + " : " + item.partie + " | " + item.ouvrage).toStdString();

  const NormeAmiante small = parseNormeAmiante(Json::parse(R"({"tableau_a1":[
    {"groupe":"Liste C — Sols","items":[{"partie":"Sol","ouvrage":"Dalles"}]},
    {"groupe":"Autres","items":[{"partie":"Mur","ouvrage":"Enduit"}]}]})"));
  // A match in a group whose title names no list gives an empty text, and so does a part without
  // its work, even though "Sol" alone is in the norm.
  EXPECT_EQ(listeDansNorme(small, "sol", "dalles"), "C");
  EXPECT_EQ(listeDansNorme(small, "Mur", "Enduit"), "");
  EXPECT_EQ(listeDansNorme(small, "Sol", ""), "");
}

TEST(AmianteRules, DecisionsAndMissionTypes) {
  for (const QString type : {"RAAT", "DAAT"}) {
    const QStringList d = decisionsForMission(type);
    // The size is asserted before first() is called, which needs a list that is not empty. DTA
    // offers four decisions, these two types three.
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d.first(), QString("Par analyse laboratoire"));
    EXPECT_FALSE(d.contains("Par jugement de l'opérateur"));
  }
  EXPECT_EQ(decisionsForMission("DTA"),
            QStringList({"Par analyse laboratoire", "Par jugement de l'opérateur", "Sur document consulté",
                         "Sur ancienne analyse"}));
  EXPECT_EQ(amianteMissionType("DAAT").label, QString("Repérage Avant Démolition (RAAD)"));
  EXPECT_EQ(amianteMissionType("DAPP").listes, QStringList({"A"}));
  EXPECT_EQ(amianteMissionType("Vente").listes, QStringList({"A", "B"}));
  EXPECT_EQ(amianteMissionType("RAAT").listes, QStringList({"A", "B", "C", "AC", "BC"}));
  // An unknown type is not an error: it gets a general label and the lists A, B and C.
  EXPECT_EQ(amianteMissionType("Autre").label, QString("Amiante"));
  EXPECT_EQ(amianteMissionType("Autre").listes, QStringList({"A", "B", "C"}));
}

TEST_F(AmianteRepositoryTest, UnsettledZonesAndPresence) {
  const QString attente = repo->addZpso();
  repo->updateZpso(attente, {{"nom", "  Plafond  "}});
  const QString pa = repo->addPrelevement(attente);
  const QString pb = repo->addPrelevement(attente);
  // One negative result does not settle the zone, because pb still has the "En attente" it was
  // created with.
  repo->updatePrelevement(pa, {{"resultat_labo", "Négatif"}});

  const QString document = repo->addZpso();
  // A decision settles a zone for this list even with no result: ZPSO_0002 is absent below.
  repo->updateZpso(document, {{"decision_amiante", "Sur document consulté"}});

  const QString vide = repo->addZpso();
  const QString videDecision = repo->addZpso();
  // An empty decision has to count as none, like the null of a zone just added.
  repo->updateZpso(videDecision, {{"nom", "Sol"}, {"decision_amiante", ""}});

  // An entry is the number, one space and the name, trimmed at its ends: "ZPSO_0001" and "
  // Plafond  " give three spaces inside and none after. A zone without a name leaves its bare
  // number.
  EXPECT_EQ(repo->zpsosNonStatuees(), QStringList({"ZPSO_0001   Plafond", "ZPSO_0003", "ZPSO_0004 Sol"}));
  EXPECT_FALSE(repo->hasAmiante());

  repo->updatePrelevement(pb, {{"resultat_labo", "Positif"}});
  EXPECT_TRUE(repo->hasAmiante());
  // Both samples are now negative, which settles the first zone and takes the only positive away
  // before the next zone is tried.
  repo->updatePrelevement(pb, {{"resultat_labo", "Négatif"}});
  repo->updateZpso(vide, {{"resultat_evaluation", "Positif"}, {"decision_amiante", "Par jugement de l'opérateur"}});
  EXPECT_TRUE(repo->hasAmiante()) << "a zone settled positive without sample";
  EXPECT_EQ(repo->zpsosNonStatuees(), QStringList({"ZPSO_0004 Sol"}));
  repo->deleteZpso(vide);
  EXPECT_FALSE(repo->hasAmiante());
}

TEST(AmianteRules, ZoneResult) {
  // The maps hold just the columns the rule is tested on. A sample belongs to a zone when its
  // zpso_id equals the zone's id.
  const QVariantMap open{{"id", "z"}}, positive{{"id", "z"}, {"resultat_evaluation", "Positif"}},
      negative{{"id", "z"}, {"resultat_evaluation", "Négatif"}},
      detected{{"id", "z"}, {"resultat_evaluation", "Négatif"}, {"decision_amiante", "Amiante détecté"}};
  const QVariantMap attente{{"zpso_id", "z"}, {"resultat_labo", "En attente"}},
      neg{{"zpso_id", "z"}, {"resultat_labo", "Négatif"}}, pos{{"zpso_id", "z"}, {"resultat_labo", "Positif"}},
      elsewhere{{"zpso_id", "y"}, {"resultat_labo", "Positif"}};
  // at(0) is valid because one zone goes in.
  const auto resultatZpso = [](const QVariantMap& zone, const QList<QVariantMap>& samples) {
    return amianteReleve(QList<QVariantMap>{zone}, samples).zones.at(0).resultat;
  };
  EXPECT_EQ(resultatZpso(open, {}), ResultatZpso::ouvert);
  EXPECT_EQ(resultatZpso(open, {attente}), ResultatZpso::ouvert);
  EXPECT_EQ(resultatZpso(open, {neg}), ResultatZpso::negatif);
  // A sample still waiting keeps the zone open although the other is negative.
  EXPECT_EQ(resultatZpso(open, {neg, attente}), ResultatZpso::ouvert);
  // A positive from any of the three sources wins: a sample over the zone's own negative, the
  // zone's evaluation over a negative sample, and the decision "Amiante détecté" over two
  // negatives.
  EXPECT_EQ(resultatZpso(negative, {attente, pos}), ResultatZpso::positif);
  EXPECT_EQ(resultatZpso(positive, {neg}), ResultatZpso::positif);
  EXPECT_EQ(resultatZpso(negative, {}), ResultatZpso::negatif);
  EXPECT_EQ(resultatZpso(detected, {neg}), ResultatZpso::positif);
  EXPECT_EQ(resultatZpso(open, {elsewhere}), ResultatZpso::ouvert);
}

TEST_F(AmianteRepositoryTest, ListColumnsKeepUnreadableTextAside) {
  const QString z = repo->addZpso();
  repo->saveZpsoList(z, "pieces_concernees", {"p1", "p2"});
  EXPECT_EQ(repo->zpso(z)->value("pieces_concernees").toString(), QString(R"(["p1","p2"])"));
  // Written by SQL to get a text that does not parse: the closing bracket is missing.
  db().execute("UPDATE zpso_amiante SET photos = '[\"a.jpg\"' WHERE id = ?", {z});
  EXPECT_TRUE(AmianteRepository::textList(*repo->zpso(z), "photos").isEmpty());
  // textList() reads the broken text as empty, so a plain save would lose it. The save first
  // copies the old text to a file and returns its path, relative to the dossier's folder.
  const std::optional<QString> kept = repo->saveZpsoList(z, "photos", {"b.jpg"});
  ASSERT_TRUE(kept.has_value());
  QFile copy(QDir(dossier->dir()).filePath(*kept));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("[\"a.jpg\""));
  EXPECT_EQ(AmianteRepository::textList(*repo->zpso(z), "photos"), QStringList({"b.jpg"}));
}

TEST(AmianteAssets, NormAndPresetsReadInEitherForm) {
  const Json presetObject = Json::parse(R"({"presets":[{"nom_zpso":"Sol","materiau_suspect":"Dalles","caracteristiques":"30x30"}]})");
  const Json presetList = Json::parse(R"([{"nom_zpso":"Sol","materiau_suspect":"Dalles"}])");
  // Presets are read from an object with a "presets" key or from a bare array. A missing
  // caracteristiques reads as empty, but an object without the key throws instead of giving no
  // presets.
  EXPECT_EQ(parsePresetsAmiante(presetObject).first().caracteristiques, QString("30x30"));
  ASSERT_EQ(parsePresetsAmiante(presetList).size(), 1);
  EXPECT_EQ(parsePresetsAmiante(presetList).first().materiauSuspect, QString("Dalles"));
  EXPECT_EQ(parsePresetsAmiante(presetList).first().caracteristiques, QString());
  EXPECT_THROW(parsePresetsAmiante(Json::parse(R"({"autre":[]})")), std::runtime_error);

  // The bundled files read, and their items lead to lists A and B.
  ProviderScope scope;
  const NormeAmiante norme = *scope.read(amianteNormeProvider);
  ASSERT_GE(norme.size(), 3);
  QStringList listes;
  bool aide = false;
  for (const GroupeNorme& g : norme)
    for (const OuvrageNorme& item : g.items) {
      listes << autoListe(item.partie + " " + item.ouvrage);
      aide = aide || !item.aideDecision.trimmed().isEmpty();
    }
  EXPECT_TRUE(listes.contains("A"));
  EXPECT_TRUE(listes.contains("B"));
  EXPECT_TRUE(aide);
  EXPECT_FALSE(scope.read(amiantePresetsProvider)->isEmpty());

  // The annex's three lists, grouped by part of the building; list A items read as list A.
  for (const char* liste : {"Liste A", "Liste B", "Liste C"})
    EXPECT_TRUE(std::any_of(norme.begin(), norme.end(), [&](const GroupeNorme& g) { return g.groupe.startsWith(liste); }))
        << liste;
  for (const GroupeNorme& g : norme) {
    EXPECT_FALSE(g.items.isEmpty()) << g.groupe.toStdString();
    for (const OuvrageNorme& item : g.items) {
      EXPECT_FALSE(item.partie.isEmpty() || item.ouvrage.isEmpty()) << g.groupe.toStdString();
      // Only list A is held to the word rule. Elsewhere the two may differ: floor tiles are list C
      // in the norm while "dalle vinyle" reads B by its words.
      if (g.groupe.startsWith("Liste A")) EXPECT_EQ(autoListe(item.partie + " " + item.ouvrage), "A");
    }
  }
}

TEST(AmianteAssets, NormSearchIgnoresCaseAndHidesEmptyGroups) {
  const NormeAmiante norme = parseNormeAmiante(Json::parse(R"({"tableau_a1":[
    {"groupe":"Plafonds","items":[{"partie":"Plafond","ouvrage":"Flocage"},{"partie":"Faux plafond","ouvrage":"Dalles"}]},
    {"groupe":"Sols","items":[{"partie":"Sol","ouvrage":"Dalles vinyle","aide_decision":"Voir la colle"}]}]})"));
  // A search of spaces alone filters nothing.
  EXPECT_EQ(filterNorme(norme, "  ").size(), 2);
  const NormeAmiante lower = filterNorme(norme, "flocage");
  const NormeAmiante upper = filterNorme(norme, " FLOCAGE ");
  ASSERT_EQ(upper.size(), 1);
  EXPECT_EQ(upper.first().groupe, QString("Plafonds"));
  ASSERT_EQ(upper.first().items.size(), 1);
  EXPECT_EQ(upper.first().items.first().partie, lower.first().items.first().partie);
  // The search is one run of text, looked for in the work followed by the part. "Dalles vinyle
  // Sol" contains "vinyle sol" but not "dalles sol".
  EXPECT_EQ(filterNorme(norme, "dalles sol").size(), 0) << "works, then part";
  EXPECT_EQ(filterNorme(norme, "vinyle sol").first().items.first().aideDecision, QString("Voir la colle"));
  EXPECT_THROW(parseNormeAmiante(Json::parse(R"({"groupes":[]})")), std::runtime_error);
}

}  // namespace
