/*
 * Checks that the outputs of the termite survey agree: the home screen's cards and banner, the
 * data of the Word report and the warnings on printing. For each case the test writes findings to
 * the dossier and builds the expected Faits alongside. homeFaits() and wordFaits() then reduce
 * their own output to the same structure, so one comparison covers the counts per place, the
 * conclusion and the rooms without findings. The warnings are plain text and are only searched for
 * the sentence that counts those rooms.
 */
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "features/rapports/word_reports.h"
#include "features/termites/termites_home_screen.h"
#include "features/termites/termites_place_card.h"
#include "features/termites/termites_providers.h"
#include "shared/documents_paths.h"
#include "shared/info_banner.h"
#include "support/dossier_screen_fixture.h"
#include "support/report_dossier.h"

namespace {

// A place's findings as an output states them: examined (with a result), left to
// examine, and signs of infestation.
struct Compte {
  int examines = 0;
  int aExaminer = 0;
  // A finding with signs also counts in examines, so this is a part of that number and not a third
  // group beside the two others.
  int indices = 0;
  bool operator==(const Compte&) const = default;
};

struct Faits {
  QMap<QString, Compte> places;  // by room name or outdoor zone
  QString conclusion;            // "presence", "incomplet", "non_realise", "absence"
  // Order counts in the comparison: both outputs must list Salon before Cuisine when neither has a
  // finding.
  QStringList sansConstat;       // the property's rooms without any finding
  bool operator==(const Faits&) const = default;
};

// GoogleTest calls this to show a failed comparison. Salon and the surroundings with one open
// finding each, and Cuisine with none, print as "non_realise [Cuisine] Abords du bâtiment=0/1/0
// Salon=0/1/0".
void PrintTo(const Faits& f, std::ostream* os) {
  *os << f.conclusion.toStdString() << " [" << f.sansConstat.join(", ").toStdString() << "]";
  for (auto it = f.places.begin(); it != f.places.end(); ++it)
    *os << ' ' << it.key().toStdString() << '=' << it->examines << '/' << it->aExaminer << '/' << it->indices;
}

class TermitesOutputsTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  TermitesRepository& repo() { return *scope.read(termitesRepoProvider, QString("m1")); }

  ReportInputs inputs() { return ReportDossier::inputs(dossierDb(), DocumentsPaths::root()); }

  // What the home shows: each card's count and badge, and its banner.
  Faits homeFaits() {
    auto* home = show(new TermitesHomeScreen(scope, "m1"));
    settle();
    Faits out;
    // The second group is optional: "3 élément(s) examiné(s)" leaves it empty, and toInt() turns
    // that into 0 left to examine. A badge of another form becomes 0 signs in the same way.
    static const QRegularExpression countRe("^(\\d+) élément\\(s\\) examiné\\(s\\)(?: · (\\d+) à examiner)?$");
    static const QRegularExpression badgeRe("^(\\d+) indice\\(s\\)$");
    for (auto* card : home->findChildren<TermitesPlaceCard*>()) {
      const auto count = countRe.match(card->count());
      EXPECT_TRUE(count.hasMatch()) << card->count().toStdString();
      const Compte c{count.captured(1).toInt(), count.captured(2).toInt(), badgeRe.match(card->badge()).captured(1).toInt()};
      // A card with three zeros is a place without findings. Indoors it is reported as a room not
      // visited; the two outdoor zones are no rooms and are dropped.
      if (c == Compte{}) {
        if (!card->title().startsWith("Abords") && !card->title().startsWith("Divers")) out.sansConstat << card->title();
        continue;
      }
      out.places[card->title()] = c;
    }
    const QString banner = home->findChild<InfoBanner*>("infestationBanner")->text();
    int examines = 0;
    for (const Compte& c : out.places) examines += c.examines;
    // The words "à examiner" alone do not settle the conclusion: with nothing examined yet the
    // survey is non_realise, and only the cards' counts tell it from incomplet.
    out.conclusion = banner.startsWith("Indices d'infestation")     ? "presence"
                     : banner.startsWith("Absence d'indice")        ? "absence"
                     : banner.contains("à examiner") && examines > 0 ? "incomplet"
                                                                     : "non_realise";
    // Each call builds a new screen, and this one is gone before the next case rewrites the
    // findings.
    delete home;
    return out;
  }

