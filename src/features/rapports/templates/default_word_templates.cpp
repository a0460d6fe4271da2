#include "features/rapports/templates/default_word_templates.h"

#include <QList>
#include <QStringList>

#include <utility>

#include "shared/zip_writer.h"

namespace {

const char* const kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const char* const kNamespaces =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// Printable width of the A4 page between margins of 2 cm, in twentieths of a point.
constexpr int kTextWidth = 11906 - 2 * 1134;

QString escaped(QString text) { return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;"); }

// A tab character becomes Word's tab element.
QString run(const QString& text, bool bold = false) {
  return QString("<w:r>") + (bold ? "<w:rPr><w:b/></w:rPr>" : "") + "<w:t xml:space=\"preserve\">" +
         escaped(text).replace('\t', "</w:t><w:tab/><w:t xml:space=\"preserve\">") + "</w:t></w:r>";
}

// "**Label :** {{key}}": the parts between double stars are bold. A tag always stays
// whole in one run, so the engine finds it as written.
QString runs(const QString& marked) {
  QString out;
  const QStringList parts = marked.split("**");
  for (int i = 0; i < parts.size(); ++i)
    if (!parts.at(i).isEmpty()) out += run(parts.at(i), i % 2 == 1);
  return out;
}

QString paragraph(const QString& marked, const QString& style = {}, const QString& extraProperties = {}) {
  QString properties;
  if (!style.isEmpty()) properties += "<w:pStyle w:val=\"" + style + "\"/>";
  properties += extraProperties;
  return "<w:p>" + (properties.isEmpty() ? QString() : "<w:pPr>" + properties + "</w:pPr>") + runs(marked) + "</w:p>";
}

QString heading(const QString& text) { return paragraph(text, "Heading1"); }
QString subheading(const QString& text) { return paragraph(text, "Heading2"); }
QString small(const QString& text) { return paragraph(text, "Mention"); }

// A fixed layout keeps the widths given; an automatic one lets a column grow to hold its
// longest word, so that a word is cut only when it cannot fit at all.
QString tableProperties(const QString& borderColor = "A6B4C8", bool fixedLayout = true) {
  QString borders;
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    borders += QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"%2\"/>").arg(side, borderColor);
  return "<w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>" + borders + "</w:tblBorders><w:tblLayout w:type=\"" +
         (fixedLayout ? "fixed" : "autofit") + "\"/><w:tblCellMar><w:top w:w=\"30\" w:type=\"dxa\"/>"
         "<w:left w:w=\"80\" w:type=\"dxa\"/><w:bottom w:w=\"30\" w:type=\"dxa\"/>"
         "<w:right w:w=\"80\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>";
}

QString grid(const QList<int>& widths) {
  QString xml = "<w:tblGrid>";
  for (int w : widths) xml += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(w);
  return xml + "</w:tblGrid>";
}

QString cell(const QString& content, int width, const QString& fill = {}) {
  QString properties = QStringLiteral("<w:tcW w:w=\"%1\" w:type=\"dxa\"/>").arg(width);
  if (!fill.isEmpty()) properties += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + fill + "\"/>";
  return "<w:tc><w:tcPr>" + properties + "</w:tcPr>" + content + "</w:tc>";
}

// Column widths from weights, over the printable width.
QList<int> widthsOf(const QList<int>& weights) {
  int total = 0;
  for (int w : weights) total += w;
  QList<int> out;
  for (int w : weights) out << kTextWidth * w / total;
  return out;
}

// Label and value rows: the identification blocks.
QString fields(const QList<std::pair<QString, QString>>& rows) {
  const QList<int> widths = widthsOf({36, 64});
  QString xml = "<w:tbl>" + tableProperties() + grid(widths);
  for (const auto& [label, value] : rows)
    xml += "<w:tr><w:trPr><w:cantSplit/></w:trPr>" + cell(paragraph(label, "TableHead"), widths[0], "EEF2F8") +
           cell(paragraph(value, "TableText"), widths[1]) + "</w:tr>";
  return xml + "</w:tbl>" + paragraph({}, "Spacer");
}

struct Column {
  QString header;
  QString content;  // tags of the loop's items
  int weight = 1;
};

// One row per item of the loop: the row holds the loop's start mark in its first cell
// and its end mark in its last, so the engine repeats the row and nothing else. The
// header row is repeated on each page. LibreOffice keeps the widths given whatever the
// layout: a table of many columns weighs them by their longest word and prints small,
// so that a word is cut only when it cannot fit at all.
QString loopTable(const QString& loop, const QList<Column>& columns, bool small = false) {
  const QString head = small ? "TableHeadSmall" : "TableHead";
  const QString text = small ? "TableTextSmall" : "TableText";
  QList<int> weights;
  for (const Column& c : columns) weights << c.weight;
  const QList<int> widths = widthsOf(weights);
  QString header = "<w:tr><w:trPr><w:cantSplit/><w:tblHeader/></w:trPr>";
  QString item = "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
  for (int i = 0; i < columns.size(); ++i) {
    header += cell(paragraph(columns.at(i).header, head), widths[i], "D9E2F1");
    QString content = columns.at(i).content;
    if (i == 0) content.prepend("{#" + loop + "}");
    if (i == columns.size() - 1) content.append("{/" + loop + "}");
    item += cell(paragraph(content, text), widths[i]);
  }
  return "<w:tbl>" + tableProperties("A6B4C8", false) + grid(widths) + header + "</w:tr>" + item + "</w:tr></w:tbl>" +
         paragraph({}, "Spacer");
}

// A framed, shaded block that stays on one page: the conclusion.
QString box(const QString& title, const QStringList& lines) {
  const QList<int> widths{kTextWidth};
  QString content = paragraph(title, "BoxTitle");
  for (const QString& line : lines) content += paragraph(line, "BoxText");
  return "<w:tbl>" + tableProperties("1E4D8C") + grid(widths) + "<w:tr><w:trPr><w:cantSplit/></w:trPr>" +
         cell(content, widths[0], "F3F6FB") + "</w:tr></w:tbl>" + paragraph({}, "Spacer");
}

// Content that moves to the next page whole rather than being cut: one borderless row
// that cannot split. LibreOffice ignores keep-with-next between a table and what follows
// it, but never cuts such a row unless it is taller than a page.
QString keptTogether(const QString& content) {
  return "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblLayout w:type=\"fixed\"/><w:tblCellMar>"
         "<w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"0\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/>"
         "<w:right w:w=\"0\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>" +
         grid({kTextWidth}) + "<w:tr><w:trPr><w:cantSplit/></w:trPr>" +
         cell(content + paragraph({}, "Spacer"), kTextWidth) + "</w:tr></w:tbl>";
}

// ---- The parts every report shares ----

struct Report {
  QString title;
  QString subtitle;
  QString reportKind;  // names the report in the header
  QList<std::pair<QString, QString>> mission;
  QString results;     // the survey's own sections
  QString conclusion;  // the conclusion box
  QString mentions;    // regulatory mentions, at the end
  bool certification = true;
};

QString identification(const Report& report) {
  QString xml = heading("1. Désignation du bien");
  xml += fields({{"Adresse", "{{bien.adresse_complete}}"},
                 {"Type de bien", "{{bien.type_bien}}"},
                 {"Année de construction", "{{bien.annee_construction}}"},
                 {"Référence cadastrale", "{{bien.reference_cadastrale}}"},
                 {"Numéro de lot", "{{bien.numero_lot}}"}});
  xml += heading("2. Donneur d'ordre et propriétaire");
  xml += fields({{"Client", "{{client.nom_affichage}}"},
                 {"Adresse", "{{client.adresse_complete}}"},
                 {"Téléphone", "{{client.telephone}}"},
                 {"Email", "{{client.email}}"},
                 {"Donneur d'ordre", "{{mission.donneur_ordre}}"},
                 {"Référence de la mission", "{{mission.reference}}"},
                 {"N° de bon de commande", "{{mission.numero_bon_commande}}"}});
  xml += heading("3. Opérateur de diagnostic");
  QList<std::pair<QString, QString>> operatorRows{
      {"Opérateur", "{{diag.civilite}} {{diag.prenom}} {{diag.nom}}"},
      {"Société", "{{diag.raison_sociale}}"},
      {"SIRET", "{{diag.siret}}"},
      {"Adresse", "{{diag.adresse_numero}} {{diag.adresse_rue}}, {{diag.code_postal}} {{diag.ville}}"},
      {"Contact", "{{diag.telephone_mobile}} — {{diag.email}}"},
      {"Assurance professionnelle",
       "{{diag.assurance.compagnie}}, contrat n° {{diag.assurance.numero_contrat}}, valable jusqu'au "
       "{{diag.assurance.date_fin}}"}};
  if (report.certification)
    operatorRows.append(std::pair<QString, QString>{"Certification", "{{diag.certification.texte}}"});
  xml += fields(operatorRows);
  xml += heading("4. Mission");
  xml += fields(report.mission);
  return xml;
}

QString signature() {
  const QList<int> widths = widthsOf({1, 1});
  const QString left = paragraph("Visite effectuée le {{date_visite}}", "TableText") +
                       paragraph("Fait à {{diag.ville}}, le {{date_generation}}", "TableText") +
                       paragraph("Rapport n° {{numero_rapport}}", "TableText");
  const QString right = paragraph("**{{diag.prenom}} {{diag.nom}}**", "TableText") +
                        paragraph("{{diag.raison_sociale}}", "TableText") +
                        paragraph("Signature de l'opérateur", "TableText") +
                        paragraph("{{diag.signature}}", "SignatureSpace");
  QString properties = tableProperties("FFFFFF");
  return subheading("Signature") + "<w:tbl>" + properties + grid(widths) + "<w:tr><w:trPr><w:cantSplit/></w:trPr>" +
         cell(left, widths[0]) + cell(right, widths[1]) + "</w:tr></w:tbl>";
}

QString documentXml(const Report& report) {
  QString body = paragraph(report.title, "Title") + paragraph(report.subtitle, "Subtitle") +
                 paragraph("Rapport n° **{{numero_rapport}}** — établi le {{date_generation}} à {{heure_generation}}",
                           "Subtitle");
  body += identification(report) + report.results;
  body += heading("Mentions") + report.mentions;
  body += small("La reproduction de ce rapport n'est autorisée que sous sa forme intégrale.");
  // The conclusion, then the signature, on one page: no page holds the signature alone.
  body += keptTogether(heading("Conclusion") + report.conclusion + signature());
  return QString(kDeclaration) + "<w:document " + kNamespaces + "><w:body>" + body +
         "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId2\"/>"
         "<w:footerReference w:type=\"default\" r:id=\"rId3\"/>"
         "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
         "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"567\" "
         "w:footer=\"567\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
}

QString headerXml(const Report& report) {
  return QString(kDeclaration) + "<w:hdr " + kNamespaces + ">" +
         paragraph("**{{diag.raison_sociale}}** — {{diag.prenom}} {{diag.nom}}\t" + report.reportKind +
                       " — rapport n° {{numero_rapport}}",
                   "Header") +
         "</w:hdr>";
}

QString field(const char* instruction, const char* shown) {
  return QStringLiteral("<w:fldSimple w:instr=\" %1 \"><w:r><w:t>%2</w:t></w:r></w:fldSimple>").arg(instruction, shown);
}

QString footerXml() {
  const QString identity = paragraph(
      "{{diag.raison_sociale}} — SIRET {{diag.siret}} — {{diag.adresse_numero}} {{diag.adresse_rue}}, "
      "{{diag.code_postal}} {{diag.ville}} — {{diag.telephone_mobile}} — {{diag.email}}",
      "Footer");
  const QString pages = "<w:p><w:pPr><w:pStyle w:val=\"Footer\"/><w:jc w:val=\"right\"/></w:pPr>" + run("Page ") +
                        field("PAGE", "1") + run(" / ") + field("NUMPAGES", "1") + "</w:p>";
  return QString(kDeclaration) + "<w:ftr " + kNamespaces + ">" + identity + pages + "</w:ftr>";
}

const char* const kStyles = R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/>)"
    R"(<w:color w:val="16202C"/><w:sz w:val="20"/><w:lang w:val="fr-FR"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:after="80" w:line="259" w:lineRule="auto"/></w:pPr></w:pPrDefault>)"
    R"(</w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/>)"
    R"(<w:next w:val="Subtitle"/><w:pPr><w:keepNext/><w:jc w:val="center"/><w:spacing w:before="120" w:after="60"/>)"
    R"(</w:pPr><w:rPr><w:b/><w:caps/><w:color w:val="1E4D8C"/><w:sz w:val="32"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Subtitle"><w:name w:val="Subtitle"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:keepNext/><w:jc w:val="center"/><w:spacing w:after="60"/></w:pPr>)"
    R"(<w:rPr><w:color w:val="5A6B7B"/><w:sz w:val="21"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>)"
    R"(<w:next w:val="Normal"/><w:pPr><w:keepNext/><w:keepLines/><w:pBdr><w:bottom w:val="single" w:sz="8" w:space="1" )"
    R"(w:color="1E4D8C"/></w:pBdr><w:spacing w:before="280" w:after="120"/><w:outlineLvl w:val="0"/></w:pPr>)"
    R"(<w:rPr><w:b/><w:color w:val="1E4D8C"/><w:sz w:val="24"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/>)"
    R"(<w:next w:val="Normal"/><w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before="160" w:after="80"/>)"
    R"(<w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:color w:val="2F3B4A"/><w:sz w:val="21"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="TableText"><w:name w:val="Table Text"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr><w:rPr><w:sz w:val="18"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="TableHead"><w:name w:val="Table Heading"/><w:basedOn w:val="TableText"/>)"
    R"(<w:rPr><w:b/><w:color w:val="1E2A38"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="TableTextSmall"><w:name w:val="Table Text Small"/>)"
    R"(<w:basedOn w:val="TableText"/><w:rPr><w:sz w:val="16"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="TableHeadSmall"><w:name w:val="Table Heading Small"/>)"
    R"(<w:basedOn w:val="TableHead"/><w:rPr><w:sz w:val="16"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="BoxTitle"><w:name w:val="Box Title"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:keepNext/><w:spacing w:before="60" w:after="60"/></w:pPr>)"
    R"(<w:rPr><w:b/><w:color w:val="1E4D8C"/><w:sz w:val="24"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="BoxText"><w:name w:val="Box Text"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:keepNext/><w:spacing w:after="60"/></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Mention"><w:name w:val="Mention"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:jc w:val="both"/><w:spacing w:after="60"/></w:pPr>)"
    R"(<w:rPr><w:color w:val="4A5868"/><w:sz w:val="16"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Spacer"><w:name w:val="Spacer"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:spacing w:after="0" w:line="120" w:lineRule="exact"/></w:pPr><w:rPr><w:sz w:val="8"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="SignatureSpace"><w:name w:val="Signature Space"/>)"
    R"(<w:basedOn w:val="Normal"/><w:pPr><w:spacing w:before="0" w:after="0" w:line="1200" w:lineRule="exact"/></w:pPr>)"
    R"(</w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Header"><w:name w:val="header"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:tabs><w:tab w:val="right" w:pos="9638"/></w:tabs><w:pBdr><w:bottom w:val="single" w:sz="4" )"
    R"(w:space="1" w:color="A6B4C8"/></w:pBdr><w:spacing w:after="0"/></w:pPr>)"
    R"(<w:rPr><w:color w:val="5A6B7B"/><w:sz w:val="16"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Footer"><w:name w:val="footer"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:jc w:val="center"/><w:spacing w:after="0"/></w:pPr>)"
    R"(<w:rPr><w:color w:val="5A6B7B"/><w:sz w:val="15"/></w:rPr></w:style>)"
    R"(</w:styles>)";

