#include "features/rapports/report_kinds.h"

#include "data/db/sqlite_db.h"
#include "features/rapports/report_context.h"
#include "shared/json.h"

const QList<ReportKind>& reportKinds() {
  static const QList<ReportKind> kinds{
      {"mesurage", "Mesurage", "pieces_mesures", "square_foot"},
      {"amiante", "Amiante", "diag_amiante", "warning_amber"},
      {"plomb", "Plomb (CREP)", "diag_crep", "format_paint"},
      {"electricite", "Electricite", "diag_electricite", "electrical_services"},
      {"gaz", "Gaz", "diag_gaz", "local_fire_department"},
      {"dpe", "DPE (bêta)", "diag_dpe", "energy_savings_leaf"},
      {"dpeic", "DPE Immeuble (bêta)", "logements_dpeic", "apartment"},
      {"hap", "HAP", "diag_hap", "add_road"},
      {"termites", QString(), "diag_termites", "bug_report"},
  };
  return kinds;
}

QSet<QString> enteredDiagnostics(SqliteDb* dossier) {
  QSet<QString> entered;
  if (!dossier) return entered;
  for (const ReportKind& kind : reportKinds()) {
    try {
      // The table comes from the fixed list above.
      const auto row = dossier->selectOne("SELECT COUNT(*) AS n FROM " + kind.table);
      if (row && row->value("n").toLongLong() > 0) entered.insert(kind.key);
    } catch (const std::exception&) {
      // A survey whose table is not there yet is not entered.
    }
  }
  return entered;
}

QList<WordEntry> wordEntries(const QSet<QString>& entered, SqliteDb* dossier) {
  static const QList<WordEntry> order{{"electricite", "Électricité"}, {"gaz", "Gaz"},
                                      {"mesurage", "Mesurage"},       {"amiante", "Amiante"},
                                      {"plomb", "Plomb (CREP)"},      {"termites", "Termites"},
                                      {"dpe", "DPE"}};
  QList<WordEntry> out;
  for (WordEntry e : order) {
    if (!entered.contains(e.key)) continue;
    if (e.key == QLatin1String("amiante") && dossier) {
      const QList<Json> rows = dossierRows(*dossier, "diag_amiante");
      const QString type = rows.isEmpty() ? QString() : json::text(rows.first(), "type_mission");
      QString label = e.label + ' ' + type;
      while (label.endsWith(' ')) label.chop(1);
      e.label = label;
    }
    out << e;
  }
  return out;
}
