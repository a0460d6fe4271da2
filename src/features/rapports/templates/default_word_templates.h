#pragma once

#include <QByteArray>

#include "features/rapports/templates/template_type.h"

// The default Word template of a type: a report a diagnostician can send as it is,
// filled from the Word data's keys. Page header with the firm and the report number,
// the property, the client, the operator (insurance, certification of the report's
// domain), the mission, the survey's results in tables (one row per loop item), the
// conclusion in a framed block, the regulatory mentions, a signature block, and a
// footer with the firm's details and "Page n / m". The files bundled under
// "assets/templates_word/" are its output (src/word_templates writes them).
QByteArray buildDefaultWordTemplate(TemplateType type);
