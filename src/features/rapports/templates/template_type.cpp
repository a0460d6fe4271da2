/*
 * Looks up the fixed facts of a template type: the enum value is the index into the table, so the
 * rows must keep the enum's order (amiante is 3 and picks the fourth row).
 */
#include "features/rapports/templates/template_type.h"

const TemplateTypeInfo& templateInfo(TemplateType type) {
  static const std::array<TemplateTypeInfo, 8> infos = {{
      {"gaz", "Gaz (NF P 45-500)", "gaz"},
      {"electricite_norme", "Électricité (NF C 16-600)", "electricite_norme"},
      {"electricite_arrete", "Électricité (Arrêté 28/09/2017)", "electricite_arrete"},
      {"amiante", "Amiante (NF X 46-020)", "amiante_dta"},
      {"plomb", "Plomb / CREP (NF X 46-030)", "plomb"},
      {"mesurage", "Mesurage (Carrez / Boutin / Habitable)", "mesurage"},
      {"dpe", "DPE", "dpe"},
      {"termites", "Termites (NF P 03-201)", "termites"},
  }};
  return infos[static_cast<size_t>(type)];
}
