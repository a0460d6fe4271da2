#include "services/ai_service.h"

void AISettings::load(std::function<void(AISettings)> done) { done(AISettings{}); }

void UnconfiguredAIService::parseCrepUDs(const AISettings&, const QString&, const QString&, CrepUdsDone done) {
  done({}, QString::fromUtf8(kMessage));
}
