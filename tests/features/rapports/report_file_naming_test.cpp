/*
 * Checks how a report's file name is built from a mask: tags in brackets are replaced with values
 * from the property, client and mission rows and from the survey results, then the text is cleaned
 * and cut to length. The mask comes from the client's nommage_rapports column, found by
 * clientMask, or else from a default for that kind of document. The counters read anomalies and
 * units out of JSON text in survey rows. The last test takes the whole path through namedBaseFor,
 * which gets its rows from a reader function. Dates in the names depend on the fixture's clock.
 */
#include <gtest/gtest.h>

#include "features/mesurage/mesurage_repository.h"
#include "features/rapports/report_file_naming.h"
#include "shared/text_format.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

class ReportFileNamingTest : public ::testing::Test {
 protected:
  // Without masks the column is left out altogether, which leads to the default mask. Otherwise
  // the masks are stored as JSON text, the form clientMask has to parse.
  static Json client(const char* nom, Json masks = nullptr) {
    Json c{{"nom", nom}, {"prenom", "Paul"}, {"initiales", "PD"}};
    if (!masks.is_null()) c["nommage_rapports"] = json::str(json::dump(masks));
    return c;
  }
  static Json mission(const char* reference) { return Json{{"reference", reference}, {"numero_bon_commande", "BC-7"}}; }
  static Json bien() {
    return Json{{"ville", "Nîmes"}, {"code_postal", "30000"}, {"adresse_numero", "12"}, {"adresse_rue", "rue des Lilas"},
                {"numero_lot", "14"}, {"nom_residence", "Les Pins"}};
  }
  // Fixes the day that the date tags print: 07012025 in the default names.
  TestClock clock{"2025-01-07T10:00:00Z"};
};

TEST_F(ReportFileNamingTest, DefaultMasksAndPlaceholders) {
  EXPECT_EQ(buildDocumentFilename(bien(), client("Durand"), "gaz", mission("M-2025-014")),
            "M-2025-014_GAZ_DURAND_07012025");
  EXPECT_EQ(buildDocumentFilename(bien(), client("Durand"), "termites", mission("M1")), "M1_TERMITES_DURAND_07012025");
  EXPECT_EQ(buildDocumentFilename(bien(), client("Durand"), "hap", mission("M1")), "M1_HAP_DURAND_07012025");
  EXPECT_EQ(buildDocumentFilename(bien(), client("Durand"), "facture", mission("M1")), "Facture_M1_DURAND_07012025");
  // Each tag is followed by a bar, and the bars vanish because cleaning drops that character. The
  // case of a tag does not matter, [GROUPE] and [PHOTO_BIEN] give nothing here, and an unknown tag
  // stays as written.
  const Json all{{"gaz", "[client]|[Prenom]|[INITIALES]|[VILLE]|[CP]|[BC]|[DIAG]|[LOT]|[GROUPE]|[RESIDENCE]|[DATE_FR]|"
                         "[DATE_EN]|[DATE_TIRET]|[DATE_NUM]|[PHOTO_BIEN]|[INCONNU]"}};
  EXPECT_EQ(buildDocumentFilename(bien(), client("Durand", all), "gaz", mission("M1")),
            "DURANDPaulPDNÎMES30000BC-7GAZ14LES_PINS07012025"
            "2025-01-0707-01-202520250107[INCONNU]");
  // Spaces from the mask and from the address both become underscores.
  EXPECT_EQ(buildDocumentFilename(bien(), client("Durand", Json{{"gaz", "[REF] [ADRESSE]"}}), "gaz", mission("A1")),
            "A1_12_rue_des_Lilas");
  // The slash and the colon are removed without a replacement, so R/1:2 becomes R12, while the
  // ampersand is kept.
  EXPECT_EQ(buildDocumentFilename(bien(), client("Dupont & Fils"), "gaz", mission("R/1:2")), "R12_GAZ_DUPONT_&_FILS_07012025");
}

