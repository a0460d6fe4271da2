/*
 * Tests the import service directly on a database, without any user interface. A property import
 * matches file rows to a client's stored properties by a merge key, then creates, updates,
 * preserves or flags as orphans, and returns the counts; a client import simply adds. The fixture
 * seeds clients c1 and c2, store() adds properties with chosen stamps, and snapshot() gives the
 * text that shows whether a failed import left traces. Time comes from a test clock that steps one
 * second per reading, so clock.at(n) is the stamp of reading n and also reveals how often the
 * service read it.
 */
#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "support/main_db_fixture.h"
#include "features/clients/import_format_error.h"
#include "features/clients/import_service.h"
#include "support/test_clock.h"

namespace {

using std::chrono::seconds;

const char* const kT0 = "2026-03-05T09:15:30Z";

// Wraps rows in the envelope importBiens accepts: the expected type marker and a "biens" array.
Json estate(Json rows) { return Json{{"type", "tarvelinko_patrimoine"}, {"biens", std::move(rows)}}; }
// A braced list of rows is always an array: a braced single Json is a copy for
// clang and a one-element array for g++.
Json estate(std::initializer_list<Json> rows) { return estate(Json(std::vector<Json>(rows))); }

// Carries no street on purpose of comparison: a stored property that gets overwritten by such a
// row ends with an empty adresseRue. The default town keeps a row from being ignored when its lot
// is empty.
Json row(const char* groupe, const char* lot, const char* porte, const char* ville = "Lyon") {
  return Json{{"numero_groupe", groupe}, {"numero_lot", lot}, {"numero_porte", porte}, {"ville", ville}};
}

class ImportServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"c1", "c2"})
      db.clients().insert(ClientsCompanion{.id = QString(id), .updatedAt = QString("2026-01-01T00:00:00.000000Z")});
  }
  // A stored property of a client with its bookkeeping stamps.
  QString store(const QString& clientId, const char* groupe, const char* lot, const char* porte,
                const QString& lastImportedAt = {}, const QString& lastManualEditAt = {},
                const QString& orphanedAt = {}) {
    // Ids run s1, s2 and so on within a test, so they cannot clash with each other.
    const QString id = QString("s%1").arg(++stored_);
    BiensCompanion b;
    b.id = id;
    b.clientId = clientId;
    b.updatedAt = QString("2026-01-01T00:00:00.000000Z");
    b.numeroGroupe = QString(groupe);
    b.numeroLot = QString(lot);
    b.numeroPorte = QString(porte);
    // A marker value: if it is still there after an import, the property was not rewritten, since
    // row() supplies no street.
    b.adresseRue = QString("rue ancienne");
    b.lastImportedAt = lastImportedAt;
    b.lastManualEditAt = lastManualEditAt;
    b.importOrphanedAt = orphanedAt;
    db.biens().insert(b);
    return id;
  }
  // The id must exist, because the lookup result is dereferenced without a check.
  Bien bien(const QString& id) { return *db.biens().byId(id); }
  std::vector<Bien> biensOf(const QString& clientId) {
    // Rowid order follows insertion here, so after a first import element i corresponds to row i
    // of the file.
    return db.biens().get({.where = "client_id = ?", .params = {clientId}, .orderBy = "rowid"});
  }
  // Every row of both tables as text, to compare a database before and after.
  QString snapshot() {
    QString out;
    for (const Client& c : db.clients().get({.orderBy = "rowid"})) out += c.toString() + "\n";
    for (const Bien& b : db.biens().get({.orderBy = "rowid"})) out += b.toString() + "\n";
    return out;
  }

  // Declaration order matters: the database needs the path from main, and the service needs the
  // database. The clock comes first, so it is in place before both and outlives them.
  TestClock clock{kT0, seconds(1)};
  MainDbFixture main;
  DriftDb db{main.path()};
  ImportService service{db};
  int stored_ = 0;
};

