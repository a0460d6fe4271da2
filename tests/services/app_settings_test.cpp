#include <gtest/gtest.h>

#include "services/app_settings.h"
#include "support/temp_documents.h"

namespace {

TEST(AppSettingsTest, DefaultsWritesAndPersistence) {
  TempDocuments docs;
  const QString ini = docs.outside() + "/settings.ini";
  {
    PreferenceStore store(ini);
    AppSettings s(store);
    EXPECT_EQ(s.missionNamingMask(), "MIS-[YYYY]-[NUM]");
    EXPECT_EQ(s.missionNamingMaskDefault(), "MIS-[YYYY]-[NUM]");
    EXPECT_FALSE(s.onboardingDismissed());
    EXPECT_TRUE(s.setMissionNamingMask(""));
    EXPECT_EQ(s.missionNamingMask(), "") << "only an absent key gives the default";
    EXPECT_TRUE(s.setMissionNamingMaskDefault("DIAG-[YY]-[NUM]"));
    EXPECT_TRUE(s.setOnboardingDismissed());
    EXPECT_TRUE(s.onboardingDismissed());
  }
  PreferenceStore again(ini);
  AppSettings s(again);
  EXPECT_TRUE(s.onboardingDismissed());
  EXPECT_EQ(s.missionNamingMask(), "");
  EXPECT_EQ(s.missionNamingMaskDefault(), "DIAG-[YY]-[NUM]");
  EXPECT_EQ(AppSettings::load().missionNamingMask(), "MIS-[YYYY]-[NUM]") << "load() reads the registered store";
}

}  // namespace