// ---- The eight reports ----

const char* const kValidite3ans6ans =
    "Durée de validité : 3 ans pour une vente, 6 ans pour une location.";

Report gazReport() {
  Report r;
  r.title = "État de l'installation intérieure de gaz";
  r.subtitle = "Norme {{gaz.norme_reference}} (juillet 2022) — arrêté du 6 avril 2007 modifié";
  r.reportKind = "Diagnostic gaz";
  r.mission = {{"Date de la visite", "{{gaz.date_visite}}"},
               {"Date du rendez-vous", "{{mission.date_rdv}}"},
               {"N° de compteur", "{{gaz.numero_compteur}}"},
               {"N° PCE", "{{gaz.numero_pce}}"},
               {"N° de point de livraison", "{{gaz.numero_point_livraison}}"},
               {"Installation alimentée en gaz", "{{gaz.installation_alimentee}}"},
               {"Titulaire du contrat", "{{gaz.titulaire_complet}}"}};
  r.results = heading("5. Synthèse des anomalies relevées") +
              fields({{"Anomalies relevées", "{{gaz.anomalies_count}}"},
                      {"dont DGI (Danger Grave et Immédiat)", "{{gaz.dgi_count}}"},
                      {"dont A2", "{{gaz.a2_count}}"},
                      {"dont A1", "{{gaz.a1_count}}"},
                      {"dont 32c (parties communes)", "{{gaz.count_32c}}"}}) +
              subheading("Anomalies de l'installation et des appareils") +
              loopTable("gaz.anomalies", {{"Point", "{{code}}", 2},
                                          {"Libellé de l'anomalie", "{{libelle_anomalie}}", 7},
                                          {"Localisation", "{{domaine}} {{localisation}}", 4},
                                          {"Gravité", "{{type_anomalie}}", 2},
                                          {"Observations", "{{observations}}", 5}},
                        true) +
              heading("6. Appareils d'utilisation") +
              loopTable("gaz.appareils", {{"Appareil", "{{type_appareil}}", 4},
                                          {"Marque et modèle", "{{marque}} {{modele}}", 4},
                                          {"Localisation", "{{localisation}}", 3},
                                          {"Raccordement", "{{type_raccordement}}", 3},
                                          {"Puissance (kW)", "{{puissance_kw}}", 2},
                                          {"CO (ppm)", "{{taux_co}}", 2},
                                          {"Anomalies", "{{anomalies_count}}", 2}},
                        true) +
              heading("7. Points de contrôle de l'installation") +
              loopTable("gaz.points", {{"Domaine", "{{domaine}}", 4},
                                       {"Point", "{{code}}", 2},
                                       {"Point de contrôle", "{{titre}}", 7},
                                       {"Résultat", "{{statut_label}}", 3},
                                       {"Gravité", "{{type_anomalie}}", 2},
                                       {"Observations", "{{observations}}", 5}}) +
              subheading("Parties du bien non visitées") +
              loopTable("gaz.pieces_non_visitees", {{"Partie", "{{piece}}", 1}, {"Motif", "{{motif}}", 2}}) +
              heading("8. Constatations diverses") +
              loopTable("gaz.constatations", {{"Constatation relevée par l'opérateur", "{{texte}}", 1}}) +
              heading("9. Observations de l'opérateur") + paragraph("{{gaz.notes_generales}}");
  r.conclusion = box("{{gaz.conclusion}}", {"**Danger Grave et Immédiat :** {{gaz.dgi_actions}}",
                                             "**Défaut 32c :** {{gaz.actions_32c}}"});
  r.mentions =
      small("**DGI** (Danger Grave et Immédiat) : la partie d'installation concernée est mise hors service et le "
            "distributeur de gaz est informé sans délai ; elle ne doit pas être remise en service avant la "
            "suppression du danger. **A2** : anomalie présentant un danger pour les personnes et les biens, à "
            "corriger dans les meilleurs délais. **A1** : anomalie à corriger lors d'une intervention ultérieure sur "
            "l'installation. **32c** : défaut relevant des parties communes de l'immeuble, signalé au distributeur "
            "de gaz et au syndic ou au bailleur social.") +
      small("Le présent état, établi selon la norme NF P 45-500, porte sur les parties visibles et accessibles de "
            "l'installation à la date de la visite ; il ne constitue pas un contrôle de conformité de l'installation "
            "à la réglementation en vigueur. Tous travaux sur l'installation doivent faire l'objet d'un certificat de "
            "conformité établi par l'installateur (arrêté du 23 février 2018).") +
      small(kValidite3ans6ans);
  return r;
}

