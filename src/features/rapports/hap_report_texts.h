#pragma once

// Fixed texts of the road-coating report (NF X 46-102, HAP waste threshold).
namespace hap_report_texts {

inline constexpr const char* kMentionLegale =
    "<strong>Mention légale :</strong> Le repérage de l'amiante dans les enrobés routiers est réalisé selon la "
    "norme NF X 46-102. La teneur en hydrocarbures aromatiques polycycliques (HAP) est comparée au seuil de "
    "50 mg/kg au-delà duquel les enrobés extraits sont gérés comme des déchets dangereux. Les analyses sont "
    "réalisées par un laboratoire accrédité COFRAC.";

}  // namespace hap_report_texts
