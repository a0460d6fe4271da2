#pragma once

#include <functional>

class QWidget;

// "Analyser une photo" of the gas and electricity dashboards: a photo chosen from a
// file, analysed by the configured vision provider, its findings shown in a dialog and
// stored nowhere. The dashboards only start it.
using PhotoAnalysisRunner = std::function<void(QWidget* context)>;

void runPhotoAnalysis(QWidget* context);
// Replaces the whole interaction (tests); empty restores it.
void setPhotoAnalysisRunner(PhotoAnalysisRunner runner);

inline constexpr const char* kIaNonConfigureeTitle = "IA non configurée";
inline constexpr const char* kIaNonConfigureeMessage =
    "Configurez Tarvelinko (recommandé) ou un fournisseur IA Vision (OpenAI/Claude/Gemini) dans Réglages > "
    "Intelligence Artificielle.";
