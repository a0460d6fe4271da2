#pragma once

#include <QString>

#include <array>

// The eight Word report templates, in the order of every list of them.
enum class TemplateType { gaz, electriciteNorme, electriciteArrete, amiante, plomb, mesurage, dpe, termites };

inline constexpr std::array<TemplateType, 8> kTemplateTypes = {
    TemplateType::gaz,     TemplateType::electriciteNorme, TemplateType::electriciteArrete,
    TemplateType::amiante, TemplateType::plomb,            TemplateType::mesurage,
    TemplateType::dpe,     TemplateType::termites};

// The user's file is the base name + ".docx" in the templates folder; the label
// is what the screens show; the space code names the template on the online
// template space (it differs from the base name for asbestos only).
struct TemplateTypeInfo {
  QString fileBase;
  QString label;
  QString spaceCode;
};

const TemplateTypeInfo& templateInfo(TemplateType type);