TEST_F(ImportServiceTest, WrongFilesAreRefusedBeforeAnyWrite) {
  const QString before = snapshot();
  // Each entry is wrong for both importers. The second has the clients marker but no "clients"
  // array, so importClients refuses it as well. The last has a number as its type, which must give
  // the same format error and not a JSON type exception, as that would escape the handlers below.
  const Json bad[] = {
      Json::array(),
      Json{{"type", "tarvelinko_clients"}, {"biens", Json::array()}},
      Json{{"type", "tarvelinko_patrimoine"}},
      Json{{"type", "tarvelinko_patrimoine"}, {"biens", Json::object()}},
      Json{{"type", 1}, {"biens", Json::array()}},
  };
  for (const Json& file : bad) {
    try {
      service.importBiens("c1", file);
      ADD_FAILURE() << file.dump();
    } catch (const ImportFormatError& e) {
      EXPECT_EQ(e.message(), "Ce fichier n'est pas un export patrimoine Tarvelinko.");
    }
    try {
      service.importClients(file);
      ADD_FAILURE() << file.dump();
    } catch (const ImportFormatError& e) {
      EXPECT_EQ(e.message(), "Ce fichier n'est pas un export clients Tarvelinko.");
    }
  }
  EXPECT_EQ(snapshot(), before);
  // The files are refused before a timestamp is even taken.
  EXPECT_EQ(clock.reads(), 0);
}

TEST_F(ImportServiceTest, ASmallFileTwice) {
  // The keys are "12|A104|3", "12|A105|4" and "13|B1|"; an empty door still leaves a usable key.
  const Json file = estate({row("12", "A104", "3"), row("12", "A105", "4"), row("13", "B1", "")});
  EXPECT_EQ(service.importBiens("c1", file), (BiensImportResult{.created = 3}));
  const auto first = biensOf("c1");
  ASSERT_EQ(first.size(), 3u);
  for (const Bien& b : first) {
    // A single clock reading serves the whole import, so the three rows share one stamp and the
    // second import gets clock.at(1).
    EXPECT_EQ(b.lastImportedAt, clock.at(0));
    EXPECT_EQ(b.updatedAt, clock.at(0));
    EXPECT_EQ(b.syncStatus, "pending_sync");
  }

  EXPECT_EQ(service.importBiens("c1", file), (BiensImportResult{.updated = 3}));
  const auto second = biensOf("c1");
  ASSERT_EQ(second.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Same ids mean the rows were updated in place, not deleted and inserted again.
    EXPECT_EQ(second[i].id, first[i].id);
    EXPECT_EQ(second[i].lastImportedAt, clock.at(1));
    EXPECT_EQ(second[i].importOrphanedAt, "");
  }
  EXPECT_TRUE(biensOf("c2").empty());
}

TEST_F(ImportServiceTest, ImportedRowHoldsEveryConvertedValue) {
  // The values mix JSON types to exercise the conversions. Numbers and booleans become text in
  // text columns (3 gives "3", true gives "true"), and text becomes a number where it can: "1975"
  // gives 1975 and "54,5" gives 54.5, with a decimal comma accepted. "2.5" is not a whole number
  // of floors and "env. 60" is not a number, so both end as null. An empty type_bien falls back to
  // "Appartement", and the unknown key "description" leaves no trace.
  const Json file = estate({Json{
      {"adresse_numero", 12},       {"adresse_rue", "  rue des Lilas "}, {"code_postal", "69003"},
      {"ville", "Lyon"},            {"type_bien", ""},                   {"nom_residence", "Les Tilleuls"},
      {"numero_lot", "A104"},       {"niveau", "RDC"},                   {"numero_porte", 3},
      {"numero_module", "M"},       {"numero_groupe", "12"},             {"nom_groupe", "Groupe"},
      {"adresse_groupe", "ag"},     {"code_batiment", "B"},              {"nom_batiment", "Bât B"},
      {"code_entree", "E1"},        {"type_logement", "T3"},             {"typologie", "T3"},
      {"invariant_fiscal", "IF"},   {"nom_locataire", "Loc"},            {"tel_locataire", "06"},
      {"email_locataire", "l@x.fr"}, {"nom_gardien", "Gar"},             {"tel_gardien", "07"},
      {"adresse_loge_gardien", "lg"}, {"annee_construction", "1975"},    {"nb_pieces", 3},
      {"nb_etages", "2.5"},         {"surface_habitable", "54,5"},       {"surface_totale", "env. 60"},
      {"type_chauffage", ""},       {"energie_chauffage", "Gaz"},        {"type_ecs", true},
      {"energie_ecs", nullptr},     {"reference_cadastrale", "AB 12"},   {"section_cadastrale", "AB"},
      {"nommage_fichier", "nf"},    {"description", "ignorée"}}});
  ASSERT_EQ(service.importBiens("c1", file).created, 1);
  const Bien b = biensOf("c1").at(0);
  QString text = json::dump(b.toJson());
  // The id is generated, so it is masked to allow a comparison of the complete text.
  text.replace(b.id, "<id>");
  EXPECT_EQ(text,
            R"({"id":"<id>","serverId":null,"syncStatus":"pending_sync","updatedAt":"2026-03-05T09:15:30.000000Z",)"
            R"("deletedAt":null,"clientId":"c1","typeBien":"Appartement","adresseNumero":"12",)"
            R"("adresseRue":"rue des Lilas","codePostal":"69003","ville":"Lyon","pays":"France",)"
            R"("anneeConstruction":1975,"surfaceHabitable":54.5,"surfaceTotale":null,"nbPieces":3,)"
            R"("nbEtages":null,"typeChauffage":null,"energieChauffage":"Gaz","referenceCadastrale":"AB 12",)"
            R"("numeroLot":"A104","photos":"[]","documents":"[]","numeroModule":"M","numeroGroupe":"12",)"
            R"("niveau":"RDC","numeroPorte":"3","typeEcs":"true","energieEcs":"","nommageFichier":"nf",)"
            R"("sectionCadastrale":"AB","nomResidence":"Les Tilleuls","latitude":null,"longitude":null,)"
            R"("bdnbData":null,"bdnbUpdatedAt":null,"nomGroupe":"Groupe","adresseGroupe":"ag",)"
            R"("codeBatiment":"B","nomBatiment":"Bât B","codeEntree":"E1","typeLogement":"T3",)"
            R"("lastImportedAt":"2026-03-05T09:15:30.000000Z","lastManualEditAt":"","importOrphanedAt":"",)"
            R"("typologie":"T3","invariantFiscal":"IF","nomLocataire":"Loc","telLocataire":"06",)"
            R"("emailLocataire":"l@x.fr","nomGardien":"Gar","telGardien":"07","adresseLogeGardien":"lg",)"
            R"("ownerSiret":""})");
}