Report elecReport(bool arrete) {
  Report r;
  r.title = "État de l'installation intérieure d'électricité";
  r.subtitle = arrete ? "Établi selon le modèle de l'arrêté du 28 septembre 2017"
                      : "Norme {{elec.norme_reference}} (juillet 2017)";
  r.reportKind = "Diagnostic électricité";
  r.mission = {{"Date de la visite", "{{elec.date_visite}}"},
               {"Date du rendez-vous", "{{mission.date_rdv}}"},
               {"N° de compteur", "{{elec.numero_compteur}}"},
               {"Référentiel", arrete ? "Arrêté du 28 septembre 2017 — norme {{norme_reference}}"
                                      : "Norme {{norme_reference}} (juillet 2017)"}};
  r.results = heading("5. Synthèse des points de contrôle") +
              fields({{"Points de contrôle vérifiés", "{{elec.points_verifies}}"},
                      {"Points sans anomalie", "{{elec.points_conformes}}"},
                      {"Anomalies relevées", "{{elec.anomalies_count}}"},
                      {"Points sans objet", "{{elec.points_so}}"},
                      {"Points non vérifiés", "{{elec.points_nv}}"},
                      {"Points sans réponse", "{{elec.points_sans_reponse}}"}}) +
              heading("6. Anomalies identifiées") +
              loopTable("elec.anomalies_par_domaine", {{"Domaine", "{{domaine_modele}}", 4},
                                                       {"Article", "{{code}}", 3},
                                                       {"Libellé de l'anomalie", "{{libelle_anomalie}}", 7},
                                                       {"Localisation", "{{localisation}}", 3},
                                                       {"Observations", "{{observations}}", 4}},
                        true) +
              heading("7. Mesures compensatoires correctement mises en œuvre") +
              loopTable("elec.mesures_compensatoires", {{"Article", "{{code}}", 3},
                                                        {"Libellé de l'anomalie", "{{libelle_anomalie}}", 6},
                                                        {"Mesure compensatoire", "{{mesure}} {{mesure_titre}}", 6},
                                                        {"Localisation", "{{localisation}}", 3}},
                        true) +
              heading("8. Informations complémentaires") +
              loopTable("elec.informations",
                        {{"Article", "{{code}}", 3}, {"Information", "{{titre}}", 10}, {"Réponse", "{{reponse}}", 2}}) +
              heading("9. Points de contrôle n'ayant pu être vérifiés") +
              loopTable("elec.non_verifies", {{"Article", "{{code}}", 3},
                                              {"Point de contrôle", "{{titre}}", 7},
                                              {"Motif", "{{motif}}", 3},
                                              {"Précision", "{{precision}}", 4}}) +
              subheading("Parties du bien non visitées") +
              loopTable("elec.pieces_non_visitees", {{"Partie", "{{piece}}", 1}, {"Motif", "{{motif}}", 2}}) +
              heading("10. Détail des points de contrôle") +
              loopTable("elec.points", {{"Domaine", "{{domaine}}", 4},
                                        {"Article", "{{code}}", 3},
                                        {"Point de contrôle", "{{titre}}", 7},
                                        {"Résultat", "{{statut_label}}", 3},
                                        {"Observations", "{{observations}}", 5}}) +
              heading("11. Observations de l'opérateur") + paragraph("{{elec.notes_generales}}");
  r.conclusion = box("{{elec.conclusion}}",
                     {"Points vérifiés : {{elec.points_verifies}} — anomalies relevées : {{elec.anomalies_count}}."});
  r.mentions =
      small(arrete ? "Le présent état est établi selon le modèle de l'arrêté du 28 septembre 2017 définissant le "
                     "modèle et la méthode de réalisation de l'état de l'installation intérieure d'électricité dans "
                     "les immeubles à usage d'habitation."
                   : "Le présent état est établi selon la norme NF C 16-600 (juillet 2017) et l'arrêté du 28 septembre "
                     "2017 relatif à l'état de l'installation intérieure d'électricité.") +
      small("Il porte sur les parties visibles et accessibles de l'installation à la date de la visite ; il ne "
            "constitue pas un contrôle de conformité de l'installation à la réglementation en vigueur et n'impose "
            "pas de travaux.") +
      small(kValidite3ans6ans);
  return r;
}