  Faits wordFaits() {
    const std::optional<WordReportSource> word = buildWordReportSource("termites", false, inputs());
    EXPECT_TRUE(word);
    const Json& context = word->context;
    Faits out;
    out.conclusion = json::text(context, "termites.conclusion_type");
    // The report shortens the outdoor zones where the home spells them out; the map brings both
    // under the same key.
    const QMap<QString, QString> zones{{"Abords", "Abords du bâtiment"}, {"Divers", "Divers (ameublement, stockage…)"}};
    for (const Json& item : context.at("_loops").at("termites.constats")) {
      const QStringList zone = json::text(item, "zone").split(" — ");
      // For a room, "Bâtiment — Salon" splits into two parts and the second is the key; "Abords"
      // has one part and goes through the map. The first finding of a place creates its entry with
      // zero counts.
      Compte& c = out.places[zone.value(0) == "Bâtiment" ? zone.value(1) : zones.value(zone.value(0))];
      const QString resultat = json::text(item, "resultat");
      c.aExaminer += resultat == "À examiner" ? 1 : 0;
      c.examines += resultat == "À examiner" ? 0 : 1;
      c.indices += resultat.startsWith("Indices de termites") ? 1 : 0;
    }
    for (const Json& part : context.at("_loops").at("termites.non_visitees")) out.sansConstat << json::text(part, "partie");
    // The counts it prints agree with its own list.
    Compte total;
    for (const Compte& c : out.places) {
      total.examines += c.examines;
      total.aExaminer += c.aExaminer;
      total.indices += c.indices;
    }
    EXPECT_EQ(json::text(context, "termites.nb_examines").toInt(), total.examines);
    EXPECT_EQ(json::text(context, "termites.nb_sans_resultat").toInt(), total.aExaminer);
    EXPECT_EQ(json::text(context, "termites.nb_infestations").toInt(), total.indices);
    return out;
  }
};

// The home's cards and banner, the Word data and the printing warnings state the same
// findings per place, the same conclusion and the same rooms not visited, over the
// survey's variants.
TEST_F(TermitesOutputsTest, EveryOutputStatesTheSameFindings) {
  struct Constat {
    const char* place;     // a room's name, or "abords" / "divers"
    const char* resultat;  // "": left as made; "absence!": an absence stored before it was confirmed
  };
  struct Case {
    const char* name;
    QList<Constat> constats;
    const char* conclusion;
    QStringList sansConstat;
  };
  const Case cases[] = {
      {"untouched", {}, "non_realise", {"Salon", "Cuisine"}},
      {"partial",
       {{"Salon", "indice"}, {"Salon", ""}, {"divers", "absence"}},
       "presence",
       {"Cuisine"}},
      {"an absence never confirmed", {{"Salon", "absence!"}, {"Cuisine", "absence"}}, "incomplet", {}},
      {"nothing given a result", {{"Salon", ""}, {"abords", ""}}, "non_realise", {"Cuisine"}},
      {"full", {{"Salon", "absence"}, {"Cuisine", "absence"}, {"abords", "absence"}}, "absence", {}},
  };
  const QMap<QString, QString> rooms{{"Salon", addRoom("Salon")}, {"Cuisine", addRoom("Cuisine", "R+1")}};
  repo().diag();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rooms stay from case to case; only the findings start over.
    dossierDb().execute("DELETE FROM termites_constats");
    Faits expected;
    const QMap<QString, QString> outdoors{{"abords", "Abords du bâtiment"}, {"divers", "Divers (ameublement, stockage…)"}};
    for (const Constat& k : c.constats) {
      const QString place = k.place;
      const bool room = rooms.contains(place);
      const QString id = repo().addConstat("Plinthes", room ? std::optional(rooms[place]) : std::nullopt,
                                           room ? "batiment" : place);
      const QString resultat = k.resultat;
      // Written by SQL to leave resultat_saisi at 0: the row holds an absence, yet the outputs
      // must still count it as left to examine.
      if (resultat == "absence!")
        dossierDb().execute("UPDATE termites_constats SET resultat = 'absence', resultat_saisi = 0 WHERE id = ?", {id});
      else if (!resultat.isEmpty())
        repo().updateConstat(id, {{"resultat", resultat}});
      Compte& compte = expected.places[room ? place : outdoors[place]];
      // The exact comparison leaves out both the empty result and "absence!", so these two are
      // expected as left to examine.
      const bool given = resultat == "absence" || resultat == "indice";
      compte.examines += given ? 1 : 0;
      compte.aExaminer += given ? 0 : 1;
      compte.indices += resultat == "indice" ? 1 : 0;
    }
    expected.conclusion = c.conclusion;
    expected.sansConstat = c.sansConstat;

    EXPECT_EQ(homeFaits(), expected) << "home";
    EXPECT_EQ(wordFaits(), expected) << "Word";
    const QString warnings = reportWarnings("termites", inputs()).join('\n');
    // The warning is due only once a finding exists. "partial" must give "1 pièce(s) du bien sans
    // aucun constat", whereas "untouched" has two such rooms but must not mention them, and "full"
    // must not announce 0.
    const bool named = warnings.contains(QString("%1 pièce(s) du bien sans aucun constat").arg(c.sansConstat.size()));
    EXPECT_EQ(named, !c.constats.isEmpty() && !c.sansConstat.isEmpty()) << warnings.toStdString();
  }
}

}  // namespace
