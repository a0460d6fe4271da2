/*
 * Checks that bundled files are found by their "assets/" key and that other keys throw
 * AssetMissingError.
 */
#include <gtest/gtest.h>

#include "shared/asset_bundle.h"

namespace {

TEST(AssetBundleTest, ReadsABundledFileByItsKey) {
  const QString key = "assets/data/termites/norme_nfp03201.json";
  EXPECT_TRUE(AssetBundle::exists(key));
  EXPECT_TRUE(AssetBundle::text(key).contains("categories_termites"));
  EXPECT_TRUE(AssetBundle::json(key).is_object());
}

TEST(AssetBundleTest, AMissingOrForeignKeyIsRefused) {
  // A missing file, a real one without its "assets/" prefix, an absolute path and an empty key are
  // refused alike.
  for (const char* key : {"assets/nope.json", "data/termites/norme_nfp03201.json", "/etc/passwd", ""}) {
    EXPECT_FALSE(AssetBundle::exists(key)) << key;
    EXPECT_THROW(AssetBundle::bytes(key), AssetMissingError) << key;
  }
  // The loop above already requires the throw; this only reads the message.
  try {
    AssetBundle::bytes("assets/nope.json");
  } catch (const AssetMissingError& e) {
    EXPECT_STREQ(e.what(), "Ressource introuvable : assets/nope.json");
  }
}

}  // namespace