Report amianteReport() {
  Report r;
  r.title = "Rapport de repérage amiante";
  r.subtitle = "{{amiante.type_mission_label}} — norme NF X 46-020 (août 2017)";
  r.reportKind = "Repérage amiante";
  r.mission = {{"Objet du constat", "{{amiante.intitule_mission}}"},
               {"Cadre réglementaire", "{{amiante.cadre_reglementaire}}"},
               {"Listes recherchées", "{{amiante.listes_recherchees}}"},
               {"Date de la visite", "{{amiante.date_visite}}"},
               {"Demandeur", "{{amiante.demandeur}}"},
               {"Nature des travaux", "{{amiante.nature_travaux}}"},
               {"Laboratoire d'analyses", "{{amiante.laboratoire}}"}};
  r.results = heading("5. Zones présentant des similitudes d'ouvrage (ZPSO)") +
              paragraph("Zones examinées : {{amiante.zpso_count}}.") +
              loopTable("amiante.zpso", {{"ZPSO", "{{numero_zpso}}", 3},
                                         {"Désignation", "{{nom}}", 4},
                                         {"Matériau", "{{materiau}}", 4},
                                         {"Liste", "{{liste}}", 2},
                                         {"Localisation", "{{localisation}}", 4},
                                         {"État de conservation", "{{conservation_resultat}}", 4},
                                         {"Décision", "{{decision_amiante}}", 4},
                                         {"Résultat", "{{resultat}}", 3}}) +
              subheading("État de conservation et recommandations") +
              loopTable("amiante.zpso", {{"ZPSO", "{{numero_zpso}}", 3},
                                         {"État de conservation", "{{conservation_resultat}}", 5},
                                         {"Recommandation", "{{conservation_recommandation}}", 12}}) +
              heading("6. Prélèvements") +
              paragraph("Prélèvements : {{amiante.prelevement_count}}.") +
              loopTable("amiante.prelevements", {{"Échantillon", "{{numero_echantillon}}", 3},
                                                 {"Composant", "{{composant}}", 4},
                                                 {"Localisation", "{{localisation}}", 4},
                                                 {"Nature du matériau", "{{nature_materiau}}", 4},
                                                 {"État", "{{etat_conservation}}", 2},
                                                 {"Résultat du laboratoire", "{{resultat_labo}}", 3}}) +
              heading("7. Locaux non visités") + paragraph("Locaux non visités : {{amiante.nb_locaux_non_visites}}.") +
              loopTable("amiante.pieces_non_visitees", {{"Local", "{{piece}}", 2}, {"Motif", "{{motif}}", 3}}) +
              heading("8. Observations de l'opérateur") + paragraph("{{amiante.notes_generales}}");
  r.conclusion = box("{{amiante.conclusion}}",
                     {"Listes recherchées : {{amiante.listes_recherchees}} — zones : {{amiante.zpso_count}}, "
                      "prélèvements : {{amiante.prelevement_count}}."});
  r.mentions =
      small("Ce rapport est établi conformément à la norme NF X 46-020 (août 2017) et aux arrêtés du 12 décembre "
            "2012. Le repérage porte sur les matériaux et produits des listes recherchées, accessibles sans travaux "
            "destructifs sauf mention contraire. En cas de présence d'amiante, l'état de conservation des matériaux "
            "doit être évalué périodiquement et les recommandations du présent rapport suivies.") +
      small("Ce rapport doit être annexé aux actes de vente ou de location le cas échéant ; il est tenu à la "
            "disposition des occupants et des entreprises appelées à intervenir dans l'immeuble.");
  return r;
}