TEST_F(ReportFileNamingTest, ClientMaskPasses) {
  // A key may match whatever its case and accents, or through another name of the survey, such as
  // "Surfaces Carrez" for mesurage. A blank mask is passed over for the next matching key, a
  // longer key such as "termitesX" does not match, and a mask that is found comes back untrimmed.
  struct Case {
    Json masks;
    const char* kind;
    std::optional<QString> mask;
  } cases[] = {
      {Json{{"gaz", "G"}}, "gaz", QString("G")},
      {Json{{"GAZ", "upper"}}, "gaz", QString("upper")},
      {Json{{"Électricité", "E"}}, "electricite", QString("E")},
      {Json{{"ÉLECTRICITÉ", "E2"}}, "electricite", QString("E2")},
      {Json{{"Surfaces Carrez", "S"}}, "mesurage", QString("S")},
      {Json{{"crep", "C"}}, "plomb", QString("C")},
      {Json{{"gaz", "   "}, {"Gaz", "second"}}, "gaz", QString("second")},
      {Json{{"gaz", "  "}}, "gaz", std::nullopt},
      {Json{{"termitesX", "T"}}, "termites", std::nullopt},
      {Json{{"energie", " D "}}, "dpe", QString(" D ")},
      {Json{{"HAP", "H"}}, "hap", QString("H")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masks.dump());
    EXPECT_EQ(clientMask(client("X", c.masks), c.kind), c.mask);
  }
  // Text that is not JSON counts as having no mask, so a damaged column cannot block the naming.
  Json broken = client("X");
  broken["nommage_rapports"] = "{pas du json";
  EXPECT_EQ(clientMask(broken, "gaz"), std::nullopt);
  EXPECT_EQ(buildDocumentFilename(bien(), client("Durand", Json{{"gaz", "  "}}), "gaz", mission("M")),
            "M_GAZ_DURAND_07012025");
}

TEST_F(ReportFileNamingTest, DiagnosticResults) {
  const Json masks{{"electricite", "[REF]_[ANOMALIENAN]_[NB_AN]_[AN][NAN]"}, {"gaz", "[REF]_[ANOMALIENAN]_[NB_AN]"},
                   {"amiante", "[REF]_[ANOMALIENAN]_[NB_AN]_[NB_ZPSO]_[NB_PREL]"},
                   {"dpe", "[DPE][VAL_DPE]_[GES][VAL_GES]"},
                   {"mesurage", "[SURFACE]_[NB_PIECES]"}, {"plomb", "[NB_UD]_[SURFACE]"}};
  const Json c = client("X", masks);
  DiagNameResults three;
  three.nbAnomalies = 3;
  // [ANOMALIENAN] gives AN or NAN by the count, whereas [AN] and [NAN] are each empty in the
  // opposite case. Three anomalies thus give AN, 3, then AN followed by nothing.
  EXPECT_EQ(buildDocumentFilename(bien(), c, "electricite", mission("R"), three), "R_AN_3_AN");
  EXPECT_EQ(buildDocumentFilename(bien(), c, "electricite", mission("R")), "R_NAN_0_NAN");
  EXPECT_EQ(buildDocumentFilename(bien(), c, "gaz", mission("R"), three), "R_AN_3");
  // The anomaly tags are empty for amiante even with a count of 3, and the zone and sample counts
  // are not set. Only R and four underscores remain, and cleaning strips those.
  EXPECT_EQ(buildDocumentFilename(bien(), c, "amiante", mission("R"), three), "R");
  DiagNameResults dpe;
  dpe.classeEnergie = "D";
  dpe.valeurEnergie = 182.5;
  dpe.classeGes = "B";
  dpe.valeurGes = 7.49;
  // Both values are rounded to whole numbers: 182.5 goes up to 183 and 7.49 down to 7.
  EXPECT_EQ(buildDocumentFilename(bien(), c, "dpe", mission("R"), dpe), "D183_B7");
  DiagNameResults surface;
  surface.surface = 72.4;
  surface.nbPieces = 4;
  // The surface is printed with two decimals, so 72.4 becomes 72.40.
  EXPECT_EQ(buildDocumentFilename(bien(), c, "mesurage", mission("R"), surface), "72.40_4");
  // Both tags are empty without results, which leaves a lone underscore; a name with nothing left
  // after cleaning becomes "document".
  EXPECT_EQ(buildDocumentFilename(bien(), c, "plomb", mission("R")), "document");
}

TEST_F(ReportFileNamingTest, CleaningAndLength) {
  EXPECT_EQ(buildDocumentFilename(bien(), client("X", Json{{"gaz", "_-/ :*?\"<>| -_"}}), "gaz", mission("R")),
            "document");
  // Spaces turn into underscores first, then each run of the same separator shrinks to one:
  // "a_--_b____c" ends as "a_-_b_c".
  EXPECT_EQ(buildDocumentFilename(bien(), client("X", Json{{"gaz", "a -- b __ c"}}), "gaz", mission("R")), "a_-_b_c");
  // The cleaned name has 121 characters and is cut to 120, which drops the b. The underscore now
  // at the end stays, so trailing separators are not stripped after the cut.
  const QString longName = buildDocumentFilename(bien(), client("X", Json{{"gaz", std::string(119, 'a') + " b"}}), "gaz",
                                                 mission("R"));
  EXPECT_EQ(longName.size(), 120);
  EXPECT_TRUE(longName.endsWith("_"));
  // A character outside the basic plane is never cut in half.
  const QString emoji = buildDocumentFilename(bien(), client("X", Json{{"gaz", std::string(119, 'a') + "😀b"}}), "gaz",
                                              mission("R"));
  // The emoji takes two UTF-16 units, at positions 120 and 121. A plain cut at 120 would keep half
  // of it, so the whole character goes and 119 remain.
  EXPECT_EQ(emoji, QString(119, 'a'));
}

