#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "shared/json.h"

// Which AI provider answers, and whether it can: a provider that needs a key has one.
struct AIConfig {
  QString provider;
  bool isConfigured = false;
};

// What a call to the AI provider needs: the provider, its model, the local server and
// the provider's key from the secure store.
struct AISettings {
  QString provider;
  QString model;
  QString localUrl;
  QString apiKey;

  // Reads the stored settings; done is called once, possibly later.
  static void load(std::function<void(AISettings)> done);
};

// The assistant's structuring calls. Each answers once, through done, with the result
// or a French error text; a caller that may be gone guards its own callback.
class AIService {
 public:
  using CrepUdsDone = std::function<void(const QList<Json>& units, const std::optional<QString>& error)>;
  virtual ~AIService() = default;
  // The lead-survey units the dictated text describes for the room: objects with the
  // keys of a unit ("nom_ud", "nom_ud_label", "repere_plan", "substrat", ...).
  virtual void parseCrepUDs(const AISettings& settings, const QString& text, const QString& pieceNom,
                            CrepUdsDone done) = 0;
};

// What a fresh installation has: no provider configured, so every call says so.
class UnconfiguredAIService : public AIService {
 public:
  static constexpr const char* kMessage = "Aucun fournisseur IA configuré — Réglages → Intelligence Artificielle.";
  void parseCrepUDs(const AISettings&, const QString&, const QString&, CrepUdsDone done) override;
};
