/*
 * Keeps one numbered table of Word template variables and presents it in two ways: an HTML page
 * per template type with copy buttons, and a single Word document covering the types together.
 * tagGroupsFor picks a type's groups out of the table by number, and both outputs start from it:
 * buildVariablesHtml and buildVariablesReferenceDocx gather the groups, then hand them to
 * variablesHtml and variablesReferenceDocx, which turn what they are given into markup. Strings
 * stay raw until the moment they enter the markup and are escaped there, once. The table is built
 * on first use and then only read. Writing to disk happens in openVariablesPage alone.
 */
#include "features/rapports/templates/template_tags.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <initializer_list>
#include <utility>

#include "features/rapports/pdf_conversion.h"
#include "features/rapports/templates/espace_sync_service.h"
#include "shared/zip_writer.h"

namespace {

using KeyText = std::pair<const char*, const char*>;

// Turns one table entry into a group. Keys are written bare in the table and get their braces
// here, so "client.nom" becomes "{{client.nom}}"; a key already in braces would end up with two
// pairs. The default loop name marks a group whose variables are used outside a loop.
TemplateTagGroup group(const char* title, std::initializer_list<KeyText> tags, const char* loop = "") {
  // The fields are filled by position: title, then the tags (empty for now), then the loop name.
  // fromUtf8 is needed because the titles hold accents and long dashes.
  TemplateTagGroup g{QString::fromUtf8(title), {}, QString::fromUtf8(loop)};
  // The initializer list's order is kept, and it is the order of the rows in the page and in the
  // document.
  for (const auto& [key, description] : tags)
    g.tags.append({"{{" + QString::fromUtf8(key) + "}}", QString::fromUtf8(description)});
  return g;
}

// The 25 groups, numbered from 1 in this order.
const QList<TemplateTagGroup>& registry() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls cost nothing. The position in this list is the group's number: inserting or
  // moving an entry shifts the numbers after it and makes groupNumbersOf pick the wrong groups, so
  // new groups go at the end.
  static const QList<TemplateTagGroup> groups = {
      group("Général", {{"date_generation", "Date du jour (JJ/MM/AAAA)"},
                        {"heure_generation", "Heure de génération"},
                        {"date_visite", "Date de la visite (du diagnostic, sinon du rendez-vous)"},
                        {"numero_rapport", "Numéro du rapport"},
                        {"norme_reference", "Norme applicable"}}),
      group("Mission", {{"mission.reference", "Référence mission"},
                        {"mission.date_rdv", "Date du rendez-vous"},
                        {"mission.donneur_ordre", "Donneur d'ordre"},
                        {"mission.numero_bon_commande", "N° bon de commande"}}),
      group("Client", {{"client.civilite", "Civilité"},
                       {"client.nom", "Nom"},
                       {"client.prenom", "Prénom"},
                       {"client.raison_sociale", "Raison sociale"},
                       {"client.nom_affichage", "Nom affiché (auto)"},
                       {"client.telephone", "Téléphone"},
                       {"client.email", "Email"},
                       {"client.adresse_complete", "Adresse complète"}}),
      group("Bien", {{"bien.type_bien", "Type de bien"},
                     {"bien.adresse_complete", "Adresse complète"},
                     {"bien.annee_construction", "Année de construction"},
                     {"bien.surface_habitable", "Surface habitable (m²)"},
                     {"bien.nb_pieces", "Nombre de pièces"},
                     {"bien.reference_cadastrale", "Référence cadastrale"},
                     {"bien.numero_lot", "Numéro de lot"}}),
      group("Diagnostiqueur", {{"diag.civilite", "Civilité"},
                               {"diag.nom", "Nom"},
                               {"diag.prenom", "Prénom"},
                               {"diag.raison_sociale", "Raison sociale"},
                               {"diag.siret", "SIRET"},
                               {"diag.adresse_rue", "Adresse"},
                               {"diag.code_postal", "Code postal"},
                               {"diag.ville", "Ville"},
                               {"diag.telephone_mobile", "Téléphone"},
                               {"diag.email", "Email"},
                               {"diag.assurance.compagnie", "Assurance — compagnie"},
                               {"diag.assurance.numero_contrat", "Assurance — n° contrat"},
                               {"diag.assurance.date_fin", "Assurance — échéance"},
                               {"diag.certification.texte", "Certification du domaine du rapport"},
                               {"diag.signature", "Signature (image du profil)"}}),
      group("Gaz", {{"gaz.date_visite", "Date de visite"},
                    {"gaz.numero_compteur", "N° de compteur"},
                    {"gaz.numero_pce", "N° PCE"},
                    {"gaz.numero_point_livraison", "N° point de livraison"},
                    {"gaz.installation_alimentee", "Installation alimentée en gaz (Oui/Non, vide si non renseigné)"},
                    {"gaz.titulaire_complet", "Titulaire du contrat"},
                    {"gaz.anomalies_count", "Nombre d'anomalies"},
                    {"gaz.has_dgi", "Présence DGI (Oui/Non)"},
                    {"gaz.has_32c", "Présence 32c (Oui/Non)"},
                    {"gaz.dgi_actions", "Actions DGI (texte)"},
                    {"gaz.actions_32c", "Actions 32c (texte)"},
                    {"gaz.conclusion", "Conclusion"},
                    {"gaz.conclusion_type", "Type (DGI/32c/A2/A1/SANS_ANOMALIE)"},
                    {"gaz.notes_generales", "Notes générales"},
                    {"gaz.nb_constatations", "Nombre de constatations diverses relevées"},
                    {"gaz.domaine_1.nom", "Nom du domaine 1 (…_2…_5)"},
                    {"gaz.domaine_1.anomalies_count", "Anomalies du domaine 1"}}),
      group("Gaz — boucle des anomalies",
            {{"code", "Code du point"},
             {"titre", "Libellé"},
             {"libelle_anomalie", "Libellé de l'anomalie selon la norme"},
             {"statut_label", "Statut"},
             {"type_anomalie", "Classe (A1/A2/DGI/32c)"},
             {"localisation", "Localisation (pièces)"},
             {"observations", "Observations"}},
            "gaz.anomalies"),
      group("Gaz — boucle des appareils",
            {{"type_appareil", "Type d'appareil"},
             {"marque", "Marque"},
             {"modele", "Modèle"},
             {"localisation", "Localisation"},
             {"type_raccordement", "Raccordement"},
             {"puissance_kw", "Puissance (kW)"},
             {"taux_co", "Taux de CO mesuré (ppm)"},
             {"anomalies_count", "Nombre d'anomalies"}},
            "gaz.appareils"),
      group("Gaz — boucle points par domaine (1 à 5)",
            {{"titre", "Libellé du contrôle"},
             {"statut_label", "Statut"},
             {"type_anomalie", "Gravité"},
             {"observations", "Observations"}},
            "gaz.points_domaine_1"),
      group("Électricité", {{"elec.date_visite", "Date de visite"},
                            {"elec.numero_compteur", "N° de compteur"},
                            {"elec.anomalies_count", "Nombre d'anomalies"},
                            {"elec.points_verifies", "Points vérifiés"},
                            {"elec.points_conformes", "Points sans anomalie"},
                            {"elec.points_sans_reponse", "Points sans réponse"},
                            {"elec.conclusion", "Conclusion"},
                            {"elec.conclusion_type", "Type (SANS_ANOMALIE/ANOMALIES)"},
                            {"elec.notes_generales", "Notes générales"},
                            {"elec.domaine_1.nom", "Nom du domaine 1 (…_2, _3…)"},
                            {"elec.domaine_1.anomalies_count", "Anomalies du domaine 1"}}),
      group("Électricité — boucle des anomalies",
            {{"code", "Code du point"},
             {"domaine", "Domaine"},
             {"titre", "Libellé du contrôle"},
             {"libelle_anomalie", "Libellé de l'anomalie selon la norme"},
             {"statut_label", "Statut (Sans anomalie/Anomalie…)"},
             {"localisation", "Localisation (pièces)"},
             {"observations", "Observations"}},
            "elec.anomalies"),
      group("Amiante (NF X 46-020)", {{"amiante.type_mission", "Code variante (DTA/DAPP/Vente…)"},
                                      {"amiante.type_mission_label", "Libellé de la variante"},
                                      {"amiante.intitule_mission", "Intitulé officiel du constat"},
                                      {"amiante.cadre_reglementaire", "Cadre réglementaire"},
                                      {"amiante.listes_recherchees", "Listes recherchées (A/B/C)"},
                                      {"amiante.laboratoire", "Laboratoire"},
                                      {"amiante.demandeur", "Demandeur"},
                                      {"amiante.nature_travaux", "Nature des travaux"},
                                      {"amiante.date_visite", "Date de visite"},
                                      {"amiante.zpso_count", "Nombre de ZPSO"},
                                      {"amiante.prelevement_count", "Nombre de prélèvements"},
                                      {"amiante.nb_locaux_non_visites", "Nombre de locaux non visités"},
                                      {"amiante.conclusion", "Conclusion"},
                                      {"amiante.notes_generales", "Notes générales"}}),
      group("Amiante — boucle ZPSO",
            {{"numero_zpso", "N° ZPSO"},
             {"nom", "Nom"},
             {"materiau", "Matériau"},
             {"liste", "Liste (A/B/C)"},
             {"localisation", "Localisation"},
             {"statut_conservation", "État de conservation (code saisi)"},
             {"conservation_resultat", "État de conservation (score liste A, EP/AC1/AC2 liste B)"},
             {"conservation_recommandation", "Recommandation selon l'état de conservation"},
             {"decision_amiante", "Décision"},
             {"resultat", "Résultat (Présence, Absence, En attente)"}},
            "amiante.zpso"),
      group("Amiante — boucle prélèvements",
            {{"numero_echantillon", "N° échantillon"},
             {"composant", "Composant"},
             {"localisation", "Localisation"},
             {"resultat_labo", "Résultat labo"}},
            "amiante.prelevements"),
      group("Plomb / CREP (NF X 46-030)", {{"crep.type_mission", "Type de mission"},
                                           {"crep.date_visite", "Date de visite"},
                                           {"crep.nb_mesures_total", "Nombre d'UD"},
                                           {"crep.nb_mesures_positives", "UD ≥ seuil"},
                                           {"crep.ud_classe1_count", "UD classe 1"},
                                           {"crep.ud_classe3_count", "UD classe 3"},
                                           {"crep.nb_locaux_non_visites", "Locaux non visités"},
                                           {"crep.etat_occupation", "État d'occupation"},
                                           {"crep.enfants_mineurs", "Enfants mineurs"},
                                           {"crep.facteurs_degradation", "Facteurs de dégradation"},
                                           {"crep.xrf.fabricant_modele", "Analyseur XRF : fabricant / modèle"},
                                           {"crep.xrf.numero_serie", "Analyseur XRF : n° de série"},
                                           {"crep.xrf.radionucleide", "Analyseur XRF : radionucléide"},
                                           {"crep.xrf.date_chargement_source", "Analyseur XRF : chargement source"},
                                           {"crep.xrf.activite_source", "Analyseur XRF : activité / durée de vie"},
                                           {"crep.xrf.autorisation_asn", "Analyseur XRF : autorisation ASN"},
                                           {"crep.xrf.titulaire_asn", "Analyseur XRF : titulaire ASN"},
                                           {"crep.xrf.pcr", "Analyseur XRF : PCR"},
                                           {"crep.conclusion", "Conclusion"},
                                           {"crep.notes_generales", "Notes générales"}}),
      group("CREP — boucle des unités de diagnostic",
            {{"repere_plan", "Repère"},
             {"piece_nom", "Pièce"},
             {"nom_ud_label", "Composant"},
             {"substrat", "Substrat"},
             {"revetement_apparent", "Revêtement"},
             {"mesure1", "Mesure 1 (…2, …3)"},
             {"classement", "Classement (0-3)"},
             {"observations", "Observations"}},
            "crep.unites"),
      group("Mesurage", {{"pieces.count", "Nombre de pièces mesurées"},
                         {"pieces.nb_non_mesurees", "Nombre de pièces non mesurées"},
                         {"pieces.nb_non_visitees", "Nombre de pièces non visitées"},
                         {"pieces.total_statut", "Totaux complets ou non"},
                         {"pieces.sous_hauteur", "Pièces sous 1,80 m comptées"},
                         {"pieces.total_carrez", "Total surface Carrez (m²)"},
                         {"pieces.total_habitable", "Total surface habitable (m²)"},
                         {"pieces.total_au_sol", "Total surface au sol (m²)"},
                         {"pieces.total_reference", "Total surface de référence (m²)"}}),
      group("Mesurage — boucle des pièces",
            {{"nom", "Nom de la pièce"},
             {"niveau", "Niveau"},
             {"surface_carrez", "Surface Carrez (m²)"},
             {"surface_habitable", "Surface habitable (m²)"},
             {"surface_au_sol", "Surface au sol (m²)"},
             {"surface_reference", "Surface de référence (m²)"},
             {"hauteur_sous_plafond", "Hauteur sous plafond (m)"},
             {"remarque", "Remarque (non mesurée, sous 1,80 m)"},
             {"notes", "Notes"}},
            "pieces"),
      group("DPE", {{"dpe.type_dpe", "Type de DPE"},
                    {"dpe.date_visite", "Date de visite"},
                    {"dpe.classe_energie", "Classe énergie (A-G)"},
                    {"dpe.classe_ges", "Classe GES (A-G)"},
                    {"dpe.cep_m2_an", "Conso. énergie primaire"},
                    {"dpe.cef_m2_an", "Conso. énergie finale"},
                    {"dpe.eges_m2_an", "Émissions GES"},
                    {"dpe.emissions_ges", "Émissions GES avec leur unité, ou pourquoi elles ne sont pas calculées"},
                    {"dpe.cout_annuel_min", "Coût annuel min (…_max)"},
                    {"dpe.couts_annuels", "Coûts annuels (« entre … et … par an »), ou pourquoi ils ne sont pas estimés"},
                    {"dpe.surface_reference_m2", "Surface de référence (m²)"},
                    {"dpe.notes_generales", "Notes générales"}}),
      group("DPE — boucle des murs (idem plafonds/planchers)",
            {{"type_mur", "Type de mur"},
             {"surface_m2", "Surface (m²)"},
             {"orientation", "Orientation"},
             {"materiau", "Matériau"},
             {"etat_isolation", "État d'isolation"}},
            "dpe.murs"),
      group("DPE — boucle des baies / portes",
            {{"type_baie", "Type de baie"}, {"surface_m2", "Surface (m²)"}, {"orientation", "Orientation"}},
            "dpe.baies"),
      group("DPE — boucle chauffage / ECS",
            {{"type_generateur", "Type de générateur"}, {"energie", "Énergie"}, {"type_emetteur", "Émetteur"}},
            "dpe.chauffages"),
      group("Termites (NF P 03-201)", {{"termites.norme_reference", "Norme méthodologique"},
                                       {"termites.date_visite", "Date de visite"},
                                       {"termites.duree", "Durée du repérage"},
                                       {"termites.arrete_prefectoral", "Arrêté préfectoral (Oui/Non)"},
                                       {"termites.arrete_reference", "Référence de l'arrêté"},
                                       {"termites.traitements_anterieurs", "Traitements antérieurs"},
                                       {"termites.presence_declaree", "Présence déclarée (Oui/Non)"},
                                       {"termites.documents_fournis", "Documents fournis"},
                                       {"termites.moyens_investigation", "Moyens d'investigation"},
                                       {"termites.constatations_diverses", "Constatations diverses"},
                                       {"termites.nb_constats", "Nombre de constats"},
                                       {"termites.nb_examines", "Nombre d'éléments examinés (avec un résultat)"},
                                       {"termites.nb_sans_resultat", "Nombre d'éléments à examiner"},
                                       {"termites.nb_infestations", "Nombre d'indices"},
                                       {"termites.nb_photos", "Nombre de photos"},
                                       {"termites.nb_non_visitees", "Nombre de parties et pièces non visitées"},
                                       {"termites.conclusion", "Conclusion"},
                                       {"termites.conclusion_type", "Type (presence/absence/incomplet/non_realise)"}}),
      group("Termites — boucle des constats",
            {{"zone", "Bâtiment / localisation"},
             {"element", "Élément examiné (matériau)"},
             {"resultat", "Résultat (indice/absence)"}},
            "termites.constats"),
      group("Termites — annexe photos", {{"image", "Photo (incorporée)"}, {"legende", "Légende"}},
            "termites.photos_annexe"),
      // Added after the first ones: a template's groups are known by their number.
      group("Amiante — boucle des locaux non visités", {{"piece", "Local"}, {"motif", "Motif"}},
            "amiante.pieces_non_visitees"),
      group("CREP — boucle des locaux non visités", {{"piece", "Local"}, {"motif", "Motif"}},
            "crep.locaux_non_visites"),
      group("Mesurage — boucle des pièces non visitées",
            {{"nom", "Nom de la pièce"}, {"niveau", "Niveau"}, {"motif", "Motif de non-visite"}},
            "pieces.non_visitees"),
  };
  return groups;
}

