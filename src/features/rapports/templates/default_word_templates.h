#pragma once

#include <QByteArray>

#include "features/rapports/templates/template_type.h"

// The default Word template of a type, written from the tag registry: every
// tag of the type as "Description : {{key}}", each loop as a table whose item
// row opens with the loop's start mark and closes with its end mark, and the
// report number in the page header. The files bundled under
// "assets/templates_word/" are its output (src/word_templates writes them).
QByteArray buildDefaultWordTemplate(TemplateType type);
