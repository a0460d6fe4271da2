#pragma once

#include <functional>

class QWidget;

// "Analyser une photo" of the gas and electricity dashboards: a photo taken with the
// camera, analysed by the configured AI provider, its findings shown. The dashboards
// only start it.
using PhotoAnalysisRunner = std::function<void(QWidget* context)>;

void runPhotoAnalysis(QWidget* context);
// Installed by the assistant services; empty restores what a fresh installation
// without any AI key shows (the alert "IA non configurée").
void setPhotoAnalysisRunner(PhotoAnalysisRunner runner);

inline constexpr const char* kIaNonConfigureeTitle = "IA non configurée";
inline constexpr const char* kIaNonConfigureeMessage =
    "Configurez Tarvelinko (recommandé) ou un fournisseur IA Vision (OpenAI/Claude/Gemini) dans Réglages > "
    "Intelligence Artificielle.";
