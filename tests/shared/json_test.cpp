#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "data/db/drift_db.h"
#include "features/clients/import_file.h"
#include "features/clients/import_format_error.h"
#include "features/diagnostiqueur/company_search_service.h"
#include "features/missions/exports/diagexp_service.h"
#include "services/app_gatekeeper.h"
#include "shared/json.h"
#include "support/main_db_fixture.h"

namespace {

QByteArray nested(int depth, const QByteArray& inner = "1") {
  return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

TEST(JsonTest, NestingBeyondTheLimitIsRefusedBeforeParsing) {
  // At the limit a value parses, copies and writes back.
  const Json deepest = json::parse(nested(json::kMaxDepth));
  const Json copy = deepest;
  EXPECT_EQ(json::dump(copy).toUtf8(), nested(json::kMaxDepth));

  // One level more, and tens of kilobytes more, are refused.
  for (const QByteArray& text : {nested(json::kMaxDepth + 1), nested(50000), QByteArray(60000, '{')}) {
    EXPECT_TRUE(json::tryParse(text).is_discarded());
    try {
      json::parse(text);
      ADD_FAILURE() << "parsed " << text.size() << " bytes";
    } catch (const Json::parse_error& e) {
      EXPECT_EQ(e.byte, size_t(json::kMaxDepth) + 1);  // the first bracket too many
    }
  }
  // Brackets inside strings, escaped quotes included, are text.
  const QByteArray inString = "{\"a\": \"\\\"" + QByteArray(1000, '[') + "\"}";
  EXPECT_EQ(json::parse(inString).at("a").get<std::string>().size(), 1001u);
}

// Every reader of outside JSON turns a deep document into its usual refusal.
TEST(JsonTest, OutsideReadersRefuseDeepDocuments) {
  const QByteArray deep = "{\"results\": " + nested(40000) + "}";

  try {
    ImportFile::decode(deep);
    ADD_FAILURE() << "import accepted";
  } catch (const ImportFormatError& e) {
    EXPECT_STREQ(e.what(), "Ce fichier n'est pas un fichier JSON valide (erreur ligne 1, colonne 268).");
  }

  // The status document: unreadable, so the application starts.
  const GateResult gate = interpretAppStatus("{\"token\": " + nested(40000) + "}", "1.0.0", "linux", "t");
  EXPECT_TRUE(gate.allowed);
  EXPECT_FALSE(gate.config.has_value());

  EXPECT_FALSE(CompanySearchService::resultsOf(deep).has_value());

  MainDbFixture main;
  DriftDb db(main.path());
  const QString bundle = main.docs.outside() + "/profond.diagexp";
  QFile f(bundle);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{\"mission\": {\"reference\": \"R\"}, \"diagnostics\": " + nested(40000) + "}");
  f.close();
  try {
    DiagexpService(db).importBundle(bundle, main.docs.root());
    ADD_FAILURE() << "bundle imported";
  } catch (const DiagexpError& e) {
    EXPECT_STREQ(e.what(), "Bundle illisible : objet JSON attendu");
  }
  EXPECT_EQ(db.db().scalar("SELECT COUNT(*) FROM missions").toInt(), 0);
}

}  // namespace

namespace {

// Texts are written as the library writes them, keys and values alike: plain ones as
// they are, the others escaped, a byte that is no UTF-8 replaced.
TEST(JsonTest, TextsAreWrittenAsTheLibraryWritesThem) {
  const std::string texts[] = {"",        "piece_nom",  "Plâtre",     "a \"b\"",      "back\\slash", "tab\there",
                               "line\n",  "\x01\x1f",   "del\x7f",    "\xff bad",     "€ 12",        "~ }{ ]["};
  for (const std::string& text : texts) {
    Json j = Json::object();
    j[text] = text;
    j["list"] = Json::array({text, 1, nullptr});
    EXPECT_EQ(json::dumpStd(j), j.dump(-1, ' ', false, Json::error_handler_t::replace)) << text;
    EXPECT_EQ(json::dumpStd(j, 2), j.dump(2, ' ', false, Json::error_handler_t::replace)) << text;
  }
}

}  // namespace
