#include "features/rapports/word_context.h"

#include <QDateTime>

#include <stdexcept>

#include "features/rapports/report_context.h"
#include "features/rapports/word_data_rules.h"
#include "shared/clock.h"

namespace word_data {
namespace {

// The profile form stores "police", "debut", "fin" and a certification's "type"; the
// longer names are read first.
QString eitherOf(const Json& record, const char* key, const char* stored) {
  return record.contains(key) ? s(record, key) : s(record, stored);
}
const Json& eitherField(const Json& record, const char* key, const char* stored) {
  return record.contains(key) ? field(record, key) : field(record, stored);
}

// A report whose domain asks for a certification names only one of that domain: another
// domain's certificate printed there would certify what the diagnostician may not do.
Json chosenCertification(const Json& profile, const QString& type) {
  const QList<Json> certifications = profileCertifications(profile);
  if (certifications.isEmpty()) return Json::object();
  const QString keyword = certificationKeyword(type);
  if (keyword.isEmpty()) return Json::object();
  for (const Json& c : certifications)
    if (eitherOf(c, "domaine", "type").toLower().contains(keyword)) return c;
  return Json::object();
}

// The certificate's number and end of validity, under the form's keys or the
// certifications table's.
QString certificationNumero(const Json& c) {
  return c.contains("numero") ? s(c, "numero") : s(c, "numero_certificat");
}
QString certificationValidite(const Json& c) {
  return fmtDate(c.contains("date_validite") || c.contains("fin") ? eitherField(c, "date_validite", "fin")
                                                                  : field(c, "date_expiration"));
}

QString clientDisplayName(const Json& client) {
  if (s(client, "type_client") != QLatin1String("Particulier") && !s(client, "raison_sociale").isEmpty())
    return s(client, "raison_sociale");
  return (s(client, "civilite") + ' ' + s(client, "prenom") + ' ' + s(client, "nom")).trimmed();
}

void setSame(Json& context, const char* prefix, const Json& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) set(context, std::string(prefix) + key, s(record, key));
}

}  // namespace
}  // namespace word_data

