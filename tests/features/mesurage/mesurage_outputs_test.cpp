/*
 * Stores each case's rooms through the repository of a new mission, then reads the Carrez and
 * habitable totals back from four outputs built on those same rows. Every pair is brought to
 * French decimal text and compared with the one expected pair, so a difference of rounding or
 * format fails as much as a wrong sum. The case name and the output's name on each check tell
 * which one disagrees.
 */
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "features/mesurage/mesurage_dashboard_screen.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_context.h"
#include "features/rapports/report_file_naming.h"
#include "features/rapports/word_context.h"
#include "mesurage_fixture.h"
#include "shared/documents_paths.h"
#include "support/report_dossier.h"

namespace {

// The Carrez and habitable totals an output states, in French ("12,50").
struct Totaux {
  QString carrez;
  QString habitable;
  bool operator==(const Totaux&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Totaux;
// a failure then reads "20,50 / 28,50", Carrez first.
void PrintTo(const Totaux& t, std::ostream* os) { *os << t.carrez.toStdString() << " / " << t.habitable.toStdString(); }

// The dashboard's totals, the attestations (Carrez and habitable), the Word data and the
// report file's name state the same surfaces over the rooms' states: measured, low
// ceiling, to be measured, not visited with surfaces stored before.
TEST(MesurageOutputsTest, EveryOutputStatesTheSameTotals) {
  struct Room {
    const char* nom;
    ColumnValues values;
  };
  struct Case {
    const char* name;
    QList<Room> rooms;
    Totaux expected;
  };
  const ColumnValues flags{{"inclure_carrez", 1}, {"inclure_habitable", 1}, {"inclure_reference", 1},
                           {"inclure_au_sol", 1}};
  // Starts from a copy of the flags, so a room left out of a total is left out for its state, not
  // for a flag that is off.
  const auto room = [&](double brute, double nette, ColumnValues more = {}) {
    ColumnValues v = flags;
    v << ColumnValues{{"methode", "lidar"}, {"surface_brute", brute}, {"surface_nette", nette}} << more;
    return v;
  };
  // With a 1.6 m ceiling the 8 m² count as habitable only: 20.5 + 8 = 28,50 against 20,50 in
  // Carrez. The room to be measured has a gross surface of 0, and its net 9 is in neither total.
  const Case cases[] = {
      {"measured", {{"Séjour", room(20.5, 20.5)}, {"Chambre", room(11.25, 11.25)}}, {"31,75", "31,75"}},
      {"a low ceiling", {{"Séjour", room(20.5, 20.5)}, {"Combles", room(8, 8, {{"hauteur_sous_plafond", 1.6}})}},
       {"20,50", "28,50"}},
      {"to be measured", {{"Séjour", room(20.5, 20.5)}, {"Bureau", room(0, 9)}}, {"20,50", "20,50"}},
      {"not visited, measured before",
       {{"Séjour", room(20.5, 20.5)}, {"Cave", room(6, 6, {{"non_visite", 1}, {"motif_non_visite", "Porte verrouillée"}})}},
       {"20,50", "20,50"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case, so rooms do not add up from one to the next.
    MesurageFixture f;
    for (const Room& r : c.rooms) {
      ColumnValues values = r.values;
      values.prepend({"nom", r.nom});
      values.prepend({"niveau", "RDC"});
      f.repo().insert(values);
    }
    auto* screen = f.open<MesurageDashboardScreen>("/missions/" + f.missionId + "/mesurage");
    ASSERT_NE(screen, nullptr);
    const QStringList shown = MesurageFixture::texts(screen->findChildren<QLabel*>("total"));
    ASSERT_EQ(shown.size(), 4);  // Hab., Carrez, Réf., Sol
    // The labels come habitable first, hence the swapped indexes.
    EXPECT_EQ((Totaux{shown[1], shown[0]}), c.expected) << "dashboard";

    SqliteDb& dossier = f.scope.read(dossierDbProvider, f.missionId)->db();
    const QList<Json> pieces = dossierRows(dossier, "pieces_mesures");
    const ReportBuilders builders(DocumentsPaths::root());
    static const QRegularExpression totalRe("Total des pièces comptabilisées : <strong>([0-9 ,]+) m²|"
                                            "le total de ([0-9 ,]+) m²");
    const auto pdfTotal = [&](const char* variant) {
      // Only one alternative of the pattern captures, so the empty group is passed over; with no
      // match the result is empty and the comparison fails.
      const auto m = totalRe.match(builders.buildMesuragePdf(ReportDossier::records(), pieces, variant));
      return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    };
    EXPECT_EQ((Totaux{pdfTotal("carrez"), pdfTotal("habitable")}), c.expected) << "PDF";

    WordContextInputs in;
    for (const Json& p : pieces) in.pieces.push_back(p);
    const Json word = buildWordContext({}, {}, {}, Json::object(), "mesurage", Json{{"reference", "R-1"}}, in);
    EXPECT_EQ((Totaux{json::text(word, "pieces.total_carrez"), json::text(word, "pieces.total_habitable")}), c.expected)
        << "Word";

    // The pattern is the surface alone, so the whole file name can be compared as a total.
    const Json client{{"nom", "Martin"}, {"nommage_rapports", json::dump(Json{{"mesurage", "[SURFACE]"}}).toStdString()}};
    const auto reader = [&](const QString& table) { return dossierRows(dossier, table); };
    const auto named = [&](const QString& variant) {
      return namedBaseFor("mesurage", Json{{"reference", "R"}}, client, Json::object(), reader, variant).replace('.', ',');
    };
    EXPECT_EQ((Totaux{named("carrez"), named("boutin")}), c.expected) << "file name";
  }
}

}  // namespace