Report plombReport() {
  Report r;
  r.title = "Constat de risque d'exposition au plomb (CREP)";
  r.subtitle = "Norme NF X 46-030 (avril 2008) — arrêté du 19 août 2011";
  r.reportKind = "CREP";
  r.mission = {{"Type de constat", "{{crep.type_mission}}"},
               {"Date de la visite", "{{crep.date_visite}}"},
               {"Date du rendez-vous", "{{mission.date_rdv}}"},
               {"Étalonnage d'entrée",
                "mesure n° {{crep.etalonnage_entree_numero}} du {{crep.etalonnage_entree_date}} : "
                "{{crep.etalonnage_entree_concentration}} mg/cm²"},
               {"Étalonnage de sortie",
                "mesure n° {{crep.etalonnage_sortie_numero}} du {{crep.etalonnage_sortie_date}} : "
                "{{crep.etalonnage_sortie_concentration}} mg/cm²"},
               {"État d'occupation", "{{crep.etat_occupation}}"},
               {"Présence d'enfants mineurs (dont < 6 ans)", "{{crep.enfants_mineurs}}"},
               {"Facteurs de dégradation du bâti", "{{crep.facteurs_degradation}}"}};
  r.results = heading("Appareil à fluorescence X") +
              fields({{"Fabricant / Modèle", "{{crep.xrf.fabricant_modele}}"},
                      {"N° de série", "{{crep.xrf.numero_serie}}"},
                      {"Radionucléide", "{{crep.xrf.radionucleide}}"},
                      {"Date de chargement de la source", "{{crep.xrf.date_chargement_source}}"},
                      {"Activité / Durée de vie de la source", "{{crep.xrf.activite_source}}"},
                      {"Autorisation ASN", "{{crep.xrf.autorisation_asn}}"},
                      {"Titulaire de l'autorisation", "{{crep.xrf.titulaire_asn}}"},
                      {"Personne compétente en radioprotection", "{{crep.xrf.pcr}}"}}) +
              heading("5. Synthèse des unités de diagnostic") +
              fields({{"Unités de diagnostic", "{{crep.nb_mesures_total}}"},
                      {"Unités de classe 1 ou plus", "{{crep.nb_mesures_positives}}"},
                      {"dont classe 1", "{{crep.ud_classe1_count}}"},
                      {"dont classe 3 (revêtements dégradés)", "{{crep.ud_classe3_count}}"}}) +
              heading("6. Unités de diagnostic") +
              loopTable("crep.unites",
                        {{"Repère", "{{repere_plan}}", 65},
                         {"Pièce", "{{piece_nom}}", 120},
                         {"Zone", "{{zone}}", 50},
                         {"Unité de diagnostic", "{{nom_ud_label}}", 105},
                         {"Substrat", "{{substrat}}", 85},
                         {"Revêtement", "{{revetement_apparent}}", 100},
                         {"Mesures (mg/cm²)", "{{mesure1}} {{mesure2}} {{mesure3}}", 90},
                         {"Classe", "{{classement}}", 65},
                         {"Dégradation", "{{type_degradation}}", 140},
                         {"Observations", "{{observations}}", 144}},
                        true) +
              small("Classe NC : unité de diagnostic sans mesure. Classe 0 : concentration inférieure au seuil de "
                    "1 mg/cm². Classes 1 à 3 : concentration égale ou supérieure au seuil, revêtement non dégradé "
                    "(1), en état d'usage (2) ou dégradé (3).") +
              heading("7. Locaux non visités") + paragraph("Locaux non visités : {{crep.nb_locaux_non_visites}}.") +
              loopTable("crep.locaux_non_visites", {{"Local", "{{piece}}", 2}, {"Motif", "{{motif}}", 3}}) +
              heading("8. Observations de l'opérateur") + paragraph("{{crep.notes_generales}}");
  r.conclusion = box("{{crep.conclusion}}", {"Unités de diagnostic : {{crep.nb_mesures_total}} — de classe 3 : "
                                             "{{crep.ud_classe3_count}}."});
  r.mentions =
      small("Ce constat est établi conformément à la norme NF X 46-030 (avril 2008) et à l'arrêté du 19 août 2011 ; "
            "il est prévu aux articles L. 1334-5 et L. 1334-6 du Code de la santé publique. Le seuil réglementaire "
            "de concentration en plomb est fixé à 1 mg/cm². Sa durée de validité est illimitée lorsqu'aucune unité "
            "de diagnostic n'est classée en classe 1, 2 ou 3 ; dans le cas contraire, il est valable un an pour une "
            "vente et six ans pour une location.") +
      small("En présence de revêtements dégradés de classe 3, le propriétaire doit faire réaliser les travaux "
            "appropriés pour supprimer le risque d'exposition au plomb, tout en garantissant la sécurité des "
            "occupants (article L. 1334-9 du Code de la santé publique). Les revêtements de classes 1 et 2 doivent "
            "être surveillés et entretenus afin d'éviter leur dégradation.") +
      small("Notice d'information : le plomb contenu dans les peintures anciennes présente un risque pour la santé, "
            "en particulier pour les jeunes enfants et les femmes enceintes. Maintenez les revêtements en bon état et "
            "consultez un professionnel avant tous travaux susceptibles de libérer des poussières de plomb.");
  return r;
}

