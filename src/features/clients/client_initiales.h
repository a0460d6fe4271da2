#pragma once

#include <QString>

// Initials for references and report names: the surname's then the first
// name's first letter (Dupont, Jean -> "DJ"); without either, the first letters
// of the name's first three words (Cabinet Martin Habitat Conseil -> "CMH").
QString computeInitiales(const QString& name, const QString& nom = {}, const QString& prenom = {});
