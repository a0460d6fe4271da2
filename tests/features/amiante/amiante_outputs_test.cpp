/*
 * Checks that the outputs of an asbestos survey agree: the home screen, the conclusions screen,
 * the PDF's HTML and the data for the Word report. The single test writes a survey through the
 * repository, derives the expected facts from its table of cases, then reads the outputs back into
 * the same Faits structure for comparison. The readers depend on visible labels, CSS classes,
 * object names and fixed phrases, so a change of wording in an output needs a matching change
 * here. The home is compared without lists, and the conclusions screen on presence alone.
 */
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "features/amiante/amiante_conclusion_screen.h"
#include "features/amiante/amiante_dashboard_screen.h"
#include "features/amiante/amiante_providers.h"
#include "features/rapports/word_reports.h"
#include "shared/documents_paths.h"
#include "shared/info_banner.h"
#include "shared/theme.h"
#include "support/dossier_screen_fixture.h"
#include "support/report_dossier.h"
#include "support/widget_text.h"

namespace {

// A zone as an output states it: its result ("positif", "négatif", "ouvert") and, where
// the output names it, its list.
struct Etat {
  QString resultat;
  // Empty when the output names no list for the zone.
  QString liste;
  bool operator==(const Etat&) const = default;
};
using Etats = QMap<QString, Etat>;  // by zone number

void PrintTo(const Etat& e, std::ostream* os) { *os << '{' << e.resultat.toStdString() << ' ' << e.liste.toStdString() << '}'; }

// The facts each output states about a survey.
struct Faits {
  // Taken from the count the output prints, not from the size of etats, so a total that disagrees
  // with the zones shown is caught.
  int zones = 0;
  int positives = 0;
  bool presence = false;
  Etats etats;
  bool operator==(const Faits&) const = default;
};

void PrintTo(const Faits& f, std::ostream* os) {
  *os << f.zones << " zone(s), " << f.positives << " positive(s), presence " << f.presence << ':';
  for (auto it = f.etats.begin(); it != f.etats.end(); ++it) {
    *os << ' ' << it.key().toStdString() << '=';
    PrintTo(it.value(), os);
  }
}

// What the PDF states: its summary, each zone's result badge, the list table it sits in.
Faits pdfFaits(const QString& html) {
  Faits out;
  const auto summary = [&](const QString& label) {
    // The label is escaped because some contain parentheses. If it is missing, the capture is
    // empty and converts to 0.
    const QRegularExpression re(QRegularExpression::escape(label) + "</span><strong[^>]*>(\\d+)</strong>");
    return re.match(html).captured(1).toInt();
  };
  out.zones = summary("Zones / Matériaux repérés (ZPSO) :");
  out.positives = summary("ZPSO avec présence détectée :");
  out.presence = html.contains("conclusion conclusion-danger");
  // Captures the number, the name and the badge class. The lazy match, with dots crossing line
  // breaks, goes from a zone's title to the first result row after it.
  static const QRegularExpression zoneRe(
      "ZPSO n°(\\S+) — ([^<]*)</div>.*?<strong>Résultat</strong></td><td><span class=\"badge ([^\"]+)\">",
      QRegularExpression::DotMatchesEverythingOption);
  // The list tables identify zones by name, so this map leads back to their numbers. It has to be
  // filled before those tables are read, and the names within a case have to differ.
  QMap<QString, QString> numeroOf;  // by name
  for (auto it = zoneRe.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    const QString badge = m.captured(3);
    // badge-n marks a positive result and badge-ok a negative one; another class counts as open.
    out.etats[m.captured(1)].resultat = badge == "badge-n" ? "positif" : badge == "badge-ok" ? "négatif" : "ouvert";
    numeroOf[m.captured(2)] = m.captured(1);
  }
  const int tables = html.indexOf("Résultats par liste de matériaux et produits");
  if (tables >= 0) {
    static const QRegularExpression listRe("<div class=\"sub-section\">Liste ([^<]*)</div>(.*?)</table>",
                                           QRegularExpression::DotMatchesEverythingOption);
    // Takes the first cell of data rows; a header row made of th cells does not match.
    static const QRegularExpression rowRe("<tr[^>]*><td>([^<]*)</td>");
    for (auto it = listRe.globalMatch(html, tables); it.hasNext();) {
      const auto m = it.next();
      // The heading for zones without a known list becomes an empty string, the form used in the
      // expected values.
      const QString liste = m.captured(1) == "non précisée" ? QString() : m.captured(1);
      // A name not met among the zones gives an empty number and so adds an extra entry, which
      // makes the comparison fail.
      for (auto row = rowRe.globalMatch(m.captured(2)); row.hasNext();)
        out.etats[numeroOf.value(row.next().captured(1))].liste = liste;
    }
  }
  return out;
}

Faits wordFaits(const Json& context) {
  Faits out;
  out.zones = json::text(context, "amiante.zpso_count").toInt();
  const QString conclusion = json::text(context, "amiante.conclusion");
  out.presence = conclusion.startsWith("Présence d'amiante repérée");
  static const QRegularExpression countRe("^Présence d'amiante repérée \\((\\d+) zone");
  // "Présence d'amiante repérée (2 zones" gives 2; a conclusion without that opening captures
  // nothing and gives 0.
  out.positives = countRe.match(conclusion).captured(1).toInt();
  for (const Json& z : context.at("_loops").at("amiante.zpso")) {
    const QString r = json::text(z, "resultat");
    out.etats[json::text(z, "numero_zpso")] = {r == "Présence" ? "positif" : r == "Absence" ? "négatif" : "ouvert",
                                               json::text(z, "liste")};
  }
  return out;
}

class AmianteOutputsTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  // The same mission and type as given to the screens below, so they show the rows the test writes
  // here.
  AmianteRepository& repo() { return *scope.read(amianteRepoProvider, {"m1", "DTA"}); }