// The groups proper to a type, as numbers starting at 1. Groups 1 to 5 are common to the types and
// are added by tagGroupsFor, so they must not be repeated here. The order of the numbers is the
// display order, which lets a group appended late in the table, such as 26, still follow the other
// asbestos groups 12 to 14.
QList<int> groupNumbersOf(TemplateType type) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new type without a case.
  switch (type) {
    case TemplateType::gaz: return {6, 7, 8, 9};
    // Both electrical types share the same groups; their variables do not depend on which of the
    // two is chosen.
    case TemplateType::electriciteNorme:
    case TemplateType::electriciteArrete: return {10, 11};
    case TemplateType::amiante: return {12, 13, 14, 26};
    case TemplateType::plomb: return {15, 16, 27};
    case TemplateType::mesurage: return {17, 18, 28};
    case TemplateType::dpe: return {19, 20, 21, 22};
    case TemplateType::termites: return {23, 24, 25};
  }
  // Reached for a value outside the cases above; the type then gets the common groups and nothing
  // else.
  return {};
}

// The page escapes attribute values too, hence the double quote.
QString escapeHtml(QString text) {
  // The ampersand must be replaced first: done last, it would also hit the ampersands the other
  // replacements have just added, and "<" would come out as "&amp;lt;" instead of "&lt;". The
  // parameter is a copy, so the caller's string is unchanged.
  return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
}

