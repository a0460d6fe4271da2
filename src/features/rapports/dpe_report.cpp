/*
 * Builds the HTML of the energy performance report from the stored diagnosis record and the
 * component rows passed with it. The figures are read, not calculated here: the presence of
 * cep_m2_an decides between the results section and a box saying the calculation has not been run.
 * The envelope and system tables do not depend on it; one template renders both from static
 * descriptions. The helpers return HTML fragments that are appended to one body in page order, and
 * document() receives the finished body with its frame.
 */
#include <stdexcept>
#include <vector>

#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_resultats_model.h"
#include "features/dpe/dpe_section_model.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_html.h"
#include "features/rapports/report_values.h"
#include "shared/text_format.h"

namespace dpe_report_detail {

namespace rv = report_values;
namespace h = report_html;

// A number the report computes with: absent or null gives nothing; stored as text it is
// a fault of the row, and the report is not printed with a wrong value.
std::optional<double> dpeNumber(const Json& map, const char* key) {
  if (!rv::has(map, key)) return std::nullopt;
  // The type is tested before get<double>(), whose own error would not name the key. A cep_m2_an
  // stored as the text "120" stops the report here, with the key and the stored text in the
  // message.
  if (!map.at(key).is_number())
    throw std::runtime_error(QStringLiteral("la valeur « %1 » du DPE n'est pas un nombre (%2)")
                                 .arg(QString::fromUtf8(key), rv::text(map, key))
                                 .toStdString());
  return map.at(key).get<double>();
}

struct Letter {
  char letter;
  const char* background;
};
// Order matters: labelPanel takes a bar's width from its index. Its loop bound of 7 must follow
// any change in the number of entries.
constexpr Letter kLetters[] = {{'A', "#319834"}, {'B', "#33CC31"}, {'C', "#CBFC34"}, {'D', "#FBFE06"},
                               {'E', "#FBCC05"}, {'F', "#FC9935"}, {'G', "#FC0205"}};

// Draws one bar per class and outlines the one whose letter equals classe; the others are faded
// and show only their letter. An empty or unknown classe matches no bar, so value is then not
// shown. caption and value go in as HTML, while classe is only compared.
QString labelPanel(const QString& caption, const QString& classe, const QString& value) {
  QString out = QStringLiteral("<div style=\"flex:1;border:1px solid #dde;border-radius:6px;padding:10px\">"
                               "<p style=\"font-weight:700;font-size:9pt;margin-bottom:6px\">") +
                caption + QStringLiteral("</p>");
  for (int i = 0; i < 7; ++i) {
    const QString letter(QChar::fromLatin1(kLetters[i].letter));
    // This is about the text: the light backgrounds of C, D and E need dark letters, the others
    // take white.
    const bool dark = letter == "C" || letter == "D" || letter == "E";
    const bool current = letter == classe;
    // The first arg() sets the width, from 30 % for A (i = 0) to 84 % for G (30 + 9 × 6). The four
    // strings then go in with a single call, so a percent sign inside one of them is not taken for
    // a placeholder.
    out += QStringLiteral("<div style=\"display:flex;margin-bottom:2px\"><div style=\"width:%1%;background:%2;color:%3;"
                          "padding:3px 6px;font-weight:800;border-radius:3px;%4\">%5</div></div>")
               .arg(30 + 9 * i)
               .arg(QLatin1String(kLetters[i].background), dark ? QStringLiteral("#333") : QStringLiteral("#fff"),
                    current ? QStringLiteral("outline:3px solid #111") : QStringLiteral("opacity:.55"),
                    current ? letter + QStringLiteral(" — ") + value : letter);
  }
  return out + QStringLiteral("</div>");
}

// value is inserted as HTML, so stored text must be escaped by the caller.
QString resultRow(const char* label, const QString& value) {
  return QStringLiteral("<tr><td style=\"width:50%\"><strong>") + QString::fromUtf8(label) +
         QStringLiteral("</strong></td><td>") + value + QStringLiteral("</td></tr>\n");
}

bool isSurface(const char* key) { return QLatin1String(key).endsWith(QLatin1String("_m2")); }

// Unlike dpeNumber, this does not stop the report on a value that cannot be read as a number: it
// prints it as stored, escaped.
QString surfaceText(const Json& map, const char* key) {
  if (const std::optional<double> v = rv::number(map, key)) return text_format::frenchShort(*v, 2);
  return rv::has(map, key) ? rv::esc(map, key) : QStringLiteral("—");
}

QString withUnit(const std::optional<double>& v, int decimals, const char* unit) {
  return v ? rv::french(*v, decimals) + QString::fromUtf8(unit) : QStringLiteral("—");
}

// table is both the key into the rows map and the name passed to dpeComponentLabel. Each column
// pairs a printed heading with the JSON key its cells are read from.
struct ComponentTable {
  const char* title;
  const char* table;
  std::vector<std::pair<const char*, const char*>> columns;
};

const ComponentTable kEnveloppe[] = {
    {"Murs", "dpe_murs", {{"Type", "type_mur"}, {"Surface (m²)", "surface_m2"}, {"Isolation", "etat_isolation"}, {"Donne sur", "donne_sur"}}},
    {"Plafonds / toitures", "dpe_plafonds", {{"Type", "type_plafond"}, {"Surface (m²)", "surface_m2"}, {"Isolation", "etat_isolation"}}},
    {"Planchers bas", "dpe_planchers", {{"Type", "type_plancher"}, {"Surface (m²)", "surface_m2"}, {"Isolation", "etat_isolation"}}},
    {"Baies vitrées", "dpe_baies", {{"Type", "type_baie"}, {"Vitrage", "type_vitrage"}, {"Surface (m²)", "surface_m2"}, {"Menuiserie", "materiau"}}},
    {"Portes", "dpe_portes", {{"Type", "type_porte"}, {"Surface (m²)", "surface_m2"}}},
};
const ComponentTable kSystemes[] = {
    {"Chauffage", "dpe_chauffages", {{"Générateur", "type_generateur"}, {"Émetteur", "type_emetteur"}, {"Énergie", "ademe_energie_id"}}},
    {"Eau chaude sanitaire", "dpe_ecs", {{"Type", "type_ecs"}, {"Énergie", "energie"}}},
    {"Ventilation", "dpe_ventilations", {{"Type", "type_ventilation"}}},
    {"Climatisation", "dpe_climatisations", {{"Type", "type_systeme"}}},
};

// Taking the array by reference lets N be deduced, so both descriptions work whatever their
// length. A table that has no rows, or is not in the map, is left out with its heading.
template <size_t N>
QString componentTables(const ComponentTable (&tables)[N], const QMap<QString, QList<Json>>& rows) {
  QStringList parts;
  for (const ComponentTable& t : tables) {
    const QList<Json> list = rows.value(QString::fromLatin1(t.table));
    if (list.isEmpty()) continue;
    QList<h::Column> headers;
    for (const auto& [title, key] : t.columns) headers << h::Column(title);
    QString out = h::subSection(QString::fromUtf8(t.title) + QStringLiteral(" (") + QString::number(list.size()) + ')');
    out += h::tableHead(headers);
    for (const Json& r : list) {
      QStringList cells;
      // A cell is a dash for no value, a formatted number for a surface that reads as one, and
      // otherwise the label found for the stored text. A surface that is not numeric falls through
      // to that last form instead of failing.
      for (const auto& [title, key] : t.columns)
        cells << (!rv::has(r, key) ? QStringLiteral("—")
                  : isSurface(key) && rv::number(r, key)
                      ? text_format::frenchShort(*rv::number(r, key), 2)
                      : rv::escText(dpeComponentLabel(dpeCatalogues(), QString::fromLatin1(t.table),
                                                      QString::fromLatin1(key), rv::text(r, key))));
      out += h::row(cells);
    }
    parts << out + h::tableEnd();
  }
  return parts.join(QStringLiteral("<br>\n"));
}

}  // namespace dpe_report_detail