  ReportInputs inputs() { return ReportDossier::inputs(dossierDb(), DocumentsPaths::root()); }

  // What the home shows: the count in its header, the banner, each card's colour.
  Faits homeFaits() {
    auto* home = show(new AmianteDashboardScreen(scope, "m1", "DTA"));
    settle();
    Faits out;
    static const QRegularExpression headerRe("^ZPSO \\((\\d+)\\)$");
    for (const QString& t : labelTexts(home))
      if (const auto m = headerRe.match(t); m.hasMatch()) out.zones = m.captured(1).toInt();
    // isVisibleTo asks whether the banner would show if the home did, so the answer does not
    // depend on the window being on screen.
    for (InfoBanner* b : home->findChildren<InfoBanner*>("presenceAmiante")) out.presence = b->isVisibleTo(home);
    for (QWidget* card : home->findChildren<QWidget*>("zpsoCard")) {
      // A card carries the zone's id, so its number is looked up in the repository to give the key
      // the other outputs use.
      const auto zone = repo().zpso(card->property("zpsoId").toString());
      const QColor c = card->property("accentColor").value<QColor>();
      const QString r = c == appTheme().semantic.danger ? "positif" : c == appTheme().semantic.success ? "négatif"
                                                                                                     : "ouvert";
      out.etats[zone->value("numero_zpso").toString()].resultat = r;
      // Tallied from the card colours, unlike the zone count, which is read from the header.
      out.positives += r == "positif" ? 1 : 0;
    }
    // Deleted before returning, so the next case does not change rows under a live screen.
    delete home;
    return out;
  }

  // The conclusions screen states presence, or not.
  bool conclusionPresence() {
    auto* screen = show(new AmianteConclusionScreen(scope, "m1", "DTA"));
    settle();
    bool presence = false;
    // The banner's presence is not enough: its opening words decide whether asbestos is reported.
    for (InfoBanner* b : screen->findChildren<InfoBanner*>("conclusionBanner"))
      presence = b->text().startsWith("Des matériaux et produits contenant de l'amiante ont été repérés.");
    delete screen;
    return presence;
  }
};

