#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "services/ai_service.h"

class HttpClient;
class QObject;

// The appliance a photo shows.
struct AppareilDetecte {
  QString type = "autre";
  std::optional<QString> marque;
  std::optional<QString> modele;
  QString description;
};

// One visible non-conformity.
struct AnomalieElecGaz {
  QString codeDomaine;
  QString gravite;
  QString description;
};

// What the model saw on an electrical or gas installation; shown, never stored.
struct ElecGazAnalysis {
  std::optional<AppareilDetecte> appareil;
  QList<AnomalieElecGaz> anomalies;
  QString etatGeneral = "correct";
  QString commentaire;
};

// The photo to send: its file name (for the media type) and its bytes.
struct AnalysisPhoto {
  QString fileName;
  QByteArray bytes;
};

// The providers whose key can serve a photo, and those the photo action accepts.
bool isVisionProvider(const QString& provider);
bool isPhotoActionProvider(const QString& provider);

// The configuration for a photo: the chosen provider when it sees images and has a key,
// else the vendor's shared service when its key is stored, else the settings as they are.
void loadVisionConfig(std::function<void(AIConfig)> done);

// "image/png" for a ".png" file in any case, "image/jpeg" otherwise.
QString photoMediaType(const QString& fileName);

using AnalysisDone = std::function<void(const std::optional<ElecGazAnalysis>& analysis, const QString& error)>;
// One vision request to the configured provider; answers once through done, with the
// analysis or a French error text.
void analyzeElecGazPhoto(const AIConfig& config, const AnalysisPhoto& photo, const QObject* context,
                         AnalysisDone done, HttpClient* http = nullptr,
                         int timeoutMs = AIService::kRequestTimeoutMs);

// The model's text read as an analysis; throws std::runtime_error when it is no JSON.
ElecGazAnalysis parsePhotoAnalysis(const QString& text);
// The analysis as the user reads it.
QString formatAnalysisMessage(const ElecGazAnalysis& analysis);
