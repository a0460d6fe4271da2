#include "shared/provider_scope.h"

ProviderScope::~ProviderScope() {
  // Release in reverse creation order: a value may hold on to one created before it.
  for (auto it = order_.crbegin(); it != order_.crend(); ++it) values_.remove(*it);
  values_.clear();
}

void ProviderScope::invalidateKey(const QString& key) {
  if (overridden_.contains(key)) return;  // an overridden value stays
  values_.remove(key);
  order_.removeAll(key);
  Q_EMIT changed(key);
}
