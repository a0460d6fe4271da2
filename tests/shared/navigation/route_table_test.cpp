/*
 * Checks how RouteTable turns a location string into a route with arguments, and how it builds
 * such strings. A location goes through match(), which gives back an optional holding the route
 * definition and the argument map; the tests then read the route's pattern, screen, branch and
 * navigator. A match is also the input of chain(), which lists the routes above it, while
 * location() goes the other way and its output is fed back to match(). The tests use the
 * application's own table, RouteTable::app(), so changing a route there can call for a change
 * here.
 */
#include <gtest/gtest.h>

#include "shared/navigation/route_table.h"

namespace {

// One location and what its match must give. With a null pattern the location must not match, and
// screen and args are not read.
struct Case {
  const char* location;
  const char* pattern;  // nullptr: no route
  const char* screen;
  // Compared with the whole argument map, so an unexpected argument fails just as a missing one
  // does. This is why defaults are spelled out: "/missions/m1/biens" has no query but still yields
  // an empty "clientId".
  QVariantMap args;
};

}  // namespace

// Fixed words must win over parameters in the same place: if "/clients/:id" took
// "/clients/nouveau", the word "nouveau" would open as a client id. The same holds for
// "generalites" beside ":section" under "dpe".
TEST(RouteTable, MatchesEveryKindOfRouteWithItsArguments) {
  // Query names are not the argument names: "client" arrives as "clientId" and "piece" as
  // "pieceId". A count that is not a number, as in "count=abc", gives 0 like an absent one. A
  // trailing slash is ignored, but an empty segment in the middle, as in "/clients//modifier",
  // matches nothing. In a query both "+" and "%20" read as a space.
  const Case cases[] = {
      {"/dashboard", "/dashboard", "DashboardScreen", {}},
      {"/clients/nouveau", "/clients/nouveau", "ClientEditScreen", {}},
      {"/clients/c1", "/clients/:id", "ClientDetailScreen", {{"clientId", "c1"}}},
      {"/clients/c1/modifier", "/clients/:id/modifier", "ClientEditScreen", {{"clientId", "c1"}}},
      {"/missions/nouvelle", "/missions/nouvelle", "MissionFormScreen", {}},
      {"/missions/nouvelle?client=C&bien=B", "/missions/nouvelle", "MissionFormScreen",
       {{"clientId", "C"}, {"bienId", "B"}}},
      {"/missions/corbeille", "/missions/corbeille", "CorbeilleScreen", {}},
      {"/missions/m1", "/missions/:id", "MissionDetailScreen", {{"missionId", "m1"}}},
      {"/missions/m1/biens", "/missions/:id/biens", "BienSelectorScreen",
       {{"missionId", "m1"}, {"clientId", ""}}},
      {"/missions/m1/biens?client=c9", "/missions/:id/biens", "BienSelectorScreen",
       {{"missionId", "m1"}, {"clientId", "c9"}}},
      {"/missions/m1/dpe/generalites", "/missions/:id/dpe/generalites", "DpeGeneralitesScreen",
       {{"missionId", "m1"}}},
      {"/missions/m1/dpe/murs", "/missions/:id/dpe/:section", "DpeSectionScreen",
       {{"missionId", "m1"}, {"section", "murs"}}},
      {"/missions/m1/gaz/appareil/nouveau", "/missions/:id/gaz/appareil/nouveau", "GazAppareilScreen",
       {{"missionId", "m1"}}},
      {"/missions/m1/gaz/appareil/a7", "/missions/:id/gaz/appareil/:appareilId", "GazAppareilScreen",
       {{"missionId", "m1"}, {"appareilId", "a7"}}},
      {"/missions/m1/mesurage/simple", "/missions/:id/mesurage/simple", "MesurageSimpleScreen",
       {{"missionId", "m1"}}},
      {"/missions/m1/mesurage/simple?piece=p3", "/missions/:id/mesurage/simple", "MesurageSimpleScreen",
       {{"missionId", "m1"}, {"pieceId", "p3"}}},
      {"/missions/m1/croquis", "/missions/:id/croquis", "CroquisListScreen",
       {{"missionId", "m1"}, {"diag", "BASE"}}},
      {"/missions/m1/croquis?diag=GAZ", "/missions/:id/croquis", "CroquisListScreen",
       {{"missionId", "m1"}, {"diag", "GAZ"}}},
      {"/missions/m1/croquis/k2", "/missions/:id/croquis/:croquisId", "CroquisEditorScreen",
       {{"croquisId", "k2"}, {"diag", "BASE"}}},
      {"/missions/m1/metre-laser/tap", "/missions/:id/metre-laser/tap", "MetreLaserTapScreen",
       {{"missionId", "m1"}, {"niveauId", ""}, {"count", 0}}},
      {"/missions/m1/metre-laser/tap?count=abc&niveauId=n1", "/missions/:id/metre-laser/tap",
       "MetreLaserTapScreen", {{"missionId", "m1"}, {"niveauId", "n1"}, {"count", 0}}},
      {"/missions/m1/metre-laser/tap?count=4", "/missions/:id/metre-laser/tap", "MetreLaserTapScreen",
       {{"missionId", "m1"}, {"niveauId", ""}, {"count", 4}}},
      {"/missions/m1/metre-laser/assembly?bienId=b", "/missions/:id/metre-laser/assembly",
       "MetreLaserAssemblyScreen", {{"missionId", "m1"}, {"bienId", "b"}, {"niveauId", ""}}},
      {"/missions/m1/plomb/CREP/piece/Salle%20de%20bain", "/missions/:id/plomb/:typeMission/piece/:pieceNom",
       "CrepPieceScreen", {{"missionId", "m1"}, {"typeMission", "CREP"}, {"pieceNom", "Salle de bain"}}},
      // decoded once: an encoded "%" stays a "%"
      {"/missions/m1/plomb/CREP/piece/Pi%C3%A8ce%20100%25", "/missions/:id/plomb/:typeMission/piece/:pieceNom",
       "CrepPieceScreen", {{"missionId", "m1"}, {"typeMission", "CREP"}, {"pieceNom", "Pièce 100%"}}},
      {"/missions/m1/plomb/CREP/piece/a%252Fb", "/missions/:id/plomb/:typeMission/piece/:pieceNom",
       "CrepPieceScreen", {{"missionId", "m1"}, {"typeMission", "CREP"}, {"pieceNom", "a%2Fb"}}},
      {"/missions/m1/termites/piece/p1", "/missions/:id/termites/piece/:pieceId", "TermitesConstatsScreen",
       {{"missionId", "m1"}, {"pieceId", "p1"}, {"zone", "batiment"}}},
      {"/missions/m1/termites/zone/exterieur", "/missions/:id/termites/zone/:zone", "TermitesConstatsScreen",
       {{"missionId", "m1"}, {"zone", "exterieur"}}},
      {"/missions/m1/termites/descriptif", "/missions/:id/termites/descriptif", "DescriptifBienScreen",
       {{"missionId", "m1"}}},
      {"/biens/nouveau?client=c%20d", "/biens/nouveau", "BienEditScreen", {{"clientId", "c d"}}},
      {"/biens/nouveau?client=c+d", "/biens/nouveau", "BienEditScreen", {{"clientId", "c d"}}},
      {"/biens/b1/modifier", "/biens/:id/modifier", "BienEditScreen", {{"bienId", "b1"}}},
      {"/ca", "/ca", "RevenueScreen", {}},
      {"/reglages/diagnostiqueurs/nouveau", "/reglages/diagnostiqueurs/nouveau", "DiagnostiqueurFormScreen", {}},
      {"/reglages/diagnostiqueurs/d1", "/reglages/diagnostiqueurs/:id", "DiagnostiqueurFormScreen",
       {{"diagnostiqueurId", "d1"}}},
      {"/reglages/templates-email", "/reglages/templates-email", "EmailTemplatesScreen", {}},
      {"/missions/m1/", "/missions/:id", "MissionDetailScreen", {{"missionId", "m1"}}},
      {"/nulle-part", nullptr, nullptr, {}},
      {"/missions/m1/inconnu", nullptr, nullptr, {}},
      {"/clients//modifier", nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    // Names the location in a failure message, since the expectations below are shared by the
    // whole table.
    SCOPED_TRACE(c.location);
    const auto m = RouteTable::app().match(c.location);
    if (!c.pattern) {
      EXPECT_FALSE(m.has_value());
      continue;
    }
    // Must be an ASSERT: the lines below dereference the match, and an empty optional has no route
    // to read.
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->route->pattern, c.pattern);
    EXPECT_EQ(m->route->screen, c.screen);
    EXPECT_EQ(m->args.values(), c.args);
  }
}

