#pragma once

#include <QList>
#include <QString>

#include "features/clients/contact_entry.h"

struct TelephoneKind {
  static constexpr const char* defaultType = "mobile";
  static constexpr const char* olderKey = "numero";
};

// A phone number of a client: type "mobile", "fixe", "professionnel" or "autre".
using Telephone = ContactEntry<TelephoneKind>;

// The column `telephones`; any failure gives the empty list.
QList<Telephone> parseTelephones(const QString& text);
QString encodeTelephones(const QList<Telephone>& list);
// "Mobile", "Fixe", "Pro", "Autre"; an unknown type shows as stored.
QString telephoneTypeLabel(const QString& type);
