#pragma once

#include <QString>

class PreferenceStore;

// The few preferences kept outside the databases: the mission naming masks and
// whether the dashboard's start-up guidance was dismissed.
class AppSettings {
 public:
  static constexpr const char* kDefaultMask = "MIS-[YYYY]-[NUM]";

  explicit AppSettings(PreferenceStore& store);
  // Over the platform's preference store.
  static AppSettings load();

  QString missionNamingMask() const;
  QString missionNamingMaskDefault() const;
  bool onboardingDismissed() const;

  bool setMissionNamingMask(const QString& mask);
  bool setMissionNamingMaskDefault(const QString& mask);
  bool setOnboardingDismissed();

 private:
  PreferenceStore* store_;
};