TEST_F(ReportFileNamingTest, Counters) {
  EXPECT_EQ(countAnomalies(nullptr), 0);
  EXPECT_EQ(countAnomalies(Json{{"points_controle", R"([{"statut":"N"},{"statut":"O"},{"statut":"N"}])"}}), 2);
  // As the report reads it: a list holding something else than points shows none.
  EXPECT_EQ(countAnomalies(Json{{"points_controle", R"([{"statut":"N"},{"statut":"O"},{"statut":"N"},3])"}}), 0);
  // A compensated point and an information answer are no anomalies.
  EXPECT_EQ(countAnomalies(Json{{"points_controle", R"([{"code":"B3.3.6 a1","statut":"N"},)"
                                                    R"({"code":"B3.3.6.1","statut":"O","confirme":true},)"
                                                    R"({"code":"B11 a3","domaine":"B11","statut":"N"}])"}}),
            0);
  EXPECT_EQ(countAnomalies(Json{{"points_controle", "pas du JSON"}}), 0);
  EXPECT_EQ(countAnomalies(Json::object()), 0);
  EXPECT_EQ(countUnitesDiagnostic(Json{{"uds_json", R"([{"num_ud":1},{"num_ud":2}])"}}), 2);
  // Units are added up over the sections: the first has 3, and the second adds nothing because its
  // "unites" is not a list.
  EXPECT_EQ(countUnitesDiagnostic(Json{{"sections_json", R"([{"unites":[1,2,3]},{"unites":"x"}])"}}), 3);
  EXPECT_EQ(countUnitesDiagnostic(Json{{"uds_json", "{"}}), 0);
}

TEST_F(ReportFileNamingTest, NamedFromTheDossierRows) {
  TempDocuments docs;
  ReportDossier dossier = ReportDossier::open();
  dossier.fillAll();
  // Stands between the naming code and the database: given a table name, it returns that table's
  // live rows. It captures the dossier by reference, so the dossier must outlive it.
  const auto reader = [&](const QString& table) { return dossier.liveRows(table); };
  const Json masks{{"gaz", "[NB_AN]"}, {"amiante", "[NB_ZPSO]-[NB_PREL]"}, {"plomb", "[NB_UD]"},
                   {"dpe", "[DPE][VAL_DPE]"}, {"mesurage", "[NB_PIECES]_[SURFACE]"}};
  const Json c = client("X", masks);
  EXPECT_EQ(namedBaseFor("gaz", mission("R"), c, bien(), reader), "2");
  EXPECT_EQ(namedBaseFor("amiante", mission("R"), c, bien(), reader), "3-2");
  EXPECT_EQ(namedBaseFor("plomb", mission("R"), c, bien(), reader), "5");
  EXPECT_EQ(namedBaseFor("dpe", mission("R"), c, bien(), reader), "D182");
  // The surface the attestation of that variant states.
  const SurfaceTotaux totaux = MesurageRepository(dossier.dossier()).totaux();
  EXPECT_EQ(namedBaseFor("mesurage", mission("R"), c, bien(), reader), "5_" + text_format::fixed(totaux.carrez, 2));
  EXPECT_EQ(namedBaseFor("mesurage", mission("R"), c, bien(), reader, "boutin"),
            "5_" + text_format::fixed(totaux.habitable, 2));
  // A number stored as text counts as none.
  const auto broken = [&](const QString& table) {
    // Works on a copy of the rows, so the dossier keeps its numbers. rows[1] needs at least two
    // rooms.
    QList<Json> rows = dossier.liveRows(table);
    if (table == "pieces_mesures") rows[1]["surface_nette"] = "11";
    return rows;
  };
  // Only the start is checked: the room with the unusable surface still counts among the five,
  // whatever total follows.
  EXPECT_TRUE(namedBaseFor("mesurage", mission("R"), c, bien(), broken).startsWith("5_"));
}

}  // namespace