Report mesurageReport() {
  Report r;
  r.title = "Attestation de superficie";
  r.subtitle = "Surface privative (loi Carrez), surface habitable et surface au sol";
  r.reportKind = "Mesurage";
  r.certification = false;  // measuring surfaces needs none
  r.mission = {{"Date du rendez-vous", "{{mission.date_rdv}}"}, {"Pièces mesurées", "{{pieces.count}}"}};
  const QList<int> widths = widthsOf({5, 3, 3, 3, 3, 3});
  QString totals = "<w:tbl>" + tableProperties() + grid(widths) + "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
  const QStringList values{"**Totaux**",
                           "**Carrez : {{pieces.total_carrez}} m²**",
                           "**Habitable : {{pieces.total_habitable}} m²**",
                           "Au sol : {{pieces.total_au_sol}} m²",
                           "Référence : {{pieces.total_reference}} m²",
                           "Pièces : {{pieces.count}}"};
  for (int i = 0; i < values.size(); ++i) totals += cell(paragraph(values.at(i), "TableText"), widths[i], "EEF2F8");
  totals += "</w:tr></w:tbl>" + paragraph({}, "Spacer");
  r.results = heading("5. Détail des surfaces par pièce") +
              loopTable("pieces", {{"Pièce", "{{nom}}", 4},
                                   {"Niveau", "{{niveau}}", 2},
                                   {"Carrez (m²)", "{{surface_carrez}}", 3},
                                   {"Habitable (m²)", "{{surface_habitable}}", 3},
                                   {"Au sol (m²)", "{{surface_au_sol}}", 3},
                                   {"Référence (m²)", "{{surface_reference}}", 3},
                                   {"Hauteur (m)", "{{hauteur_sous_plafond}}", 3},
                                   {"Remarque", "{{remarque}}", 3},
                                   {"Notes", "{{notes}}", 3}}) +
              totals + paragraph("{{pieces.total_statut}}") + paragraph("{{pieces.sous_hauteur}}") +
              subheading("Pièces non visitées") +
              loopTable("pieces.non_visitees",
                        {{"Pièce", "{{nom}}", 2}, {"Niveau", "{{niveau}}", 1}, {"Motif", "{{motif}}", 3}}) +
              small("Les pièces non visitées et les pièces non mesurées ne sont pas comptées. La surface Carrez ne "
                    "compte pas les parties d'une hauteur sous plafond inférieure à 1,80 m.");
  r.conclusion = box("Superficie privative (loi Carrez) : {{pieces.total_carrez}} m²",
                     {"{{pieces.total_statut}}",
                      "Surface habitable : {{pieces.total_habitable}} m² — surface au sol : "
                      "{{pieces.total_au_sol}} m².",
                      "Adresse : {{bien.adresse_complete}}."});
  r.mentions =
      small("Superficie privative : article 46 de la loi n° 65-557 du 10 juillet 1965 (loi n° 96-1107 du 18 "
            "décembre 1996) et article 4-1 du décret n° 67-223 du 17 mars 1967 : la superficie de la partie "
            "privative d'un lot est la superficie des planchers des locaux clos et couverts après déduction des "
            "surfaces occupées par les murs, cloisons, marches et cages d'escaliers, gaines, embrasures de portes et "
            "de fenêtres ; les parties d'une hauteur inférieure à 1,80 m ne sont pas comptées.") +
      small("Surface habitable : au sens du Code de la construction et de l'habitation ; pour un bail d'habitation, "
            "article 3-1 de la loi n° 89-462 du 6 juillet 1989.") +
      small("Durée de validité : illimitée, tant qu'aucuns travaux ni changement n'affectent la superficie des "
            "locaux mesurés.");
  return r;
}

