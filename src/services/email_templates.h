#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One e-mail template: a subject and a body (lines separated by "\n") with [TAG]s.
struct EmailTemplate {
  QString subject;
  QString body;
  bool operator==(const EmailTemplate&) const = default;
};

// The four templates, in their fixed order, with the label the templates screen shows.
struct EmailTemplateKind {
  const char* key;
  const char* label;
};
const QList<EmailTemplateKind>& emailTemplateKinds();
// The built-in template of a key (rapport, multi, facture, devis); empty for another key.
EmailTemplate defaultEmailTemplate(const QString& key);

// Templates by key, in insertion order (the order they are stored in).
class EmailTemplateMap {
 public:
  QStringList keys() const;
  bool contains(const QString& key) const;
  EmailTemplate value(const QString& key) const;
  // Replaces the template of a known key in place; a new key goes last.
  void insert(const QString& key, const EmailTemplate& value);
  qsizetype size() const { return entries_.size(); }
  bool operator==(const EmailTemplateMap&) const = default;

 private:
  QList<QPair<QString, EmailTemplate>> entries_;
};

// The four built-in templates.
EmailTemplateMap defaultEmailTemplates();
// The stored text (email_templates_json) read back: always the four keys, in order; what is
// missing or unreadable takes the built-in template.
EmailTemplateMap loadEmailTemplates(const QString& stored);
// The JSON text of the map ({key: {"subject", "body"}}), in the map's order.
QString saveEmailTemplates(const EmailTemplateMap& templates);

// One insertable tag ("[CLIENT_NOM]"), its label and its category key.
struct EmailTagDef {
  const char* tag;
  const char* label;
  const char* category;
};
const QList<EmailTagDef>& emailTagCatalogue();
// Category keys with their headings, in display order.
const QList<QPair<QString, QString>>& emailTagCategories();

// The values that fill the tags. missionDate is the visit's date as shown (dd/MM/yyyy);
// today's date when empty.
struct EmailResolveContext {
  QString clientCivilite;
  QString clientNom;
  QString clientPrenom;
  QString bienAdresse;
  QString bienVille;
  QString bienCp;
  QString missionRef;
  QString diagNom;
  QString diagPrenom;
  QString diagTel;
  QString diagEmail;
  QString diagSociete;
  QString diagSiret;
  QString diagType;
  QString dpeClasse;
  QString gesClasse;
  QString surfaceCarrez;
  QString surfaceHabitable;
  QString nbPieces;
  QString factureNumero;
  QString factureMontantHt;
  QString factureMontantTtc;
  QString factureTva;
  QString missionDate;
};

// A mission's date_rdv as [MISSION_DATE] shows it (dd/MM/yyyy); empty when there is none.
QString emailMissionDate(const QString& dateRdv);

// Every tag replaced by its value (matched in any case, values inserted as they are, in
// catalogue order), then runs of blank lines reduced to one empty line.
QString resolveEmailTags(const QString& text, const EmailResolveContext& context);