// The second parameter of match() carries an object that cannot travel in the location. The route
// decides the argument it lands in: a map becomes "scanData" here, a list becomes "pieces".
TEST(RouteTable, ExtraObjectsFeedTheScanDataAndRecognisedRooms) {
  const QVariantMap scan{{"murs", 4}};
  auto m = RouteTable::app().match("/missions/m1/mesurage/lidar-resultat/p2", scan);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->args.map("scanData"), scan);
  EXPECT_EQ(m->args.text("pieceId"), "p2");
  m = RouteTable::app().match("/missions/m1/mesurage/lidar-resultat/p2");
  ASSERT_TRUE(m);
  // Without the object the key is still present, holding an empty map, so a screen can read it
  // without first asking whether it was given.
  EXPECT_TRUE(m->args.has("scanData"));
  EXPECT_TRUE(m->args.map("scanData").isEmpty());

  const QVariantList rooms{"Cuisine", "Séjour"};
  m = RouteTable::app().match("/missions/m1/mesurage/dictee/apercu", rooms);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->args.list("pieces"), rooms);
  m = RouteTable::app().match("/missions/m1/mesurage/dictee/apercu");
  EXPECT_TRUE(m->args.has("pieces"));
  EXPECT_TRUE(m->args.list("pieces").isEmpty());
}