TEST_F(ImportServiceTest, IgnoredRowsAndInternalDuplicates) {
  // The five rows add up as 1 created, 1 duplicate and 3 ignored. A group and a door are not
  // enough to keep a row, nor is a street number alone; a lot made of spaces counts as empty.
  const Json file = estate({
      row("12", "A104", "3"),
      row("12", "A104", "3", "Paris"),                                 // same group, lot and door
      Json{{"numero_groupe", "12"}, {"numero_porte", "9"}},            // no lot, street, postcode nor town
      Json{{"numero_lot", "  "}, {"ville", nullptr}, {"adresse_numero", "5"}},
      Json::object(),
  });
  EXPECT_EQ(service.importBiens("c1", file), (BiensImportResult{.created = 1, .ignored = 3, .duplicates = 1}));
  // The first of two rows with the same key wins, so "Paris" is dropped.
  EXPECT_EQ(biensOf("c1").at(0).ville, "Lyon");
}

TEST_F(ImportServiceTest, HandEditsArePreservedAndNeverEditedRowsOverwritten) {
  // A property is preserved when its last manual edit is later than its last import, or when it
  // was edited and never imported. One with neither stamp is overwritten.
  const QString imported = "2026-02-01T10:00:00.000000Z";
  const QString edited = "2026-02-02T10:00:00.000000Z";
  const QString editedThenImported = store("c1", "1", "L1", "", imported, edited);
  // The two dates are swapped on purpose: this property was edited on 1 February and imported on
  // the 2nd, so the import may overwrite it.
  const QString importedAfterEdit = store("c1", "1", "L2", "", edited, imported);
  const QString handMadeEdited = store("c1", "1", "L3", "", "", edited);
  const QString handMadeNeverEdited = store("c1", "1", "L4", "");
  const QString before = bien(editedThenImported).toString();

  const Json file = estate({row("1", "L1", ""), row("1", "L2", ""), row("1", "L3", ""), row("1", "L4", "")});
  // The second run must give the same counts. If a preserved property received the March import
  // stamp, that would be later than its February edit, and the next run would overwrite the edit.
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(service.importBiens("c1", file), (BiensImportResult{.updated = 2, .preserved = 2})) << run;

  EXPECT_EQ(bien(editedThenImported).toString(), before);  // not rewritten, so preserved again next time
  EXPECT_EQ(bien(handMadeEdited).adresseRue, "rue ancienne");
  EXPECT_EQ(bien(importedAfterEdit).adresseRue, "");
  // The stamp of the second run, which shows that this row was rewritten both times.
  EXPECT_EQ(bien(importedAfterEdit).lastImportedAt, clock.at(1));
  const Bien overwritten = bien(handMadeNeverEdited);
  EXPECT_EQ(overwritten.lastImportedAt, clock.at(1));
  EXPECT_EQ(overwritten.ville, "Lyon");
}