// For text between tags, where a double quote needs no escaping; do not use it for an attribute
// value. The ampersand goes first for the same reason as in escapeHtml.
QString escapeWordText(QString text) { return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;"); }

// The class names here are tied to the markup of copyRow and to the "ok" class set by the script.
// Order matters: the dark block comes last because its rules are no more specific than the light
// ones and win by position. It has to restate ".row.loop", since the plain ".row" rule is too weak
// to override the light loop colour. Likewise "button.copy.ok" stands after the hover rule of
// equal weight, so the button turns green while the pointer is still on it.
const char* const kVariablesStyle = R"css(
:root{color-scheme:light dark}
body{font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,Helvetica,Arial,sans-serif;margin:0;padding:16px;background:#f6f7f9;color:#16202c;line-height:1.5}
h1{font-size:20px}
p.sub{font-size:13px;color:#5a6b7b}
a.editor{display:inline-block;padding:10px 16px;background:#2563eb;color:#fff;border-radius:8px;font-weight:600;font-size:14px;text-decoration:none}
h2{font-size:14px;text-transform:uppercase;color:#2563eb;letter-spacing:.03em;margin:18px 0 8px}
.row{display:flex;gap:10px;flex-wrap:wrap;align-items:center;padding:8px 10px;background:#fff;border:1px solid #e3e8ee;border-radius:8px;margin:6px 0}
.row.loop{background:#eef4ff;border-color:#cfe0ff}
code{font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,"Liberation Mono",monospace;font-size:13px;font-weight:600;color:#0f172a;background:#eef2f6;padding:3px 7px;border-radius:5px}
.d{flex:1 1 200px;color:#5a6b7b;font-size:12.5px}
button.copy{border:0;color:#2563eb;background:#eef2f6;font-weight:600;padding:6px 12px;border-radius:6px;font-size:12.5px;cursor:pointer}
button.copy:hover{background:#dbe6f5}
button.copy.ok{color:#fff;background:#16a34a}
@media (prefers-color-scheme:dark){
body{color:#e6edf3;background:#0f151c}
p.sub,.d{color:#93a4b5}
.row{background:#18212c;border-color:#263140}
.row.loop{background:#16233a;border-color:#2b4066}
code{color:#e6edf3;background:#0d1620}
button.copy{color:#7aa9ff;background:#22303f}
}
)css";

// Finds the buttons by "button.copy" and takes the text to copy from their data-v attribute, both
// written by copyRow. Browsers offer navigator.clipboard only in contexts they consider secure,
// which a page opened from a local file may not be, hence the second way: a transparent text area
// is added, selected, copied with execCommand and removed. It is also used when writeText is
// refused. Both ways give back a promise, so the click handler treats them alike and restores the
// label after 1.2 seconds.
const char* const kCopyScript = R"js(
<script>
function copyText(v){
  function fallback(){
    var t=document.createElement('textarea');
    t.value=v;t.style.position='fixed';t.style.top='0';t.style.left='0';t.style.opacity='0';
    document.body.appendChild(t);t.focus();t.select();
    try{document.execCommand('copy');}catch(e){}
    document.body.removeChild(t);
  }
  if(navigator.clipboard&&navigator.clipboard.writeText){
    return navigator.clipboard.writeText(v).catch(fallback);
  }
  fallback();return Promise.resolve();
}
document.querySelectorAll('button.copy').forEach(function(b){
  b.addEventListener('click',function(){
    var before=b.textContent;
    Promise.resolve(copyText(b.getAttribute('data-v'))).then(function(){
      b.textContent='Copié ✓';b.classList.add('ok');
      setTimeout(function(){b.textContent=before;b.classList.remove('ok');},1200);
    });
  });
});
</script>
)js";

// One line of the page: the value, its description and a copy button. The value appears twice,
// once to be read and once in data-v for the script; the browser undoes the escaping when the
// attribute is read, so the clipboard receives the raw text. rowClass goes in as it is and must be
// a fixed class name, here "row" or "row loop".
QString copyRow(const QString& rowClass, const QString& value, const QString& description) {
  return "<div class=\"" + rowClass + "\"><code>" + escapeHtml(value) + "</code><span class=\"d\">" +
         escapeHtml(description) + "</span><button class=\"copy\" data-v=\"" + escapeHtml(value) +
         "\">Copier</button></div>\n";
}

// One paragraph holding a single run. Only the text is escaped; style is put into an attribute as
// it stands, so it must be a plain style identifier such as "Heading1".
QString paragraphXml(const QString& text, const QString& style = {}, bool italic = false) {
  QString xml = "<w:p>";
  // Paragraph properties must come before the runs in WordprocessingML, so this cannot move below
  // the text. Without a style the element is left out.
  if (!style.isEmpty()) xml += "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
  xml += "<w:r>";
  // Run properties must be the first child of the run, ahead of the text.
  if (italic) xml += "<w:rPr><w:i/></w:rPr>";
  // Without xml:space="preserve", Word drops spaces at the start and end of the text.
  return xml + "<w:t xml:space=\"preserve\">" + escapeWordText(text) + "</w:t></w:r></w:p>";
}

// One table row with a cell per string. The function does not check the number of cells, so the
// caller must give the same number for each row of a table. A header row differs by its bold text
// alone.
QString rowXml(const QStringList& cells, bool header) {
  QString xml = "<w:tr>";
  for (const QString& cell : cells) {
    // A cell must contain at least one paragraph to be valid, so an empty string still produces a
    // paragraph with empty text.
    xml += "<w:tc><w:p><w:r>";
    if (header) xml += "<w:rPr><w:b/></w:rPr>";
    xml += "<w:t xml:space=\"preserve\">" + escapeWordText(cell) + "</w:t></w:r></w:p></w:tc>";
  }
  return xml + "</w:tr>";
}

// Table settings: a width left to Word and thin grey lines around and between the cells. A table
// without borders or a table style would show no lines at all.
QString tablePropertiesXml() {
  QString borders;
  // The sides follow the sequence the schema prescribes for tblBorders; keep it when changing the
  // list. insideH and insideV are the lines between rows and between columns. A size of 4 is in
  // eighths of a point, so half a point.
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    borders += QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"CCCCCC\"/>").arg(side);
  return "<w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>" + borders + "</w:tblBorders></w:tblPr>";
}

// Must be the very first bytes of each XML part, with no space or line before it. It is plain
// ASCII, so it can be joined to a QByteArray as well as to a QString.
const char* const kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Wraps a finished document part into the smallest package used here: the content types, the
// package relationships and the document itself. documentXml must already be complete, escaped XML
// with its declaration, as nothing is checked or added here.
QByteArray zipDocx(const QString& documentXml) {
  ZipWriter zip;
  // The two Default entries give the content type by file extension; the Override is needed
  // because the main document is also an ".xml" file but has a type of its own. Its PartName must
  // match the name of the entry added below, with a leading slash.
  zip.addBytes("[Content_Types].xml",
               QByteArray(kXmlDeclaration) +
                   R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                   R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                   R"(<Default Extension="xml" ContentType="application/xml"/>)"
                   R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
                   R"(</Types>)");
  // This relationship is how a reader finds the main document. Its target is relative to the root
  // of the package, so it has no leading slash, and it must change together with the entry's name.
  zip.addBytes("_rels/.rels",
               QByteArray(kXmlDeclaration) +
                   R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                   R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
                   R"(</Relationships>)");
  // The encoding has to be UTF-8, as the XML declaration states.
  zip.addBytes("word/document.xml", documentXml.toUtf8());
  return zip.commitToBytes();
}

}  // namespace

// The groups a template of this type can use: the five common ones first, then those of the type.
// For gas, groupNumbersOf gives 6 to 9, so the result holds nine groups. The list returned is the
// caller's own; changing it does not affect the table.
QList<TemplateTagGroup> tagGroupsFor(TemplateType type) {
  const QList<TemplateTagGroup>& all = registry();
  // Takes the entries at indexes 0 to 4, which are the groups numbered 1 to 5.
  QList<TemplateTagGroup> groups = all.mid(0, 5);
  // Numbers start at 1 and indexes at 0, so number 26 is read at index 25. at() does not tolerate
  // an index outside the list, so groupNumbersOf may only return numbers the table really has.
  for (int number : groupNumbersOf(type)) groups.append(all.at(number - 1));
  return groups;
}

// Gathers what the page of one type needs and leaves the markup to variablesHtml, which knows
// nothing of the types or of the online service.
QString buildVariablesHtml(TemplateType type) {
  const TemplateTypeInfo& info = templateInfo(type);
  QUrl editor;
  // The URL is asked for only when the type has a space code and the service's base is acceptable.
  // Otherwise editor stays empty, which variablesHtml takes as "show no link".
  if (!info.spaceCode.isEmpty() && EspaceSyncService::baseAcceptable()) editor = EspaceSyncService::editorUrl(type);
  return variablesHtml(info.label, tagGroupsFor(type), editor);
}

// Builds the whole page as one string, with style and script inline, so the file works on its own.
// It depends on its arguments alone. Labels, titles, tags and descriptions are expected raw and
// are escaped here or in copyRow; passing escaped text would show the entities to the user.
QString variablesHtml(const QString& label, const QList<TemplateTagGroup>& groups, const QUrl& editor) {
  QString sections;
  for (const TemplateTagGroup& g : groups) {
    QString heading = g.title;
    // The marks are added to the raw title before escaping, so the complete heading goes through
    // escapeHtml once.
    if (g.isLoop()) heading += " — à placer entre " + g.openMark() + " … " + g.closeMark();
    sections += "<section><h2>" + escapeHtml(heading) + "</h2>\n";
    // The opening mark comes before the variables and the closing mark after them, in the order in
    // which the user has to place them in the template.
    if (g.isLoop()) sections += copyRow("row loop", g.openMark(), "Début de boucle (répète le bloc par élément)");
    for (const TemplateTag& t : g.tags) sections += copyRow("row", t.tag, t.description);
    if (g.isLoop()) sections += copyRow("row loop", g.closeMark(), "Fin de boucle");
    sections += "</section>\n";
  }
  // FullyEncoded percent-encodes spaces and accents; escapeHtml then handles what is special in
  // HTML, such as the "&" between two query parameters. Both steps are needed, in this order.
  // noopener keeps the opened page from reaching this one.
  const QString link = editor.isEmpty() ? QString()
                                        : "<a class=\"editor\" href=\"" + escapeHtml(editor.toString(QUrl::FullyEncoded)) +
                                              "\" target=\"_blank\" rel=\"noopener\">✎ Éditer le modèle en ligne</a>";
  // Escaped once here because it is used twice below, in the title element and in the main
  // heading. It must not be escaped again.
  const QString title = "Variables — " + escapeHtml(label);
  // The declared charset must agree with the toUtf8 call in openVariablesPage. The script comes
  // after the sections because it looks for the buttons as soon as it runs; placed in the head, it
  // would find none.
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         title + "</title>\n<style>" + kVariablesStyle + "</style>\n</head>\n<body>\n<h1>" + title +
         "</h1>\n<p class=\"sub\">Cliquez sur « Copier » puis collez la variable dans votre modèle Word. "
         "Les variables {{…}} sont remplacées à la génération du rapport.</p>\n" +
         link + "\n" + sections + kCopyScript + "</body>\n</html>\n";
}

// Writes the type's page into the folder and opens it with the default application. Returns false
// as soon as one step fails, without telling which. The page is written anew on each call, so it
// follows the current table and editor link.
bool openVariablesPage(TemplateType type, const QString& folder) {
  // Creates missing parent folders too, and succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) return false;
  // QSaveFile writes to a temporary file and puts it in place on commit, so a failure on the way
  // leaves an earlier page intact.
  QSaveFile file(QDir(folder).filePath("variables_" + templateInfo(type).spaceCode + ".html"));
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The result is not tested here because QSaveFile remembers a write error and makes commit fail.
  file.write(buildVariablesHtml(type).toUtf8());
  if (!file.commit()) return false;
  // Must come after commit: until then the final name holds the earlier page or nothing. fileName
  // gives that final name, not the temporary one.
  return openWithDefaultApp(file.fileName());
}

// Collects each type's label and groups in the order of kTemplateTypes. That order decides the
// order of the groups in the document and of the labels in its last column. The common groups are
// repeated for each type here and are merged by variablesReferenceDocx.
QByteArray buildVariablesReferenceDocx() {
  QList<std::pair<QString, QList<TemplateTagGroup>>> templates;
  for (TemplateType type : kTemplateTypes) templates.append({templateInfo(type).label, tagGroupsFor(type)});
  return variablesReferenceDocx(templates);
}

// Merges the groups of the given templates, then writes a heading and a table for each merged
// group. A variable found in several templates takes one row that lists their labels:
// {{client.nom}}, present in each type's groups, appears once under "Client". Groups are matched
// by title and tags by their text within a group, so {{localisation}} keeps separate rows in the
// gas and asbestos loops.
QByteArray variablesReferenceDocx(const QList<std::pair<QString, QList<TemplateTagGroup>>>& templates) {
  // One row of the final table. The tag's description and loop are those of its first appearance;
  // later ones only add to labels.
  struct MergedTag {
    TemplateTag tag;
    // Copied from the group, because MergedGroup keeps no loop name of its own. Empty for a
    // variable used outside a loop.
    QString loop;
    QStringList labels;
  };
  struct MergedGroup {
    QString title;
    QList<MergedTag> tags;
  };
  // A list searched from the start rather than a map, so that groups and tags keep the order in
  // which they first appear.
  QList<MergedGroup> merged;
  for (const auto& [label, groups] : templates) {
    for (const TemplateTagGroup& g : groups) {
      auto group = std::find_if(merged.begin(), merged.end(), [&](const MergedGroup& m) { return m.title == g.title; });
      // append may move the list's storage and so invalidates the iterator; it is taken again from
      // the new end. merged is not changed while the tags below are handled, so group stays valid
      // during that loop.
      if (group == merged.end()) {
        merged.append({g.title, {}});
        group = merged.end() - 1;
      }
      for (const TemplateTag& t : g.tags) {
        auto tag = std::find_if(group->tags.begin(), group->tags.end(),
                                [&](const MergedTag& m) { return m.tag.tag == t.tag; });
        // The same precaution for the inner list: the iterator is renewed after append, and it
        // then points at the row just added, whose labels are still empty.
        if (tag == group->tags.end()) {
          group->tags.append({t, g.loop, {}});
          tag = group->tags.end() - 1;
        }
        // Keeps a label from being listed twice when two templates share it or a template gives
        // the same tag more than once.
        if (!tag->labels.contains(label)) tag->labels.append(label);
      }
    }
  }

  // From here on body holds finished XML; raw text may enter it only through paragraphXml and
  // rowXml, which escape it.
  QString body = paragraphXml("Variables des modèles de rapport", "Title") +
                 paragraphXml("Copiez un tag {{…}} et collez-le dans votre modèle Word. "
                              "Les tags de boucle s'utilisent entre {#liste} et {/liste}.",
                              {}, true);
  for (const MergedGroup& g : merged) {
    // Avoids a heading followed by a table with nothing but its header row.
    if (g.tags.isEmpty()) continue;
    body += paragraphXml(g.title, "Heading1");
    // The header has three cells, as has each row below; a new column must be added in both
    // places.
    body += "<w:tbl>" + tablePropertiesXml() + rowXml({"Variable", "Description", "Modèles"}, true);
    for (const MergedTag& t : g.tags) {
      QString description = t.tag.description;
      // A loop's variables have short names that mean nothing outside it, so the row names the
      // loop. For {{code}} in the gas anomalies the description becomes "Code du point (dans
      // {#gaz.anomalies}…{/gaz.anomalies})".
      if (!t.loop.isEmpty()) description += " (dans {#" + t.loop + "}…{/" + t.loop + "})";
      body += rowXml({t.tag.tag, description, t.labels.join(", ")}, false);
    }
    // The empty paragraph separates the table from the next heading, and gives Word the paragraph
    // it expects after a table that ends the document.
    body += "</w:tbl>" + paragraphXml({});
  }
  // The section properties must be the last child of the body. Sizes are in twentieths of a point:
  // 11906 by 16838 is A4 upright, and 1134 is a margin of 2 cm.
  const QString document =
      QString(kXmlDeclaration) +
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" + body +
      R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134"/></w:sectPr>)"
      R"(</w:body></w:document>)";
  return zipDocx(document);
}
