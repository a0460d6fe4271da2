#pragma once

#include <QList>
#include <QString>

#include "features/clients/contact_entry.h"

struct EmailEntryKind {
  static constexpr const char* defaultType = "autre";
  static constexpr const char* olderKey = "email";
};

// An e-mail address of a client; same types as the phone numbers.
using EmailEntry = ContactEntry<EmailEntryKind>;

// The column `emails`; any failure gives the empty list.
QList<EmailEntry> parseEmails(const QString& text);
QString encodeEmails(const QList<EmailEntry>& list);