// The navigator tells whether a page covers the shell (Root) or stays inside its section (Branch).
// Under a mission, the detail, its edit form and the "biens" page stay in the branch, while the
// survey pages go to the root.
TEST(RouteTable, RootNavigatorForMissionPagesButTheFormAndSelector) {
  struct N { const char* location; int branch; RouteNavigator nav; };
  const N cases[] = {
      {"/missions/m1", 2, RouteNavigator::Branch},
      {"/missions/m1/modifier", 2, RouteNavigator::Branch},
      {"/missions/m1/biens", 2, RouteNavigator::Branch},
      {"/missions/m1/gaz", 2, RouteNavigator::Root},
      {"/missions/m1/croquis/k", 2, RouteNavigator::Root},
      {"/missions/m1/amiante/DTA/conclusion", 2, RouteNavigator::Root},
      {"/clients/c1/batiments", 1, RouteNavigator::Branch},
      {"/biens/b1", 3, RouteNavigator::Branch},
      {"/reglages/localsend", 5, RouteNavigator::Branch},
  };
  for (const N& c : cases) {
    SCOPED_TRACE(c.location);
    const auto m = RouteTable::app().match(c.location);
    ASSERT_TRUE(m);
    // A page on the root navigator has a branch too: "/missions/m1/gaz" belongs to branch 2, the
    // section left underneath it.
    EXPECT_EQ(m->route->branch, c.branch);
    EXPECT_EQ(m->route->navigator, c.nav);
  }
}

TEST(RouteTable, ChainListsTheRoutesAboveALocation) {
  // The path has six segments but the chain has five entries: "/missions/:id/gaz/appareil" is not
  // a route of its own, so that step is skipped. The last entry is the matched location itself.
  const auto m = RouteTable::app().match("/missions/m%201/gaz/appareil/a1/controle?x=1");
  ASSERT_TRUE(m);
  QStringList locations, patterns;
  for (const RouteMatch& c : RouteTable::app().chain(*m)) {
    locations << c.location;
    patterns << c.route->pattern;
  }
  EXPECT_EQ(patterns, (QStringList{"/missions", "/missions/:id", "/missions/:id/gaz",
                                   "/missions/:id/gaz/appareil/:appareilId",
                                   "/missions/:id/gaz/appareil/:appareilId/controle"}));
  // The ids stay encoded as they were given, so each entry can be matched again. The query stays
  // on the last entry and is not copied to those above it.
  EXPECT_EQ(locations, (QStringList{"/missions", "/missions/m%201", "/missions/m%201/gaz",
                                    "/missions/m%201/gaz/appareil/a1",
                                    "/missions/m%201/gaz/appareil/a1/controle?x=1"}));
  // The arguments of a chain entry are decoded even though its location is not: "m%201" reads as
  // "m 1".
  EXPECT_EQ(RouteTable::app().chain(*m)[1].args.text("missionId"), "m 1");
}

// Segments are passed apart and encoded one by one, so the caller gives raw text. Encoding a
// segment beforehand would turn its "%" into "%25", and the screen would then receive the escapes
// as text.
TEST(RouteTable, LocationEncodesEachSegmentOnce) {
  const QString loc = RouteTable::location({"missions", "m1", "plomb", "CREP", "piece", "Salle de bain 100%"},
                                           {{"diag", "GAZ & co"}});
  // The "&" has to become "%26", or the value "GAZ & co" would be cut there and a second parameter
  // would begin.
  EXPECT_EQ(loc, "/missions/m1/plomb/CREP/piece/Salle%20de%20bain%20100%25?diag=GAZ%20%26%20co");
  // A slash inside a segment must not split the path: "a/b" has to come back as one "pieceNom",
  // not as two segments.
  const auto m = RouteTable::app().match(RouteTable::location({"missions", "m1", "plomb", "CREP", "piece", "a/b"}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->args.text("pieceNom"), "a/b");
}

// The position of a root in branchRoots() is the branch number its route must declare, so
// reordering one without the other breaks this test.
TEST(RouteTable, EveryBranchHasItsRootRoute) {
  for (int i = 0; i < RouteTable::branchRoots().size(); ++i) {
    const RouteDef* r = RouteTable::app().find(RouteTable::branchRoots()[i]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->branch, i);
  }
}