TEST_F(ImportServiceTest, OrphansAreFlaggedOnceAndClearedWhenBack) {
  const QString kept = store("c1", "1", "L1", "");
  const QString gone = store("c1", "1", "L2", "");
  // Has the same key as the missing property but belongs to c2, so an import for c1 must neither
  // match nor flag it.
  const QString otherClient = store("c2", "1", "L2", "");
  const QString updatedAtBefore = bien(gone).updatedAt;

  EXPECT_EQ(service.importBiens("c1", estate({row("1", "L1", "")})), (BiensImportResult{.updated = 1, .orphans = 1}));
  EXPECT_EQ(bien(gone).importOrphanedAt, clock.at(0));
  // Flagging leaves updatedAt and syncStatus alone, so it does not look like a change to the
  // property's content.
  EXPECT_EQ(bien(gone).updatedAt, updatedAtBefore);  // the flag alone
  EXPECT_EQ(bien(gone).syncStatus, "local_only");
  EXPECT_EQ(bien(kept).importOrphanedAt, "");

  // The orphan count covers newly flagged properties: this one is still missing from the file but
  // was flagged by the first import, so it is not counted again.
  EXPECT_EQ(service.importBiens("c1", estate({row("1", "L1", "")})), (BiensImportResult{.updated = 1}));
  EXPECT_EQ(bien(gone).importOrphanedAt, clock.at(0));  // first flag date kept

  EXPECT_EQ(service.importBiens("c1", estate({row("1", "L1", ""), row("1", "L2", "")})),
            (BiensImportResult{.updated = 2}));
  // A match clears the flag as part of the normal update.
  EXPECT_EQ(bien(gone).importOrphanedAt, "");
  EXPECT_EQ(bien(otherClient).toString().contains("importOrphanedAt: , "), true);
  EXPECT_EQ(bien(otherClient).updatedAt, "2026-01-01T00:00:00.000000Z");
}

TEST_F(ImportServiceTest, DeletedPropertiesAreNotMatched) {
  const QString deleted = store("c1", "1", "L1", "");
  // Marks the property as deleted while its row stays in the table. The import then creates a new
  // property with the same key, and does not flag the deleted one as an orphan either.
  db.biens().update(BiensCompanion{.deletedAt = std::optional<QString>("2026-02-01T00:00:00.000000Z")},
                         {.where = "id = ?", .params = {deleted}});
  EXPECT_EQ(service.importBiens("c1", estate({row("1", "L1", "")})), (BiensImportResult{.created = 1}));
  EXPECT_EQ(bien(deleted).importOrphanedAt, "");
}

// Houses without group, lot or door numbers are told apart by their address.
TEST_F(ImportServiceTest, RowsWithoutIdentifiersAreKeyedOnTheirAddress) {
  // Without the address fallback these rows would all have the key "||": 49 would be counted as
  // duplicates, and the one left would overwrite the stored house, which has no identifiers
  // either.
  Json houses = Json::array();
  for (int i = 1; i <= 50; ++i)
    houses.push_back(Json{{"adresse_numero", std::to_string(i)}, {"adresse_rue", "chemin des Vignes"},
                          {"code_postal", "69290"}, {"ville", "Craponne"}});
  BiensCompanion unrelated;
  unrelated.id = QString("maison");
  unrelated.clientId = QString("c1");
  unrelated.updatedAt = QString("2026-01-01T00:00:00.000000Z");
  unrelated.adresseNumero = QString("3");
  unrelated.adresseRue = QString("rue du Stade");
  unrelated.ville = QString("Brindas");
  unrelated.surfaceHabitable = std::optional<double>(120.0);
  db.biens().insert(unrelated);

  // The stored house is absent from this file, so it is flagged, but its data stays as it was.
  EXPECT_EQ(service.importBiens("c1", estate(houses)), (BiensImportResult{.created = 50, .orphans = 1}));
  EXPECT_EQ(bien("maison").surfaceHabitable, 120.0);
  EXPECT_EQ(bien("maison").adresseRue, "rue du Stade");

  // The same address written differently is the same house; a second one in the file is a duplicate.
  const Json again = estate({Json{{"adresse_numero", "3"}, {"adresse_rue", " RUE DU STADE"}, {"ville", "brindas "}},
                             Json{{"adresse_numero", "3 "}, {"adresse_rue", "Rue du stade"}, {"ville", "Brindas"}}});
  // Both rows normalise to the same address, number 3, "rue du stade", no postcode, "brindas". The
  // first updates the stored house, the second is the duplicate, and the 50 houses of the previous
  // file become orphans.
  EXPECT_EQ(service.importBiens("c1", again), (BiensImportResult{.updated = 1, .orphans = 50, .duplicates = 1}));
  // Case is ignored when comparing but kept when storing; just the surrounding space is trimmed.
  EXPECT_EQ(bien("maison").adresseRue, "RUE DU STADE");
  EXPECT_EQ(bien("maison").importOrphanedAt, "");
}

