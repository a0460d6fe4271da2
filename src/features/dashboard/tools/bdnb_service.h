#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "services/address_client.h"
#include "shared/json.h"

class HttpClient;

// The national building database record of the building at an address.
struct BdnbResult {
  Json data;         // the record as the buildings service gave it
  QString postcode;  // of the address found; empty when the address service gave none
  bool operator==(const BdnbResult&) const = default;
};

// The end of one lookup: a record; nothing (address or building unknown); or a
// failure with its French message.
struct BdnbLookup {
  std::optional<BdnbResult> result;
  std::optional<QString> error;
  bool addressFound = false;  // the address service knew the address
  QString addressLabel;       // the full address it found
  int vendorStatus = 0;       // the buildings service's answer status; 0 when it did not answer
  bool failed() const { return error.has_value(); }
};

// Where the two requests go and how long each may take.
struct BdnbOptions {
  QString addressBase;  // national address service
  QUrl vendorBase;      // vendor's web service; the buildings service lies under "/batiments/api"
  int timeoutMs = 15000;  // the buildings service
  int addressTimeoutMs = AddressClient::kGeocodeTimeoutMs;
  HttpClient* http = nullptr;  // the shared client when null

  // From the preferences.
  static BdnbOptions fromSettings();
};

// Geocodes a free address text, then asks the buildings service for the
// building of the first address found. done is dropped when context is
// destroyed first.
void fetchBdnbByAddress(const QString& address, const QObject* context, std::function<void(BdnbLookup)> done,
                        const BdnbOptions& options = BdnbOptions::fromSettings());

// "maison" or "immeuble" from a building's usage text, or nothing.
std::optional<QString> typeBienFromUsage(const std::optional<QString>& usage);
