#include "services/ai_service.h"

void AISettings::load(std::function<void(AISettings)> done) { done(AISettings{}); }

void UnconfiguredAIService::parseCrepUDs(const AISettings&, const QString&, const QString&, CrepUdsDone done) {
  done({}, QString::fromUtf8(kMessage));
}

const Provider<AsyncValue<AIConfig>> aiConfigProvider{"aiConfig", [](ProviderScope&) {
                                                        auto value = std::make_shared<AsyncValue<AIConfig>>();
                                                        value->setValue(AIConfig{});
                                                        return value;
                                                      }};

const Provider<AIService> aiServiceProvider{
    "aiService", [](ProviderScope&) { return std::make_shared<UnconfiguredAIService>(); }};