TEST_F(ImportServiceTest, MergeKeys) {
  // The order is group, lot, door, and a single filled identifier is enough to use this form.
  EXPECT_EQ(ImportService::mergeKeyOfRow(row("12", "A104", "3")), "12|A104|3");
  EXPECT_EQ(ImportService::mergeKeyOfRow(Json{{"numero_porte", " 3 "}}), "||3");
  // The address form is number, street, postcode and town, trimmed and in lower case. The leading
  // control character keeps it apart from a key built from identifiers.
  EXPECT_EQ(ImportService::mergeKeyOfRow(Json{{"adresse_numero", 5}, {"adresse_rue", " Rue X "}, {"ville", "LYON"}}),
            QChar(0x1) + QString("5|rue x||lyon"));
  EXPECT_NE(ImportService::mergeKeyOfRow(Json{{"ville", "A"}}), ImportService::mergeKeyOfRow(Json{{"ville", "B"}}));
  // Stored identifiers are taken as they are.
  EXPECT_EQ(ImportService::mergeKey(Bien{.numeroLot = "A", .numeroGroupe = " 12"}), " 12|A|");
}

// A failure in the middle of an import leaves the database as it was.
TEST_F(ImportServiceTest, AFailureHalfwayChangesNothing) {
  // L1 is in the three property files below, so it is a row to update. ORPH is left out of the
  // second file to bring about the orphan flag.
  store("c1", "1", "L1", "");
  store("c1", "1", "ORPH", "");
  SqliteDb& raw = db.db();
  // Fires on N2, when N1 has come before it in the file, so there is earlier work to undo.
  raw.exec("CREATE TRIGGER fail_insert BEFORE INSERT ON biens WHEN NEW.ville = 'PANNE' "
          "BEGIN SELECT RAISE(ABORT, 'panne simulée'); END;");
  // Fires when the flag is set, not when it is cleared, so the files that contain ORPH do not trip
  // it.
  raw.exec("CREATE TRIGGER fail_flag BEFORE UPDATE OF import_orphaned_at ON biens "
          "WHEN NEW.numero_lot = 'ORPH' AND NEW.import_orphaned_at <> '' "
          "BEGIN SELECT RAISE(ABORT, 'panne simulée'); END;");
  const QString before = snapshot();

  struct Case {
    const char* name;
    Json file;
    const char* message;
  } cases[] = {
      {"insert fails", estate({row("1", "L1", ""), row("2", "N1", ""), row("2", "N2", "", "PANNE"), row("1", "ORPH", "")}),
       "panne simulée"},
      {"orphan flag fails", estate({row("1", "L1", ""), row("2", "N1", "")}), "panne simulée"},
      {"element not an object", estate({row("1", "L1", ""), row("2", "N1", ""), "texte", row("1", "ORPH", "")}),
       "l'élément 3 de « biens » n'est pas un objet"},
  };
  for (const auto& c : cases) {
    try {
      service.importBiens("c1", c.file);
      ADD_FAILURE() << c.name;
    } catch (const std::exception& e) {
      // Positions in the message count from 1: the text element follows two valid rows and is
      // reported as element 3.
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
    }
    EXPECT_EQ(snapshot(), before) << c.name;
    // A transaction left open would also swallow the next case, which relies on starting from the
    // same state.
    EXPECT_FALSE(raw.inTransaction());
  }

  // Two valid clients come before the number 7, and neither may remain after the exception.
  const Json clients{{"type", "tarvelinko_clients"},
                     {"clients", Json::array({Json{{"nom", "A"}}, Json{{"nom", "B"}}, 7})}};
  EXPECT_THROW(service.importClients(clients), std::invalid_argument);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ImportServiceTest, ClientsAreAddedWithTheirConvertedValues) {
  // A first name and a telephone do not make a client, so the last entry is ignored, whereas an
  // email address alone does.
  const Json file{{"type", "tarvelinko_clients"},
                  {"clients", Json::array({
                                  Json{{"email", " contact@x.fr "}},
                                  Json{{"raison_sociale", "SCI Les Tilleuls"}, {"type_client", "Professionnel"},
                                       {"telephone", 472000000}, {"civilite", ""}},
                                  Json{{"nom", "dupont"}, {"prenom", "jean"}, {"civilite", "M."}, {"notes", 12.5}},
                                  Json{{"prenom", "Seul"}, {"telephone", "06"}},
                              })}};
  EXPECT_EQ(service.importClients(file), (ClientsImportResult{.imported = 3, .ignored = 1}));
  // Leaves out the two clients from SetUp; the rest come back in file order.
  const auto clients = db.clients().get({.where = "id NOT IN ('c1', 'c2')", .orderBy = "rowid"});
  ASSERT_EQ(clients.size(), 3u);

  const Client& mail = clients[0];
  EXPECT_EQ(mail.typeClient, "Particulier");
  EXPECT_EQ(mail.statut, "Actif");
  EXPECT_EQ(mail.emails, R"([{"type":"professionnel","valeur":"contact@x.fr","principal":true}])");
  EXPECT_EQ(mail.telephones, "[]");
  // Initials come from the name, and this client has none. "SCI Les Tilleuls" gives SLT, one
  // letter per word, and dupont jean gives DJ in upper case.
  EXPECT_EQ(mail.initiales, "");
  EXPECT_EQ(mail.syncStatus, "pending_sync");
  EXPECT_EQ(mail.pays, "France");
  EXPECT_EQ(mail.nommageRapports, "{}");
  EXPECT_EQ(mail.tarifsClient, "[]");
  EXPECT_FALSE(mail.civilite.has_value());
  EXPECT_EQ(mail.updatedAt, clock.at(0));

  EXPECT_EQ(clients[1].initiales, "SLT");
  // The number from the file becomes text, and the single telephone is stored as a one-element
  // list marked as the main one.
  EXPECT_EQ(clients[1].telephones, R"([{"type":"mobile","valeur":"472000000","principal":true}])");
  // Unlike a property import, the clock is read again for each added client.
  EXPECT_EQ(clients[1].updatedAt, clock.at(1));
  EXPECT_FALSE(clients[1].civilite.has_value());

  EXPECT_EQ(clients[2].initiales, "DJ");
  EXPECT_EQ(clients[2].civilite, "M.");
  EXPECT_EQ(clients[2].notes, "12.5");

  // No merge: the same file twice gives every client twice.
  EXPECT_EQ(service.importClients(file), (ClientsImportResult{.imported = 3, .ignored = 1}));
  // The 2 clients from SetUp plus 3 from each of the two runs.
  EXPECT_EQ(db.clients().get().size(), 2u + 6u);
}

