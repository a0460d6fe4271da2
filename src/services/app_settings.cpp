/*
 * Typed access to a few preferences: each getter reads the store at the time of the call, with a
 * fallback when the key is absent, and each setter returns the store's own result; nothing is
 * cached here.
 */
#include "services/app_settings.h"

#include "platform/platform.h"
#include "platform/preference_store.h"

// The store is kept by pointer and not owned, so it must outlive this object and its copies.
AppSettings::AppSettings(PreferenceStore& store) : store_(&store) {}

AppSettings AppSettings::load() { return AppSettings(Platform::preferences()); }

QString AppSettings::missionNamingMask() const {
  return store_->getString("mission_naming_mask").value_or(kDefaultMask);
}

QString AppSettings::missionNamingMaskDefault() const {
  return store_->getString("mission_naming_mask_default").value_or(kDefaultMask);
}

bool AppSettings::onboardingDismissed() const {
  return store_->getBool("onboarding_dismissed").value_or(false);
}

bool AppSettings::setMissionNamingMask(const QString& mask) {
  return store_->setString("mission_naming_mask", mask);
}

bool AppSettings::setMissionNamingMaskDefault(const QString& mask) {
  return store_->setString("mission_naming_mask_default", mask);
}

bool AppSettings::setOnboardingDismissed() { return store_->setBool("onboarding_dismissed", true); }
