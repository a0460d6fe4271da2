#include "platform/connectivity.h"

#include <QMetaMethod>
#include <QNetworkInformation>

// The system's backend is a plugin, loaded when first needed (a question or a
// listener) rather than with the window.
bool SystemConnectivity::hasBackend() const {
  if (!loaded_) {
    loaded_ = true;
    hasBackend_ = QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance();
  }
  return hasBackend_;
}

void SystemConnectivity::connectNotify(const QMetaMethod& signal) {
  if (forwarding_ || signal != QMetaMethod::fromSignal(&Connectivity::changed) || !hasBackend()) return;
  forwarding_ = true;
  connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
          [this](QNetworkInformation::Reachability r) {
            Q_EMIT changed(r != QNetworkInformation::Reachability::Disconnected);
          });
}

bool SystemConnectivity::isOnline() const {
  if (!hasBackend()) return true;
  return QNetworkInformation::instance()->reachability() !=
         QNetworkInformation::Reachability::Disconnected;
}
