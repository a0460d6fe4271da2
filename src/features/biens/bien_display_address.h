#pragma once

#include <QString>

struct Bien;

// The one-line address of a property: "12 rue des Lilas, 69003 Lyon", or
// "(sans adresse)".
QString bienDisplayAddress(const Bien& bien);
