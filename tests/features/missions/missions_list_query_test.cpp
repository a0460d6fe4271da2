/*
 * Checks how the missions list is filtered, sorted, searched and counted, without a model or a
 * database. Plain search fields are turned into list items, a query is applied to them, and the
 * result gives the indices to show plus two counts. The table covers combinations of query
 * settings on one six-mission sample; the tests after it pin down what a search may match, that
 * its lower-casing agrees with Qt's, and how tapping a sort chip changes the query.
 */
#include <gtest/gtest.h>

#include "features/missions/missions_list_query.h"

namespace {

// Missions a..f in stored order (most recently updated first).
QList<MissionListItem> sample() {
  auto f = [](const char* ref, const char* statut, const char* date, const char* client, const char* updated) {
    MissionSearchFields m;
    m.reference = ref;
    m.statut = QString::fromUtf8(statut);
    m.dateRdv = date;
    // An empty name stands for a client that is not known, as for mission c.
    m.clientKnown = *client != 0;
    m.clientName = client;
    m.updatedAt = updated;
    return m;
  };
  QList<MissionSearchFields> fields{
      f("a", "Brouillon", "2026-03-10", "Martin", "2026-03-06"),
      f("b", "Terminée", "2026-03-01", "Bernard", "2026-03-05"),
      f("c", "Annulée", "", "", "2026-03-04"),
      f("d", "Planifiée", "2026-02-01", "Zoé", "2026-03-03"),
      f("e", "Terminée", "2026-04-01", "Alain", "2026-03-02"),
      f("f", "En cours", "2026-03-20", "Claire", "2026-03-01"),
  };
  fields[4].transferredAt = "2026-03-02T10:00:00Z";  // e: transferred and closed
  fields[5].transferredAt = "2026-03-02T10:00:00Z";  // f: transferred
  fields[3].bienKnown = true;
  fields[3].ville = "Saint-Étienne";
  fields[3].nomResidence = "Les Pins";
  fields[0].diagnostics = {"DPE", "Gaz"};
  fields[2].notes = "Clé chez le gardien";
  fields[2].donneurOrdre = "Agence Foch";
  QList<MissionListItem> items;
  // The index given here is what comes back in the result's shown list, so the order of fields
  // must stay a to f for refs() to name them rightly.
  for (int i = 0; i < fields.size(); ++i) items << makeMissionListItem(i, fields[i]);
  return items;
}

// Turns shown indices into letters, so one string checks both content and order: indices 0, 2, 3
// read "acd". Only fits the six items of sample().
QString refs(const MissionsListResult& r) {
  const QString letters = "abcdef";
  QString out;
  for (int i : r.shown) out += letters[i];
  return out;
}

TEST(MissionsListQueryTest, Table) {
  const auto items = sample();
  // Expected strings follow from the sample. By default b and e (Terminée) and e and f
  // (transferred) are hidden, leaving "acd"; c is Annulée yet stays. By ascending date, c has none
  // and comes first, then d (February), then a (March): "cda".
  struct Case {
    const char* name;
    MissionsListQuery q;
    const char* shown;
  } cases[] = {
      {"defaults hide closed and transferred", {}, "acd"},
      {"show closed", {.showClosed = true}, "abcd"},
      {"transferred only, closed included", {.showTransferred = true}, "ef"},
      {"transferred ignores show closed", {.showClosed = true, .showTransferred = true}, "ef"},
      {"date ascending: missing first", {.sortKey = "date_rdv", .ascending = true}, "cda"},
      {"date descending: missing last", {.sortKey = "date_rdv", .ascending = false}, "adc"},
      {"client ascending", {.sortKey = "client", .ascending = true, .showClosed = true}, "cbad"},
      {"client descending", {.sortKey = "client", .ascending = false, .showClosed = true}, "dabc"},
      {"updated ascending", {.ascending = true}, "dca"},
      {"search diagnostic of any property", {.search = "gaz"}, "a"},
      {"search is trimmed and case-blind", {.search = "  GAZ "}, "a"},
      {"search city with accents", {.search = "saint-étienne"}, "d"},
      {"search residence", {.search = "pins"}, "d"},
      {"search notes", {.search = "gardien"}, "c"},
      {"search ordering party", {.search = "foch"}, "c"},
      {"search status", {.search = "annul"}, "c"},
      {"search client", {.search = "mart"}, "a"},
      {"search hidden closed stays hidden", {.search = "bernard"}, ""},
      {"search closed when shown", {.search = "bernard", .showClosed = true}, "b"},
      {"blank search keeps all", {.search = "   "}, "acd"},
      {"no match", {.search = "zzz"}, ""},
  };
  for (const auto& c : cases) {
    const auto r = applyMissionsListQuery(items, c.q);
    EXPECT_EQ(refs(r), c.shown) << c.name;
    // The counts cover the whole sample, not what is shown: closed is b and e, even though e is
    // also transferred, and both stay 2 when a search matches nothing.
    EXPECT_EQ(r.closedCount, 2) << c.name;
    EXPECT_EQ(r.transferredCount, 2) << c.name;
  }
}

TEST(MissionsListQueryTest, UnknownClientOrPropertyIsNotSearched) {
  MissionSearchFields m;
  m.clientName = "Martin";  // not known: not searchable
  m.ville = "Lyon";
  const QList<MissionListItem> items{makeMissionListItem(0, m)};
  EXPECT_TRUE(applyMissionsListQuery(items, {.search = "martin"}).shown.isEmpty());
  EXPECT_TRUE(applyMissionsListQuery(items, {.search = "lyon"}).shown.isEmpty());
}

// A search is found inside one text, whatever its case, never across two texts.
TEST(MissionsListQueryTest, SearchStaysWithinOneText) {
  // The notes hold a line break of their own, so a search containing one must match inside them,
  // while "été\nbrouillon" must not match the end of the reference followed by the status.
  MissionSearchFields m;
  m.reference = "MIS-2026-ÉTÉ";
  m.statut = "Brouillon";
  m.notes = "Clé chez\nle GARDIEN";
  const QList<MissionListItem> items{makeMissionListItem(0, m)};
  struct Case {
    const char* search;
    bool found;
  } cases[] = {{"été", true},           {"mis-2026-été", true},   {"gardien", true},
               {"clé chez\nle", true},  {"chez\nle gardien", true}, {"été\nbrouillon", false},
               {"brouillon\nclé", false}, {"\n", true}};
  for (const Case& c : cases)
    EXPECT_EQ(applyMissionsListQuery(items, {.search = QString::fromUtf8(c.search)}).shown.size(), c.found ? 1 : 0)
        << c.search;
}

// The search lowers every mission's texts its own faster way: always as toLower does.
TEST(MissionsListQueryTest, SearchLowersAsToLowerDoes) {
  // Chosen for awkward lower-casing: İ has a lower-case form of two characters, so a text can
  // change length, and the emoji is a surrogate pair, which the loop below does not reach.
  const char* const texts[] = {"",
                               "MIS-2026-00042\nPlanifiée\nSaint-Étienne",
                               "ÉLECTRICITÉ Œuvre ÀÂÄÇÈÉÊËÎÏÔÖÙÛÜŸ ǅ",
                               "İstanbul",
                               "ΣΑΣ Ωμέγα Ѐлка",
                               "Agence 😀 DU RHÔNE",
                               "ϒ seul",
                               "déjà en minuscules 123 !?"};
  for (const char* t : texts) {
    const QString text = QString::fromUtf8(t);
    EXPECT_EQ(searchLower(text), text.toLower()) << t;
  }
  // Every character of the basic plane, alone and after an ASCII letter.
  QStringList wrong;
  // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xFFFF to 0 and the
  // loop would not end. Surrogates are skipped because one alone is not a character.
  for (char32_t u = 1; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const QString alone = QString(QChar(char16_t(u)));
    // The leading "A" puts a change from ASCII to the tested character inside one text. Mismatches
    // are gathered in hex and reported together; a character wrong in both forms is listed twice.
    for (const QString& text : {alone, "A" + alone})
      if (searchLower(text) != text.toLower()) wrong << QString::number(uint(u), 16);
  }
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join(", ").toStdString();
}

TEST(MissionsListQueryTest, SortChips) {
  MissionsListQuery q;
  // Tapping the current key flips the direction, while tapping another key keeps it. The query
  // starts on updated_at descending, so this tap gives ascending; client inherits that, its second
  // tap gives descending, and date_rdv inherits descending.
  q.tapSort("updated_at");
  EXPECT_TRUE(q.ascending);
  q.tapSort("client");
  EXPECT_EQ(q.sortKey, "client");
  EXPECT_TRUE(q.ascending);
  q.tapSort("client");
  EXPECT_FALSE(q.ascending);
  q.tapSort("date_rdv");
  EXPECT_EQ(q.sortKey, "date_rdv");
  EXPECT_FALSE(q.ascending);
}

}  // namespace
