#pragma once

#include <QList>
#include <QSet>
#include <QString>

class SqliteDb;

// One kind of report of the reports page: the diagnostic's key, the label of its
// card (none for termites, which has Word reports only), the dossier table that
// holds the survey and the icon of its card.
struct ReportKind {
  QString key;
  QString cardLabel;
  QString table;
  QString icon;
};

// The nine kinds; the eight with a card come first, in the order of the cards.
const QList<ReportKind>& reportKinds();

// Keys of the diagnostics that have at least one row in their table (deleted rows
// count); none when the dossier is not open.
QSet<QString> enteredDiagnostics(SqliteDb* dossier);

// A diagnostic offered for a Word report.
struct WordEntry {
  QString key;
  QString label;
};

// The entered diagnostics in the order of the Word list; the asbestos entry is
// "Amiante" followed by the mission type of its survey.
QList<WordEntry> wordEntries(const QSet<QString>& entered, SqliteDb* dossier);