// The home's cards and banner, the conclusions screen, the PDF and the Word data state
// the same result for each zone (and the same list where they name it), and the same
// counts, over the survey's variants.
TEST_F(AmianteOutputsTest, EveryOutputStatesTheSameZones) {
  struct Zone {
    const char* nom;
    const char* materiau;
    ColumnValues values;        // the zone's own result, decision, state
    QStringList samples;        // the laboratory's results, each sample of list B
    const char* resultat;
    const char* liste;
  };
  struct Case {
    const char* name;
    QList<Zone> zones;
  };
  // One positive sample decides a zone even with another pending (Joint), while a pending sample
  // alone leaves it open (Enduit). Calorifuge is positive because its decision outweighs the
  // negative result beside it, and Flocage falls under list A with its conservation score. So
  // "partial" expects 4 zones with 1 positive, and "full" 4 zones with 3.
  const Case cases[] = {
      {"untouched", {}},
      {"partial",
       {{"Plinthes", "bois", {}, {}, "ouvert", ""},  // a material nothing files under a list
        {"Enduit", "plâtre", {}, {"En attente"}, "ouvert", "B"},
        {"Joint", "mastic", {}, {"Positif", "En attente"}, "positif", "B"},
        // Without sample or state, its list is that of its material.
        {"Dalles de sol", "dalles vinyle", {{"decision_amiante", "Sur document consulté"}}, {}, "ouvert", "B"}}},
      {"full",
       {{"Conduit", "fibres-ciment", {}, {"Négatif", "Négatif"}, "négatif", "B"},
        {"Toiture", "plaques", {{"resultat_evaluation", "Positif"}, {"decision_amiante", "Sur document consulté"}}, {},
         "positif", "B"},
        // An earlier release recorded the finding as its decision.
        {"Calorifuge", "tresse",
         {{"resultat_evaluation", "Négatif"}, {"decision_amiante", "Amiante détecté"}}, {}, "positif", ""},
        {"Flocage", "fibres", {{"resultat_evaluation", "Positif"}, {"statut_conservation", "Score 2"}}, {}, "positif",
         "A"}}},
      {"every zone absent",
       {{"Conduit", "fibres-ciment", {}, {"Négatif"}, "négatif", "B"},
        {"Faïence", "colle", {{"resultat_evaluation", "Négatif"}, {"decision_amiante", "Sur ancienne analyse"}}, {},
         "négatif", "B"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's zones, as the cases share one repository.
    for (const QVariantMap& z : repo().zpsos()) repo().deleteZpso(z.value("id").toString());
    Faits expected;
    for (const Zone& z : c.zones) {
      const QString id = repo().addZpso();
      ColumnValues values = z.values;
      // Two prepends leave nom first, then materiau, then the case's own values.
      values.prepend({"materiau", z.materiau});
      values.prepend({"nom", z.nom});
      repo().updateZpso(id, values);
      for (const QString& r : z.samples) {
        const QString p = repo().addPrelevement(id);
        repo().updatePrelevement(p, {{"resultat_labo", r}, {"liste", "B"}});
      }
      // The repository assigns the number, so it is read back and not assumed to be the position
      // in the case.
      expected.etats[repo().zpso(id)->value("numero_zpso").toString()] = {z.resultat, z.liste};
      expected.positives += QString(z.resultat) == "positif" ? 1 : 0;
    }
    expected.zones = int(c.zones.size());
    // One positive zone is enough; "untouched" has none and expects no presence.
    expected.presence = expected.positives > 0;

    Faits home = homeFaits();
    // The home names no list, so the lists are cleared from a copy; expected keeps them for the
    // PDF and Word checks.
    Faits sansListes = expected;
    for (Etat& e : sansListes.etats) e.liste.clear();
    EXPECT_EQ(home, sansListes) << "home";
    EXPECT_EQ(conclusionPresence(), expected.presence) << "conclusions";

    const std::optional<ReportSource> pdf = buildReportSource("amiante", {}, inputs());
    // ASSERT, because the next line dereferences the optional; a failure ends the test and the
    // remaining cases do not run.
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdfFaits(pdf->html), expected) << "PDF";

    const std::optional<WordReportSource> word = buildWordReportSource("amiante", false, inputs());
    ASSERT_TRUE(word);
    EXPECT_EQ(wordFaits(word->context), expected) << "Word";
  }
}

}  // namespace
