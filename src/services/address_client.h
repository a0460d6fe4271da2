#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class HttpClient;

// One answer of the address search.
struct AddressSuggestion {
  QString label;
  double lat = 0;
  double lng = 0;
  QString citycode;  // INSEE code of the commune
  QString city;
  QString postcode;
  bool operator==(const AddressSuggestion&) const = default;
};

// The address found at a point.
struct ReverseAddress {
  QString adresse;
  QString cp;
  QString commune;
  QString label;  // the whole address as one line
  bool operator==(const ReverseAddress&) const = default;
};

// The national address service (GeoJSON answers): search by text and reverse geocoding.
// One request each, with a time limit and no retry. A failure of any kind (no answer,
// a body that does not read) gives nothing and the caller keeps what it had; the status
// code itself is not looked at unless requireStatus200() was called.
// The answer of a search that tells why it failed: the addresses found, or a French reason.
struct AddressSearch {
  QList<AddressSuggestion> found;
  std::optional<QString> error;
};

class AddressClient {
 public:
  static constexpr int kTimeoutMs = 10000;
  // A look-up typed by the user, behind a button that waits for it: a stalled request
  // must not leave that button disabled for good.
  static constexpr int kGeocodeTimeoutMs = 25000;

  // The base URL defaults to the preference "service_url_adresse".
  explicit AddressClient(QString baseUrl = {}, HttpClient* http = nullptr, int timeoutMs = kTimeoutMs);

  using SearchDone = std::function<void(std::optional<QList<AddressSuggestion>>)>;
  using ReverseDone = std::function<void(std::optional<ReverseAddress>)>;

  // "/search/?q=<query as given, URI-component encoded>&limit=<limit>"; the service's order.
  void search(const QString& query, int limit, const QObject* context, SearchDone done);
  // The same, with the reason when it fails (no answer, a refused address, a body that does not read).
  void searchWithReason(const QString& query, int limit, const QObject* context,
                        std::function<void(AddressSearch)> done);
  // "/reverse/?lat=<lat>&lon=<lng>"; nothing too when no address lies there.
  void reverse(double lat, double lng, const QObject* context, ReverseDone done);

  // The query part as the service expects it: every character but A-Z a-z 0-9 - _ . ! ~ * ' ( )
  // percent-encoded in UTF-8 (a space is "%20").
  static QByteArray encodeComponent(const QString& text);

  // From now on an answer whose status is not 200 gives nothing as well.
  void requireStatus200() { onlyStatus200_ = true; }

 private:
  QString base_;
  HttpClient* http_;
  int timeoutMs_;
  bool onlyStatus200_ = false;
};
