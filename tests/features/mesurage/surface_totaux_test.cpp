#include <gtest/gtest.h>

#include "features/mesurage/mesurage_repository.h"

namespace {

// A scanned room of 20 m² along a 4 m wall whose ceiling rises from 1.00 m to 2.60 m
// over 2.50 m: half of that depth lies under 1.80 m, 5 m² kept out of the Carrez surface.
Json scannedRoom(const char* zones) {
  const Json scan = Json::array({Json{
      {"type", "lidar_scan"},
      {"result", Json{{"murs", Json::array({Json{{"start_x", 0}, {"start_z", 0}, {"end_x", 4}, {"end_z", 0},
                                                 {"hauteur", 1.0}}})}}}}});
  return Json{{"methode", "lidar"},         {"surface_brute", 20.0},     {"surface_nette", 20.0},
              {"inclure_carrez", 1},        {"inclure_habitable", 1},    {"parties_json", scan.dump()},
              {"rampant_zones_json", zones}};
}

TEST(SurfaceTotauxTest, ASlopedCeilingKeepsItsLowFloorOutOfTheCarrezTotal) {
  const SurfaceTotaux split =
      MesurageRepository::roomTotaux(scannedRoom(R"([{"wallIndex":0,"heightLow":1.0,"heightHigh":2.6,"runDistance":2.5}])"));
  EXPECT_DOUBLE_EQ(split.carrez, 15.0);
  EXPECT_DOUBLE_EQ(split.habitable, 20.0) << "the split is the Carrez rule's only";
  EXPECT_DOUBLE_EQ(MesurageRepository::roomTotaux(scannedRoom("[]")).carrez, 20.0);
  Json excluded = scannedRoom(R"([{"wallIndex":0,"heightLow":1.0,"heightHigh":2.6,"runDistance":2.5}])");
  excluded["inclure_carrez"] = 0;
  EXPECT_DOUBLE_EQ(MesurageRepository::roomTotaux(excluded).carrez, 0.0) << "the inclusion flag still decides";
}

// A room wholly under 1.80 m is never in the Carrez surface, whatever its flag; it is
// flagged where it was marked for it.
TEST(SurfaceTotauxTest, ARoomUnderOneEightyIsKeptOutOfCarrezAndFlagged) {
  struct Case {
    Json hauteur;
    int carrez;
    bool flagged;
  } cases[] = {
      {1.5, 1, true}, {1.79, 1, true}, {1.8, 1, false}, {2.5, 1, false},
      {1.5, 0, false},  // not counted: nothing to point out
      {nullptr, 1, false}, {0, 1, false},
  };
  for (const Case& c : cases) {
    const Json room{{"surface_nette", 12.0}, {"inclure_carrez", c.carrez}, {"hauteur_sous_plafond", c.hauteur}};
    EXPECT_EQ(MesurageRepository::sousHauteurCarrez(room), c.flagged) << room.dump();
    EXPECT_DOUBLE_EQ(MesurageRepository::roomTotaux(room).carrez, c.carrez == 1 && !c.flagged ? 12.0 : 0.0)
        << room.dump();
    EXPECT_DOUBLE_EQ(MesurageRepository::roomTotaux(room).habitable, 0.0) << "its own flag";
  }
}

// A room measured in parts keeps the parts' own flags, but none of them counts in Carrez
// under a ceiling lower than 1.80 m.
TEST(SurfaceTotauxTest, APartOfALowRoomIsNotCountedInCarrez) {
  const Json part{{"surface", 6.0}, {"inclure_carrez", true}, {"inclure_habitable", true}};
  Json room{{"methode", "simple"}, {"surface_nette", 6.0}, {"inclure_carrez", 1},
            {"parties_json", Json::array({part}).dump()}};
  for (const auto& [hauteur, carrez] : {std::pair{2.5, 6.0}, std::pair{1.5, 0.0}}) {
    room["hauteur_sous_plafond"] = hauteur;
    const SurfaceTotaux t = MesurageRepository::roomTotaux(room);
    EXPECT_DOUBLE_EQ(t.carrez, carrez) << hauteur;
    EXPECT_DOUBLE_EQ(t.habitable, 6.0) << hauteur;
  }
}

}  // namespace