QString ReportBuilders::buildDpePdf(const ReportRecords& records, const QMap<QString, QList<Json>>& tables,
                                    const Json& diagDpe) const {
  using namespace dpe_report_detail;
  const auto general = [&](const char* key) { return rv::has(diagDpe, key) ? rv::esc(diagDpe, key) : QStringLiteral("—"); };

  QString body = h::summaryBox(
      QStringLiteral("Données générales"),
      h::summaryRow(QStringLiteral("Type de bien :"), general("type_bien")) +
          h::summaryRow(QStringLiteral("Année de construction :"), general("annee_construction")) +
          h::summaryRow(QStringLiteral("Surface de référence :"), surfaceText(diagDpe, "surface_reference_m2") + QStringLiteral(" m²")) +
          h::summaryRow(QStringLiteral("Département / zone climatique :"),
                        general("departement") + QStringLiteral(" / ") + general("zone_climatique")) +
          h::summaryRow(QStringLiteral("Moteur de calcul :"), QStringLiteral("3CL-2021 (open3cl)")));

  const std::optional<double> cep = dpeNumber(diagDpe, "cep_m2_an");
  const std::optional<double> cef = dpeNumber(diagDpe, "cef_m2_an");
  const std::optional<double> eges = dpeNumber(diagDpe, "eges_m2_an");
  const std::optional<double> coutMin = dpeNumber(diagDpe, "cout_annuel_min");
  const std::optional<double> coutMax = dpeNumber(diagDpe, "cout_annuel_max");
  // The losses are JSON stored as text inside the record. Unparsable text, or valid JSON that is
  // not an object such as [], becomes an empty object, so gv is simply absent. A gv that is
  // present but not a number still throws.
  Json losses = json::tryParse(rv::has(diagDpe, "deperditions_json") ? rv::text(diagDpe, "deperditions_json")
                                                                      : QStringLiteral("{}"));
  if (losses.is_discarded() || !losses.is_object()) losses = Json::object();
  const std::optional<double> gv = dpeNumber(losses, "gv");
  const QString gesNonCalcule = dpeStoredResults(diagDpe).gesNonCalcule();

  // Without a cep this box serves twice: in place of the results, and as the conclusion that is
  // signed.
  const QString noCalculation = QStringLiteral(
      "<div class=\"conclusion conclusion-warn\"><h3>Calcul non effectué</h3><p>Le calcul 3CL n'a pas encore été lancé "
      "pour ce bien.</p></div>\n");
  // Tests the text and not only the presence of the key, so an empty class also prints as a dash.
  const auto classOrDash = [&](const char* key) {
    return rv::text(diagDpe, key).isEmpty() ? QStringLiteral("—") : rv::esc(diagDpe, key);
  };
  const QString dpeConclusion =
      cep ? h::conclusionBox(QStringLiteral("conclusion"), QStringLiteral("Résultats du calcul 3CL"),
                             h::paragraph(QStringLiteral("Classe énergie : <strong>") + classOrDash("classe_energie") +
                                          QStringLiteral("</strong> (") + rv::french(*cep, 0) +
                                          QStringLiteral(" kWh/m²/an) — classe climat : <strong>") +
                                          classOrDash("classe_ges") + QStringLiteral("</strong>")))
          : noCalculation;

  if (cep) {
    body += h::sectionTitle(QStringLiteral("Résultats"));
    body += QStringLiteral("<div class=\"dpe-labels\" style=\"display:flex;gap:14px;margin-bottom:14px\">") +
            labelPanel(QStringLiteral("Étiquette ÉNERGIE (kWh/m²/an)"), rv::text(diagDpe, "classe_energie"),
                       rv::french(*cep, 0)) +
            labelPanel(QStringLiteral("Étiquette CLIMAT (kgCO₂/m²/an)"), rv::text(diagDpe, "classe_ges"),
                       eges ? rv::french(*eges, 0) : QString()) +
            QStringLiteral("</div>\n");
    QString rows = resultRow("Consommation énergie primaire (CEP)", withUnit(cep, 0, " kWh/m²/an")) +
                   resultRow("Consommation énergie finale (CEF)", withUnit(cef, 0, " kWh/m²/an")) +
                   resultRow("Émissions de GES", gesNonCalcule.isEmpty() ? withUnit(eges, 0, " kgCO₂/m²/an")
                                                                         : gesNonCalcule.toHtmlEscaped());
    // The minimum drives this row: 800 and 950 give a range, 800 alone a single amount. A maximum
    // without a minimum is not printed; the row then shows the text of coutNonEstime, or is left
    // out if that is empty.
    if (coutMin)
      rows += resultRow("Coûts annuels estimés",
                        coutMax ? rv::french(*coutMin, 0) + QStringLiteral(" — ") + rv::french(*coutMax, 0) + QStringLiteral(" €")
                                : rv::french(*coutMin, 0) + QStringLiteral(" €"));
    else if (const QString nonEstime = dpeStoredResults(diagDpe).coutNonEstime(); !nonEstime.isEmpty())
      rows += resultRow("Coûts annuels estimés", nonEstime.toHtmlEscaped());
    if (gv) rows += resultRow("Déperditions totales (GV)", withUnit(gv, 1, " W/K"));
    body += QStringLiteral("<table><tbody>\n") + rows + QStringLiteral("</tbody></table>\n");
  } else {
    body += noCalculation;
  }

  // Outside the test on cep, so the components are printed even before a calculation.
  body += h::sectionTitle(QStringLiteral("Description de l'enveloppe")) + componentTables(kEnveloppe, tables);
  body += h::sectionTitle(QStringLiteral("Systèmes")) + componentTables(kSystemes, tables);
  body += h::mentionLegale(QStringLiteral(
      "<strong>Mention légale :</strong> Diagnostic réalisé selon la méthode 3CL-DPE v1.3 (arrêté du 31 mars 2021 "
      "modifié). Le DPE est opposable ; il est valable 10 ans. Document de travail terrain — le DPE officiel est édité "
      "via le logiciel agréé avec transmission ADEME."));
  const QString visit = signatureVisitDate(diagDpe, records.mission);
  body += signedConclusion(dpeConclusion, records.profile, visit);

  // Initialised by position: the values must follow the order of Frame's fields. The date is the
  // one given to the signature, so the two agree.
  const Frame frame{QStringLiteral("Rapport DPE"), QStringLiteral("#2563EB"), {},
                    QStringLiteral("DIAGNOSTIC DE PERFORMANCE ÉNERGÉTIQUE"),
                    QStringLiteral("3CL-DPE v1.3 — Arrêté du 31 mars 2021"), QStringLiteral("DPE"), visit};
  return document(frame, records, body);
}
