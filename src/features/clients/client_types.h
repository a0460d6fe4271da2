#pragma once

#include <QString>
#include <QStringList>

// The client types in the order the form offers them.
const QStringList& typesClient();
// Titles offered for `civilite` (none is also allowed).
const QStringList& civilitesClient();
// Client statuses, the first one being the default.
const QStringList& statutsClient();

// "Particulier" and "Notaire" are named by surname and first name; the others by company name.
bool isPersonType(const QString& typeClient);
// Icon key of a type; "account" for any other value.
QString clientTypeIconKey(const QString& typeClient);
