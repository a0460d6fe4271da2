/*
 * Holds the built-in French texts of four kinds of message, reads and writes the user's own
 * versions as JSON, and fills the [TAG] placeholders. The list of kinds drives both the defaults
 * and the loading, so a new kind needs an entry there and a branch in defaultEmailTemplate.
 * Loading fills gaps from the built-in texts, so what it returns can be shown or saved without
 * further checks for missing keys. The tag catalogue and the value array in resolveEmailTags are
 * paired by position and must change together.
 */
#include "services/email_templates.h"

#include <QRegularExpression>

#include "shared/clock.h"
#include "shared/json.h"

namespace {

// Joins with "\n" and adds none at the end, so a last empty part leaves one trailing newline:
// {"a", ""} gives "a\n". The templates rely on this: that newline plus the '\n' they add before
// kSignature makes one empty line.
QString lines(std::initializer_list<const char*> parts) {
  QStringList out;
  for (const char* p : parts) out << QString::fromUtf8(p);
  return out.join('\n');
}

// Built during static initialisation, so defaultEmailTemplate must not be called from another
// unit's static initialiser, which may run first.
const QString kSignature = lines({"Cordialement,", "[DIAG_PRENOM] [DIAG_NOM]", "[DIAG_SOCIETE]",
                                  "[DIAG_TEL] — [DIAG_EMAIL]"});

// A missing or null field takes the fallback, but an empty string is kept, so a user can blank a
// subject or a body. A number is taken as its JSON text.
QString templateText(const Json& object, const char* key, const QString& fallback) {
  if (!object.contains(key) || object.at(key).is_null()) return fallback;
  const Json& v = object.at(key);
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

}  // namespace

// The order here becomes the key order of the maps built by defaultEmailTemplates and
// loadEmailTemplates.
const QList<EmailTemplateKind>& emailTemplateKinds() {
  static const QList<EmailTemplateKind> kinds{
      {"rapport", "Rapport (diagnostic unique)"},
      {"multi", "Dossier complet (multi-diagnostics)"},
      {"facture", "Facture"},
      {"devis", "Devis"},
  };
  return kinds;
}

EmailTemplate defaultEmailTemplate(const QString& key) {
  // Adjacent literals without a comma are one line of the message; a comma starts a new one. The
  // split sentence with the mission's address is therefore a single line.
  if (key == QLatin1String("rapport"))
    return {QStringLiteral("[DIAG_SOCIETE] — Rapport [DIAG_TYPE] — [BIEN_ADRESSE], [BIEN_VILLE]"),
            lines({"Bonjour [CLIENT_CIVILITE] [CLIENT_NOM],", "",
                   "Veuillez trouver ci-joint le rapport de diagnostic [DIAG_TYPE] réalisé le [MISSION_DATE] au "
                   "[BIEN_ADRESSE], [BIEN_CP] [BIEN_VILLE].",
                   "", "Référence mission : [MISSION_REF]", "", "[DPE_ETIQUETTE]", "",
                   "Je reste à votre disposition pour toute question.", ""}) +
                '\n' + kSignature};
  // Here the comma after "situé au :" is wanted: it puts the address on its own line.
  if (key == QLatin1String("multi"))
    return {QStringLiteral("[DIAG_SOCIETE] — Dossier complet de diagnostics — [BIEN_ADRESSE], [BIEN_VILLE]"),
            lines({"Bonjour [CLIENT_CIVILITE] [CLIENT_NOM],", "",
                   "Veuillez trouver ci-joint le dossier complet de diagnostics techniques réalisé le "
                   "[MISSION_DATE] pour le bien situé au :",
                   "[BIEN_ADRESSE], [BIEN_CP] [BIEN_VILLE]", "", "Référence mission : [MISSION_REF]", "",
                   "[DPE_ETIQUETTE]", "", "N'hésitez pas à me contacter pour toute question.", ""}) +
                '\n' + kSignature};
  // The € and % signs belong to the text, so the context must give bare amounts or they would show
  // twice.
  if (key == QLatin1String("facture"))
    return {QStringLiteral("[DIAG_SOCIETE] — Facture [FACTURE_NUMERO] — [MISSION_REF]"),
            lines({"Bonjour [CLIENT_CIVILITE] [CLIENT_NOM],", "",
                   "Veuillez trouver ci-joint la facture n° [FACTURE_NUMERO] relative à notre intervention du "
                   "[MISSION_DATE] au [BIEN_ADRESSE], [BIEN_CP] [BIEN_VILLE].",
                   "", "Montant HT : [FACTURE_MONTANT_HT] €", "TVA : [FACTURE_TVA] %",
                   "Montant TTC : [FACTURE_MONTANT_TTC] €", "", "Référence mission : [MISSION_REF]", ""}) +
                '\n' + kSignature};
  // Unlike the other three, this text uses neither the mission's date nor its reference.
  if (key == QLatin1String("devis"))
    return {QStringLiteral("[DIAG_SOCIETE] — Devis — [BIEN_ADRESSE], [BIEN_VILLE]"),
            lines({"Bonjour [CLIENT_CIVILITE] [CLIENT_NOM],", "",
                   "Veuillez trouver ci-joint notre devis pour les diagnostics techniques du bien situé au :",
                   "[BIEN_ADRESSE], [BIEN_CP] [BIEN_VILLE]", "",
                   "N'hésitez pas à me contacter pour toute question ou pour convenir d'un rendez-vous.", ""}) +
                '\n' + kSignature};
  return {};
}

QStringList EmailTemplateMap::keys() const {
  QStringList out;
  for (const auto& e : entries_) out << e.first;
  return out;
}

bool EmailTemplateMap::contains(const QString& key) const {
  for (const auto& e : entries_)
    if (e.first == key) return true;
  return false;
}

// An unknown key gives an empty template, the same as a stored blank one; contains() tells them
// apart.
EmailTemplate EmailTemplateMap::value(const QString& key) const {
  for (const auto& e : entries_)
    if (e.first == key) return e.second;
  return {};
}

// Rewriting in place keeps the entry's position, and therefore the order in which the map is
// saved.
void EmailTemplateMap::insert(const QString& key, const EmailTemplate& value) {
  for (auto& e : entries_)
    if (e.first == key) {
      e.second = value;
      return;
    }
  // Reached when no entry has the key, which is what keeps keys unique.
  entries_.append({key, value});
}

EmailTemplateMap defaultEmailTemplates() {
  EmailTemplateMap map;
  for (const EmailTemplateKind& kind : emailTemplateKinds())
    map.insert(QString::fromLatin1(kind.key), defaultEmailTemplate(QString::fromLatin1(kind.key)));
  return map;
}

// Walks the known kinds rather than the stored keys, so an unknown stored key is dropped. For
// example {"facture":{"subject":"S"}} gives facture the subject "S" with its built-in body, and
// the other three kinds their built-in texts.
EmailTemplateMap loadEmailTemplates(const QString& stored) {
  if (stored.isEmpty()) return defaultEmailTemplates();
  const Json decoded = json::tryParse(stored);
  if (!decoded.is_object()) return defaultEmailTemplates();
  EmailTemplateMap map;
  for (const EmailTemplateKind& kind : emailTemplateKinds()) {
    const QString key = QString::fromLatin1(kind.key);
    const EmailTemplate fallback = defaultEmailTemplate(key);
    // An entry that is not an object, such as a bare string, is replaced whole; inside an object
    // the two fields fall back separately.
    if (!decoded.contains(kind.key) || !decoded.at(kind.key).is_object()) {
      map.insert(key, fallback);
      continue;
    }
    const Json& object = decoded.at(kind.key);
    map.insert(key, {templateText(object, "subject", fallback.subject), templateText(object, "body", fallback.body)});
  }
  return map;
}

// Writes the keys the map holds, without adding missing kinds. An empty map gives "{}", which
// loadEmailTemplates turns back into the four built-in templates.
QString saveEmailTemplates(const EmailTemplateMap& templates) {
  Json out = Json::object();
  for (const QString& key : templates.keys()) {
    const EmailTemplate t = templates.value(key);
    Json entry = Json::object();
    entry["subject"] = t.subject.toStdString();
    entry["body"] = t.body.toStdString();
    out[key.toStdString()] = entry;
  }
  return QString::fromStdString(out.dump());
}

// The order is a contract with the value array in resolveEmailTags: a tag added, moved or removed
// here needs the same change there. The third field must be one of the keys of emailTagCategories.
const QList<EmailTagDef>& emailTagCatalogue() {
  static const QList<EmailTagDef> tags{
      {"[CLIENT_CIVILITE]", "Civilité client (M., Mme)", "commun"},
      {"[CLIENT_NOM]", "Nom du client", "commun"},
      {"[CLIENT_PRENOM]", "Prénom du client", "commun"},
      {"[BIEN_ADRESSE]", "Adresse complète du bien", "commun"},
      {"[BIEN_VILLE]", "Ville du bien", "commun"},
      {"[BIEN_CP]", "Code postal du bien", "commun"},
      {"[MISSION_REF]", "Référence mission", "commun"},
      {"[MISSION_DATE]", "Date de la mission (JJ/MM/AAAA)", "commun"},
      {"[DIAG_NOM]", "Nom du diagnostiqueur", "commun"},
      {"[DIAG_PRENOM]", "Prénom du diagnostiqueur", "commun"},
      {"[DIAG_TEL]", "Téléphone du diagnostiqueur", "commun"},
      {"[DIAG_EMAIL]", "Email du diagnostiqueur", "commun"},
      {"[DIAG_SOCIETE]", "Raison sociale", "commun"},
      {"[DIAG_SIRET]", "SIRET", "commun"},
      {"[DATE_JOUR]", "Date du jour (JJ/MM/AAAA)", "commun"},
      {"[DIAG_TYPE]", "Type de diagnostic", "commun"},
      {"[DPE_CLASSE]", "Classe énergie (A-G)", "dpe"},
      {"[DPE_VALEUR]", "kWh/m².an", "dpe"},
      {"[GES_CLASSE]", "Classe GES (A-G)", "dpe"},
      {"[GES_VALEUR]", "kgCO₂/m².an", "dpe"},
      {"[DPE_ETIQUETTE]", "Étiquette énergie HTML colorée", "dpe"},
      {"[GES_ETIQUETTE]", "Étiquette GES HTML colorée", "dpe"},
      {"[SURFACE_CARREZ]", "Surface Carrez (m²)", "mesurage"},
      {"[SURFACE_HABITABLE]", "Surface habitable (m²)", "mesurage"},
      {"[NB_PIECES]", "Nombre de pièces", "mesurage"},
      {"[FACTURE_NUMERO]", "Numéro de facture", "facture"},
      {"[FACTURE_MONTANT_HT]", "Montant HT (€)", "facture"},
      {"[FACTURE_MONTANT_TTC]", "Montant TTC (€)", "facture"},
      {"[FACTURE_TVA]", "TVA (%)", "facture"},
  };
  return tags;
}

const QList<QPair<QString, QString>>& emailTagCategories() {
  static const QList<QPair<QString, QString>> categories{
      {"commun", "Commun"}, {"dpe", "DPE"}, {"mesurage", "Mesurage"}, {"facture", "Facture"}};
  return categories;
}

// 2024-03-07 becomes 07/03/2024. An unreadable date gives an empty text, which resolveEmailTags
// replaces with today's date when it is passed on as missionDate.
QString emailMissionDate(const QString& dateRdv) {
  const QDate date = timestamps::parseIsoDate(dateRdv.trimmed());
  return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString resolveEmailTags(const QString& text, const EmailResolveContext& c) {
  // Read once, so that [DATE_JOUR] and a defaulted [MISSION_DATE] agree even when the call runs
  // across midnight.
  const QString today = Clock::nowDateTime().date().toString(QStringLiteral("dd/MM/yyyy"));
  // One value per tag of the catalogue, in its order: a tag inside an earlier value is
  // filled by a later one.
  const QString values[] = {
      c.clientCivilite,  // CLIENT_CIVILITE
      c.clientNom,  // CLIENT_NOM
      c.clientPrenom,  // CLIENT_PRENOM
      c.bienAdresse,  // BIEN_ADRESSE
      c.bienVille,  // BIEN_VILLE
      c.bienCp,  // BIEN_CP
      c.missionRef,  // MISSION_REF
      c.missionDate.isEmpty() ? today : c.missionDate,  // MISSION_DATE
      c.diagNom,  // DIAG_NOM
      c.diagPrenom,  // DIAG_PRENOM
      c.diagTel,  // DIAG_TEL
      c.diagEmail,  // DIAG_EMAIL
      c.diagSociete,  // DIAG_SOCIETE
      c.diagSiret,  // DIAG_SIRET
      today,  // DATE_JOUR
      c.diagType,  // DIAG_TYPE
      c.dpeClasse,  // DPE_CLASSE
      QString(),  // DPE_VALEUR
      c.gesClasse,  // GES_CLASSE
      QString(),  // GES_VALEUR
      QString(),  // DPE_ETIQUETTE
      QString(),  // GES_ETIQUETTE
      c.surfaceCarrez,  // SURFACE_CARREZ
      c.surfaceHabitable,  // SURFACE_HABITABLE
      c.nbPieces,  // NB_PIECES
      c.factureNumero,  // FACTURE_NUMERO
      c.factureMontantHt,  // FACTURE_MONTANT_HT
      c.factureMontantTtc,  // FACTURE_MONTANT_TTC
      c.factureTva,  // FACTURE_TVA
  };
  // Checks the array alone. The catalogue must be kept at the same 29 entries by hand, because the
  // loop below uses its size to index the array.
  static_assert(std::size(values) == 29);
  QString out = text;
  const QList<EmailTagDef>& tags = emailTagCatalogue();
  // One pass in catalogue order: a client name holding "[BIEN_VILLE]" is filled later in the loop,
  // while a town holding "[CLIENT_NOM]" keeps it as text because that tag has already been
  // handled.
  for (qsizetype i = 0; i < tags.size(); ++i)
    out.replace(QLatin1String(tags[i].tag), values[i], Qt::CaseInsensitive);
  // Tags without a value leave empty lines behind. With [DPE_ETIQUETTE] blank, four newlines stand
  // in a row and become two, which is one empty line; two newlines alone do not match. The Unicode
  // option makes \s cover no-break spaces as well.
  static const QRegularExpression blankLines(QStringLiteral("\\n\\s*\\n\\s*\\n"),
                                             QRegularExpression::UseUnicodePropertiesOption);
  out.replace(blankLines, QStringLiteral("\n\n"));
  return out;
}