Report dpeReport() {
  Report r;
  r.title = "Diagnostic de performance énergétique";
  r.subtitle = "Méthode 3CL-DPE — arrêté du 31 mars 2021 modifié";
  r.reportKind = "DPE";
  r.mission = {{"Type de DPE", "{{dpe.type_dpe}}"},
               {"Date de la visite", "{{dpe.date_visite}}"},
               {"Surface de référence", "{{dpe.surface_reference_m2}} m²"},
               {"Zone climatique", "{{dpe.zone_climatique}}"},
               {"Altitude", "{{dpe.altitude_m}} m"}};
  r.results = heading("5. Performance du logement") +
              fields({{"Classe énergie", "**{{dpe.classe_energie}}**"},
                      {"Classe climat (GES)", "**{{dpe.classe_ges}}**"},
                      {"Consommation d'énergie primaire", "{{dpe.cep_m2_an}} kWh/m²/an"},
                      {"Consommation d'énergie finale", "{{dpe.cef_m2_an}} kWh/m²/an"},
                      {"Émissions de gaz à effet de serre", "{{dpe.emissions_ges}}"},
                      {"Estimation des coûts annuels d'énergie", "{{dpe.couts_annuels}}"}}) +
              heading("6. Description de l'enveloppe") + subheading("Murs") +
              loopTable("dpe.murs", {{"Type", "{{type_mur}}", 4},
                                     {"Matériau", "{{materiau}}", 3},
                                     {"Surface (m²)", "{{surface_m2}}", 2},
                                     {"Orientation", "{{orientation}}", 2},
                                     {"Isolation", "{{etat_isolation}}", 3}}) +
              subheading("Plafonds") +
              loopTable("dpe.plafonds", {{"Type", "{{type_plafond}}", 4},
                                         {"Matériau", "{{materiau}}", 3},
                                         {"Surface (m²)", "{{surface_m2}}", 2},
                                         {"Isolation", "{{etat_isolation}}", 3}}) +
              subheading("Planchers") +
              loopTable("dpe.planchers", {{"Type", "{{type_plancher}}", 4},
                                          {"Matériau", "{{materiau}}", 3},
                                          {"Surface (m²)", "{{surface_m2}}", 2},
                                          {"Donne sur", "{{donne_sur}}", 3},
                                          {"Isolation", "{{etat_isolation}}", 3}}) +
              subheading("Baies") +
              loopTable("dpe.baies", {{"Type", "{{type_baie}}", 3},
                                      {"Vitrage", "{{type_vitrage}}", 3},
                                      {"Surface (m²)", "{{surface_m2}}", 2},
                                      {"Orientation", "{{orientation}}", 2},
                                      {"Nombre", "{{nombre}}", 2}}) +
              subheading("Portes") +
              loopTable("dpe.portes", {{"Type", "{{type_porte}}", 4},
                                       {"Matériau", "{{materiau}}", 3},
                                       {"Surface (m²)", "{{surface_m2}}", 2},
                                       {"Donne sur", "{{donne_sur}}", 3}}) +
              heading("7. Systèmes") + subheading("Chauffage") +
              loopTable("dpe.chauffages", {{"Générateur", "{{type_generateur}}", 4},
                                           {"Énergie", "{{energie}}", 2},
                                           {"Émetteurs", "{{type_emetteur}}", 3},
                                           {"Régulation", "{{type_regulation}}", 3},
                                           {"Installation", "{{annee_installation}}", 2}}) +
              subheading("Eau chaude sanitaire") +
              loopTable("dpe.ecs", {{"Système", "{{type_ecs}}", 4},
                                    {"Énergie", "{{energie}}", 2},
                                    {"Marque", "{{marque}}", 3},
                                    {"Modèle", "{{modele}}", 3},
                                    {"Installation", "{{annee_installation}}", 2}}) +
              subheading("Ventilation") +
              loopTable("dpe.ventilations", {{"Ventilation", "{{type_ventilation}}", 5},
                                             {"Débit (m³/h/m²)", "{{debit_m3_h_m2}}", 3},
                                             {"Rendement de l'échangeur", "{{rendement_echangeur}}", 3}}) +
              heading("8. Observations de l'opérateur") + paragraph("{{dpe.notes_generales}}");
  r.conclusion = box("Classe énergie {{dpe.classe_energie}} — classe climat {{dpe.classe_ges}}",
                     {"Consommation d'énergie primaire : {{dpe.cep_m2_an}} kWh/m²/an ; émissions : "
                      "{{dpe.emissions_ges}}.",
                      "Coûts annuels d'énergie : {{dpe.couts_annuels}}."});
  r.mentions =
      small("Diagnostic réalisé selon la méthode 3CL-DPE (arrêté du 31 mars 2021 modifié). Le DPE est opposable ; il "
            "est valable 10 ans.") +
      small("Document de travail : le DPE officiel est édité par le logiciel agréé et enregistré auprès de l'ADEME, "
            "qui lui attribue son numéro.");
  return r;
}

