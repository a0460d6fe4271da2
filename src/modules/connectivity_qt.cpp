// The system's connectivity (QNetworkInformation), in the library that holds the
// application's Qt Network code.
#include <QNetworkInformation>

#include "platform/connectivity.h"

namespace {

class NetworkInformationConnectivity : public Connectivity {
 public:
  explicit NetworkInformationConnectivity(QObject* parent) : Connectivity(parent) {
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) {
              Q_EMIT changed(r != QNetworkInformation::Reachability::Disconnected);
            });
  }
  bool isOnline() const override {
    return QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Disconnected;
  }
};

}  // namespace

// Nothing when the system has no backend.
extern "C" Q_DECL_EXPORT Connectivity* tarvelinko_connectivity_new(QObject* parent) {
  if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) return nullptr;
  return new NetworkInformationConnectivity(parent);
}
