/*
 * Converts a client's e-mail list to and from JSON text through the shared list helpers.
 */
#include "features/clients/email_entry.h"

#include "shared/json_list.h"

QList<EmailEntry> parseEmails(const QString& text) { return parseJsonList<EmailEntry>(text); }

QString encodeEmails(const QList<EmailEntry>& list) { return encodeJsonList(list); }