Report termitesReport() {
  Report r;
  r.title = "État relatif à la présence de termites dans le bâtiment";
  r.subtitle = "Norme {{termites.norme_reference}} — arrêté du 29 mars 2007 modifié";
  r.reportKind = "État termites";
  r.mission = {{"Date de la visite", "{{termites.date_visite}}"},
               {"Durée du repérage", "{{termites.duree}}"},
               {"Arrêté préfectoral", "{{termites.arrete_prefectoral}} {{termites.arrete_reference}}"},
               {"Documents fournis", "{{termites.documents_fournis}}"},
               {"Traitements antérieurs", "{{termites.traitements_anterieurs}}"},
               {"Moyens d'investigation", "{{termites.moyens_investigation}}"}};
  r.results = heading("5. Constats") +
              fields({{"Éléments examinés", "{{termites.nb_examines}}"},
                      {"Éléments à examiner (sans résultat)", "{{termites.nb_sans_resultat}}"},
                      {"Éléments présentant des indices d'infestation", "{{termites.nb_infestations}}"},
                      {"Photographies", "{{termites.nb_photos}}"}}) +
              loopTable("termites.constats", {{"Bâtiment / localisation", "{{zone}}", 4},
                                              {"Élément examiné", "{{element}}", 4},
                                              {"Résultat", "{{resultat}}", 8}}) +
              heading("6. Parties non visitées et éléments non examinés") + subheading("Parties non visitées") +
              loopTable("termites.non_visitees", {{"Partie", "{{partie}}", 1}, {"Justification", "{{justification}}", 2}}) +
              subheading("Éléments non examinés") +
              loopTable("termites.non_examines",
                        {{"Élément", "{{element}}", 1}, {"Justification", "{{justification}}", 2}}) +
              small("Les parties non visitées et les éléments non examinés doivent faire l'objet d'un nouveau repérage "
                    "dès qu'ils deviennent accessibles.") +
              heading("7. Constatations diverses") + paragraph("{{termites.constatations_diverses}}") +
              heading("8. Photographies") +
              "<w:p><w:pPr><w:keepNext/></w:pPr>" + run("{#termites.photos_annexe}") + "</w:p>" +
              paragraph("{{image}}", {}, "<w:keepNext/>") + paragraph("{{legende}}", "Mention") +
              paragraph("{/termites.photos_annexe}");
  r.conclusion = box("{{termites.conclusion}}",
                     {"Éléments examinés : {{termites.nb_examines}} — sans résultat : {{termites.nb_sans_resultat}} "
                      "— avec indices d'infestation : {{termites.nb_infestations}}."});
  r.mentions =
      small("Le présent état est établi selon la norme NF P 03-201 et l'arrêté du 29 mars 2007 modifié définissant "
            "le modèle et la méthode de réalisation de l'état du bâtiment relatif à la présence de termites. Il porte "
            "sur les parties visibles et accessibles à la date de la visite, sans travaux destructifs autres que les "
            "sondages non destructifs prévus par la norme.") +
      small("Durée de validité : 6 mois pour une vente (article R. 271-5 du Code de la construction et de "
            "l'habitation). En cas de présence de termites, l'occupant de l'immeuble en fait la déclaration en "
            "mairie.");
  return r;
}

Report reportOf(TemplateType type) {
  switch (type) {
    case TemplateType::gaz: return gazReport();
    case TemplateType::electriciteNorme: return elecReport(false);
    case TemplateType::electriciteArrete: return elecReport(true);
    case TemplateType::amiante: return amianteReport();
    case TemplateType::plomb: return plombReport();
    case TemplateType::mesurage: return mesurageReport();
    case TemplateType::dpe: return dpeReport();
    case TemplateType::termites: return termitesReport();
  }
  return {};
}

}  // namespace

QByteArray buildDefaultWordTemplate(TemplateType type) {
  const Report report = reportOf(type);
  const QByteArray declaration(kDeclaration);
  ZipWriter zip;
  zip.addBytes("[Content_Types].xml",
               declaration +
                   R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                   R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                   R"(<Default Extension="xml" ContentType="application/xml"/>)"
                   R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
                   R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
                   R"(<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>)"
                   R"(<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)"
                   R"(</Types>)");
  zip.addBytes("_rels/.rels",
               declaration +
                   R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                   R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
                   R"(</Relationships>)");
  zip.addBytes("word/document.xml", documentXml(report).toUtf8());
  zip.addBytes("word/_rels/document.xml.rels",
               declaration +
                   R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                   R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
                   R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>)"
                   R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>)"
                   R"(</Relationships>)");
  zip.addBytes("word/styles.xml", declaration + kStyles);
  zip.addBytes("word/header1.xml", headerXml(report).toUtf8());
  zip.addBytes("word/footer1.xml", footerXml().toUtf8());
  return zip.commitToBytes();
}
