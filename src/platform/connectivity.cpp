#include "platform/connectivity.h"

#include <QNetworkInformation>

SystemConnectivity::SystemConnectivity(QObject* parent) : Connectivity(parent) {
  hasBackend_ = QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance();
  if (!hasBackend_) return;
  connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
          [this](QNetworkInformation::Reachability r) {
            Q_EMIT changed(r != QNetworkInformation::Reachability::Disconnected);
          });
}

bool SystemConnectivity::isOnline() const {
  if (!hasBackend_) return true;
  return QNetworkInformation::instance()->reachability() !=
         QNetworkInformation::Reachability::Disconnected;
}