Json buildWordContext(const Json& bien, const Json& client, const Json& diagnostiqueur, const Json& data,
                      const QString& type, const Json& mission, const WordContextInputs& inputs) {
  using namespace word_data;
  Json context = Json::object();
  Json loops = Json::object();
  context["_loops"] = Json::object();  // first key; filled at the end

  const QDateTime now = Clock::nowDateTime();
  set(context, "date_generation", now.toString(QStringLiteral("dd/MM/yyyy")));
  set(context, "heure_generation", now.toString(QStringLiteral("HH:mm")));

  set(context, "mission.reference", s(mission, "reference"));
  set(context, "mission.date_rdv", fmtDate(field(mission, "date_rdv")));
  setSame(context, "mission.", mission, {"donneur_ordre", "numero_bon_commande"});

  setSame(context, "client.", client, {"civilite", "nom", "prenom", "raison_sociale"});
  set(context, "client.nom_affichage", clientDisplayName(client));
  set(context, "client.telephone", firstOf(field(client, "telephones"), "numero"));
  set(context, "client.email", firstOf(field(client, "emails"), "email"));
  set(context, "client.adresse_complete",
      (s(client, "adresse_facturation_numero") + ' ' + s(client, "adresse_facturation_rue") + ", " +
       s(client, "code_postal") + ' ' + s(client, "ville"))
          .trimmed());

  setSame(context, "bien.", bien, {"type_bien", "adresse_numero", "adresse_rue", "code_postal", "ville"});
  set(context, "bien.adresse_complete",
      (s(bien, "adresse_numero") + ' ' + s(bien, "adresse_rue") + ", " + s(bien, "code_postal") + ' ' +
       s(bien, "ville"))
          .trimmed());
  set(context, "bien.annee_construction", s(bien, "annee_construction"));
  set(context, "bien.surface_habitable", fmt2(bien, "surface_habitable"));
  setSame(context, "bien.", bien, {"nb_pieces", "reference_cadastrale", "numero_lot", "niveau"});
  set(context, "bien.photo_principale", QString());

  setSame(context, "diag.", diagnostiqueur,
          {"civilite", "nom", "prenom", "raison_sociale", "siret", "adresse_numero", "adresse_rue", "code_postal",
           "ville", "telephone_mobile", "telephone_fixe", "email"});
  const Json assurance = firstMap(field(diagnostiqueur, "assurance_json"));
  set(context, "diag.assurance.compagnie", s(assurance, "compagnie"));
  set(context, "diag.assurance.numero_contrat", eitherOf(assurance, "numero_contrat", "police"));
  set(context, "diag.assurance.date_debut", fmtDate(eitherField(assurance, "date_debut", "debut")));
  set(context, "diag.assurance.date_fin", fmtDate(eitherField(assurance, "date_fin", "fin")));
  set(context, "diag.assurance.texte", insuranceLine(assurance));
  const Json certification = chosenCertification(diagnostiqueur, type);
  set(context, "diag.certification.domaine", eitherOf(certification, "domaine", "type"));
  set(context, "diag.certification.organisme", s(certification, "organisme"));
  set(context, "diag.certification.numero", certificationNumero(certification));
  set(context, "diag.certification.date_validite", certificationValidite(certification));
  set(context, "diag.certification.texte", certificationLine(certification));

  // The visit the signature dates: the survey's own, else the appointment.
  const QString visite = fmtDate(field(data, "date_visite"));
  set(context, "date_visite", visite.isEmpty() || visite == QStringLiteral("—") ? fmtDate(field(mission, "date_rdv")) : visite);

  const QList<Json> points = objects(jsonList(field(data, "points_controle")), QStringLiteral("points de contrôle"));

  if (type == QLatin1String("electricite"))
    buildElec(context, loops, data, points, inputs.grid);
  else if (type == QLatin1String("gaz"))
    buildGaz(context, loops, data, points, inputs.grid, inputs.appareils, inputs.appareilDefs);
  else if (type == QLatin1String("mesurage"))
    buildMesurage(context, loops, inputs.pieces);
  else if (type == QLatin1String("amiante"))
    buildAmiante(context, loops, data, inputs.zpsos, inputs.prelevements);
  else if (type == QLatin1String("crep") || type == QLatin1String("plomb"))
    buildCrep(context, loops, data, inputs.uds, inputs.piecesDuBien,
              diagnostiqueur.is_object() && diagnostiqueur.contains("appareil_xrf") &&
                      diagnostiqueur.at("appareil_xrf").is_object()
                  ? diagnostiqueur.at("appareil_xrf")
                  : Json::object(),
              s(mission, "date_rdv"));
  else if (type == QLatin1String("termites"))
    buildTermites(context, loops, data, inputs.constats, inputs.partiesNonVisitees, inputs.elementsNonExamines,
                  inputs.photosBaseDir, inputs.piecesDuBien, inputs.piecesVisitees);
  else if (type == QLatin1String("dpe"))
    buildDpe(context, loops, data, inputs.composants);

  // The operator's signature where the profile holds its picture, in the signature block.
  const QString signature = s(diagnostiqueur, "signature_uri");
  if (signature.startsWith(QLatin1String("data:image/"))) {
    Json& images = context["_images"];
    if (!images.is_array()) images = Json::array();
    set(context, "diag.signature", QStringLiteral("{{__IMG_%1__}}").arg(images.size()));
    images.push_back(signature.toStdString());
  } else {
    set(context, "diag.signature", QString());
  }

  // The survey's own visit date is the one the signature states: never "—" above a date.
  const Json shownVisit = context.value("date_visite", Json(""));
  for (auto it = context.begin(); it != context.end(); ++it)
    if (it.key().ends_with(".date_visite") && it.value() == Json("—")) it.value() = shownVisit;

  context["_loops"] = std::move(loops);
  return context;
}
