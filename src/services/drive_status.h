#pragma once

#include <functional>
#include <memory>

#include "shared/async_value.h"
#include "services/drive_check.h"
#include "services/google_drive_auth.h"

class GoogleDriveAuth;
class SecureStore;

enum class DriveStatus { checking, connected, offline, disconnected };


// The cloud-drive status: no stored access token is disconnected; a check
// refused with 401 gets one token refresh (nothing: disconnected) and a second
// check; an ok check is connected, a check without answer offline, any other
// failure disconnected. A secure-store failure settles `out` as an error.
void computeDriveStatus(SecureStore& store, std::shared_ptr<GoogleDriveAuth> auth, AsyncValue<DriveStatus>& out);

// The check with the stored access token, or nothing when none is stored.
void computeDriveCheckDetail(SecureStore& store, AsyncValue<std::optional<DriveCheck>>& out);

// The access token for synchronisation: the stored one, else a refreshed one, else nothing.
void driveAccessToken(SecureStore& store, std::shared_ptr<GoogleDriveAuth> auth,
                      std::function<void(std::optional<QString>)> done);
