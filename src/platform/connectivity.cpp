#include "platform/connectivity.h"

#include <QMetaMethod>

#include <exception>

#include "platform/on_demand_library.h"

extern "C" {
using SystemConnectivityNew = Connectivity*(QObject* parent);
}

// The system's backend is a plugin of Qt Network, both loaded when first needed (a
// question or a listener) rather than with the window.
bool SystemConnectivity::hasBackend() const {
  if (!loaded_) {
    loaded_ = true;
    try {
      backend_ = onDemandFunction<SystemConnectivityNew>("tarvelinko_network", "tarvelinko_connectivity_new")(
          const_cast<SystemConnectivity*>(this));
    } catch (const std::exception&) {
      backend_ = nullptr;  // reported as online, as without a backend
    }
  }
  return backend_ != nullptr;
}

void SystemConnectivity::connectNotify(const QMetaMethod& signal) {
  if (forwarding_ || signal != QMetaMethod::fromSignal(&Connectivity::changed) || !hasBackend()) return;
  forwarding_ = true;
  connect(backend_, &Connectivity::changed, this, &Connectivity::changed);
}

bool SystemConnectivity::isOnline() const { return !hasBackend() || backend_->isOnline(); }