TEST(ImportResultTest, SummaryTexts) {
  // The symbols are written as code points here because U+FE0F is invisible in an editor: it
  // follows the recycling and warning signs but not the shield.
  EXPECT_EQ(BiensImportResult{}.resume(),
            QString::fromUtf8("\u2728 0 créés\n\u267B\uFE0F 0 mis à jour\n\U0001F6E1 0 préservés (édités manuellement)\n"
                              "\u26A0\uFE0F 0 orphelins (non supprimés)\n0 lignes ignorées (vide)\n0 doublons internes"));
  // Six different values, so two counters swapped in the text would be noticed.
  const BiensImportResult r{.created = 1, .updated = 2, .preserved = 3, .orphans = 4, .ignored = 5, .duplicates = 6};
  EXPECT_EQ(r.resume().split('\n'),
            (QStringList{QString::fromUtf8("✨ 1 créés"), QString::fromUtf8("♻️ 2 mis à jour"),
                         QString::fromUtf8("🛡 3 préservés (édités manuellement)"),
                         QString::fromUtf8("⚠️ 4 orphelins (non supprimés)"), QString::fromUtf8("5 lignes ignorées (vide)"),
                         QString::fromUtf8("6 doublons internes")}));
  EXPECT_EQ((ClientsImportResult{.imported = 3, .ignored = 1}.resume()), QString::fromUtf8("3 client(s) importé(s)\n1 ignoré(s)"));
}

}  // namespace
