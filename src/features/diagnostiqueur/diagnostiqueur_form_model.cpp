/*
 * Holds a diagnostician's profile while it is edited and writes it through the repository. A
 * setter changes its member, then names the field to the edit session with touched(); the session
 * calls save() when the edits are due. Those names match the keys of profileJson(), the shape in
 * which touched fields are laid over the stored profile, both before a write and when the stored
 * row changes. load() fills the members and starts watching the row; a new profile has no id until
 * its first save(), which creates the row and then watches it.
 */
#include "features/diagnostiqueur/diagnostiqueur_form_model.h"

#include <QSet>

#include "platform/error_text.h"
#include "features/diagnostiqueur/diagnostiqueurs_companion_builder.h"

using Builder = DiagnostiqueursCompanionBuilder;

// The first entry is also the initial value and what setCivilite() takes for an empty text, so the
// three must agree.
const QStringList& DiagnostiqueurFormModel::civilites() {
  static const QStringList list{"M.", "Mme", "Autre"};
  return list;
}

// As with civilites(), the first entry is the initial value and the one used for an empty text.
const QStringList& DiagnostiqueurFormModel::formesJuridiques() {
  static const QStringList list{"EI", "EIRL", "EURL", "SARL", "SAS", "SASU", "SA", "Auto-entrepreneur"};
  return list;
}

// A stored type need not be one of these: applyAnnuaire() keeps the directory's own wording.
const QStringList& DiagnostiqueurFormModel::certificationTypes() {
  static const QStringList list{"Amiante", "Amiante Mention", "Plomb (CREP)", "Plomb (CREP) Mention",
                                "DPE", "DPE Mention", "Audit énergétique", "Électricité", "Gaz",
                                "Termites", "Mérules", "Autre"};
  return list;
}

DiagnostiqueurFormModel::DiagnostiqueurFormModel(DiagnostiqueurRepository& repo,
                                                 std::optional<QString> profileId,
                                                 std::unique_ptr<SaveTimer> timer, QObject* parent)
    : QObject(parent), repo_(&repo), profileId_(std::move(profileId)), session_(new EditSession(this, [this] { save(); })) {
  session_->setAutoSubmit(std::move(timer));
  // On its own the model stores a new profile too: its page holds it for its button.
  session_->begin(false);
}

bool DiagnostiqueurFormModel::load() {
  if (!profileId_) return true;
  const auto row = repo_->byId(*profileId_);
  if (!row) return false;
  // The members are set directly, without touched(), so reading a profile schedules no save and
  // leaves every field free to follow the stored row.
  civilite_ = row->civilite;
  formeJuridique_ = row->formeJuridique;
  for (const QString& column : Builder::textColumns()) texts_[column] = Builder::textOf(*row, column);
  certifications_ = Builder::decodeCertifications(row->certificationsJson);
  assurance_ = Builder::decodeObject(row->assuranceJson);
  xrf_ = Builder::decodeObject(row->appareilXrfJson);
  // The images are not in profileJson(): setImage() writes them for an existing profile, save()
  // only right after creating one.
  logo_ = row->logoUri;
  signature_ = row->signatureUri;
  Q_EMIT stateChanged();
  followStored();
  return true;
}

void DiagnostiqueurFormModel::followStored() {
  // Both load() and save() come here; one watch is enough, and without an id there is no row to
  // watch.
  if (stored_ || !profileId_) return;
  stored_ = repo_->watchById(*profileId_);
  connect(stored_.get(), &LiveQueryBase::updated, this, [this] {
    // An update that carries no row leaves the form as it is.
    if (const auto& row = stored_->value()) follow(*row);
  });
}

// A missing key, a null or a non-object gives an empty text. A value that is not a string is given
// as its JSON text, so the number 1500 becomes "1500".
QString DiagnostiqueurFormModel::jsonText(const Json& object, const QString& key) {
  if (!object.is_object()) return {};
  auto it = object.find(key.toStdString());
  if (it == object.end() || it->is_null()) return {};
  return it->is_string() ? json::qstr(it->get<std::string>()) : json::qstr(it->dump());
}

void DiagnostiqueurFormModel::touched(std::initializer_list<QString> keys) {
  for (const QString& key : keys) session_->changedField(key);
}

namespace {

// The profile as the form holds it, one member per field ("assurance" and "xrf" by key): the
// shape the edit session lays the fields touched over the stored profile in.
Json profileJson(const QString& civilite, const QString& formeJuridique, const QMap<QString, QString>& texts,
                 const Json& certifications, const Json& assurance, const Json& xrf) {
  Json j = Json::object();
  j["civilite"] = civilite.toStdString();
  j["forme_juridique"] = formeJuridique.toStdString();
  for (const QString& column : Builder::textColumns()) j[column.toStdString()] = texts.value(column).toStdString();
  j["certifications"] = certifications;
  // Anything but an object becomes an empty one, so that a name such as "assurance/police" can be
  // looked up by key on both sides of a merge.
  j["assurance"] = assurance.is_object() ? assurance : Json::object();
  j["xrf"] = xrf.is_object() ? xrf : Json::object();
  return j;
}

}  // namespace

// Both sides are built by profileJson() and so have the same shape, which lets the session take a
// touched field from the form and the others from the stored row.
Json DiagnostiqueurFormModel::mergedOver(const Diagnostiqueur& stored) const {
  QMap<QString, QString> texts;
  for (const QString& column : Builder::textColumns()) texts[column] = Builder::textOf(stored, column);
  return session_->mergedOver(
      profileJson(stored.civilite, stored.formeJuridique, texts, Builder::decodeCertifications(stored.certificationsJson),
                  Builder::decodeObject(stored.assuranceJson), Builder::decodeObject(stored.appareilXrfJson)),
      profileJson(civilite_, formeJuridique_, texts_, certifications_, assurance_, xrf_));
}

// Brings a change of the stored row into the form without losing what the user has edited. It sets
// the members directly, so it marks nothing as touched and causes no save.
void DiagnostiqueurFormModel::follow(const Diagnostiqueur& stored) {
  const Json shown = profileJson(civilite_, formeJuridique_, texts_, certifications_, assurance_, xrf_);
  Json profile = mergedOver(stored);
  for (const QString& column : Builder::textColumns()) {
    const std::string key = column.toStdString();
    // save() trims the texts it writes, so "Dupont " is stored as "Dupont". Where showsStored()
    // accepts the form's text for the merged one, the form's text is kept, and the field is not
    // rewritten under the user's cursor.
    if (EditSession::showsStored(texts_.value(column), json::text(profile, key.c_str())))
      profile[key] = texts_.value(column).toStdString();
  }
  // Without a difference no signal goes out, which spares the screen a full refresh.
  if (profile == shown) return;
  civilite_ = json::text(profile, "civilite");
  formeJuridique_ = json::text(profile, "forme_juridique");
  for (const QString& column : Builder::textColumns()) texts_[column] = json::text(profile, column.toStdString().c_str());
  certifications_ = profile["certifications"];
  assurance_ = profile["assurance"];
  xrf_ = profile["xrf"];
  Q_EMIT stateChanged();
}

void DiagnostiqueurFormModel::save() {
  Json profile = profileJson(civilite_, formeJuridique_, texts_, certifications_, assurance_, xrf_);
  // A stored profile gets only the fields the user changed: a change made elsewhere
  // meanwhile (another device, the directory) stays in the others.
  if (profileId_)
    if (const auto stored = repo_->byId(*profileId_)) profile = mergedOver(*stored);
  // Only the written copy is trimmed. texts_ keeps what was typed, since a save may fall between
  // two words, just after the space.
  QMap<QString, QString> trimmed;
  for (const QString& column : Builder::textColumns()) trimmed[column] = json::text(profile, column.toStdString().c_str()).trimmed();
  const auto row = Builder::build(json::text(profile, "civilite"), json::text(profile, "forme_juridique"), trimmed,
                                  profile["certifications"], profile["assurance"], profile["xrf"]);
  if (!profileId_) {
    // The id must be set first: followStored() and the image writes need it, and the next save()
    // then updates this row instead of creating a second one.
    profileId_ = repo_->create(row).id;
    followStored();
    // Images picked before the profile was made.
    if (logo_) repo_->updateImage(*profileId_, ProfileImage::Logo, logo_);
    if (signature_) repo_->updateImage(*profileId_, ProfileImage::Signature, signature_);
    return;
  }
  repo_->update(*profileId_, row);
}

void DiagnostiqueurFormModel::setText(const QString& column, const QString& text) {
  // value() gives an empty text for an unknown column, so contains() is needed for a first text to
  // count as an edit even when it is empty.
  if (texts_.value(column) == text && texts_.contains(column)) return;
  texts_[column] = text;
  touched({column});
}

// The setters fed by a field or a combo box emit no stateChanged(): the widget already shows the
// value.
void DiagnostiqueurFormModel::setCivilite(const QString& value) {
  civilite_ = value.isEmpty() ? "M." : value;
  touched({"civilite"});
}

void DiagnostiqueurFormModel::setFormeJuridique(const QString& value) {
  formeJuridique_ = value.isEmpty() ? "EI" : value;
  touched({"forme_juridique"});
}

// Only this key is marked, as in "assurance/police"; the other insurance keys go on following the
// stored profile.
void DiagnostiqueurFormModel::setAssurance(const QString& key, const QString& text) {
  assurance_[key.toStdString()] = text.toStdString();
  touched({"assurance/" + key});
}

void DiagnostiqueurFormModel::setXrf(const QString& key, const QString& text) {
  xrf_[key.toStdString()] = text.toStdString();
  touched({"xrf/" + key});
}

// Removing the path erases the key and still counts as an edit of it. The signal is needed here
// because no text field shows this value.
void DiagnostiqueurFormModel::setAssurancePdf(const std::optional<QString>& storedPath) {
  if (storedPath)
    assurance_["pdf_uri"] = storedPath->toStdString();
  else
    assurance_.erase("pdf_uri");
  Q_EMIT stateChanged();
  touched({"assurance/pdf_uri"});
}

// The session knows the certificates as one field: after a change to a single one, the form's
// whole list is used in the merge.
void DiagnostiqueurFormModel::addCertification(const Json& certification) {
  certifications_.push_back(certification);
  Q_EMIT stateChanged();
  touched({"certifications"});
}

// An index outside the list changes nothing and marks nothing.
void DiagnostiqueurFormModel::replaceCertification(int index, const Json& certification) {
  if (index < 0 || index >= static_cast<int>(certifications_.size())) return;
  certifications_[static_cast<size_t>(index)] = certification;
  Q_EMIT stateChanged();
  touched({"certifications"});
}

void DiagnostiqueurFormModel::removeCertification(int index) {
  if (index < 0 || index >= static_cast<int>(certifications_.size())) return;
  certifications_.erase(certifications_.begin() + index);
  Q_EMIT stateChanged();
  touched({"certifications"});
}

void DiagnostiqueurFormModel::applyInlineCompany(const Json& company) {
  const Json& siege = companyMember(company, "siege");
  texts_["raison_sociale"] = companyText(company, "nom_complet").toUpper();
  texts_["siret"] = companyText(siege, "siret");
  // The directory's dot is taken out: "71.20B" becomes "7120B".
  texts_["code_ape"] = companyText(company, "activite_principale").remove('.');
  texts_["tva_intracommunautaire"] = tvaFromSiren(companyText(company, "siren"));
  texts_["adresse_numero"] = companyText(siege, "numero_voie");
  // trimmed() removes the space left over when the street type or the street name is empty.
  texts_["adresse_rue"] =
      (companyText(siege, "type_voie") + ' ' + companyText(siege, "libelle_voie")).trimmed();
  texts_["code_postal"] = companyText(siege, "code_postal");
  texts_["ville"] = companyText(siege, "libelle_commune");
  Q_EMIT stateChanged();
  touched({"raison_sociale", "siret", "code_ape", "tva_intracommunautaire", "adresse_numero", "adresse_rue",
           "code_postal", "ville"});
}

// All four names are marked even where an empty value left the old text in place, so the form's
// text wins for each of them.
void DiagnostiqueurFormModel::applyCompany(const EntrepriseResult& company) {
  if (!company.name.isEmpty()) texts_["raison_sociale"] = company.name;
  if (!company.siret.isEmpty()) texts_["siret"] = company.siret;
  if (!company.activityCode.isEmpty()) texts_["code_ape"] = company.activityCode;
  const QString tva = company.tvaIntracommunautaire();
  if (!tva.isEmpty()) texts_["tva_intracommunautaire"] = tva;
  Q_EMIT stateChanged();
  touched({"raison_sociale", "siret", "code_ape", "tva_intracommunautaire"});
}

// Names and company are replaced by what the directory gives, while town, postcode and email only
// fill a field that is blank or holds nothing but spaces.
int DiagnostiqueurFormModel::applyAnnuaire(const DiagAnnuaireEntry& person) {
  const auto takeIfSet = [this](const char* column, const QString& value) {
    if (!value.isEmpty()) texts_[column] = value;
  };
  const auto fillIfEmpty = [this](const char* column, const QString& value) {
    if (!value.isEmpty() && texts_.value(column).trimmed().isEmpty()) texts_[column] = value;
  };
  takeIfSet("nom", person.nom);
  takeIfSet("prenom", person.prenom);
  takeIfSet("raison_sociale", person.raisonSociale);
  fillIfEmpty("ville", person.ville);
  fillIfEmpty("code_postal", person.codePostal);
  fillIfEmpty("email", person.email);

  QSet<QString> known;
  for (const Json& c : certifications_) known.insert(jsonText(c, "numero"));
  // The count said to the user is of those added, not of those the directory lists.
  int added = 0;
  for (const DiagAnnuaireCert& cert : person.certifications) {
    // A certificate without a number cannot be compared, so it is added. With "A1" already listed,
    // a person with "A1", "B2" and one without a number adds two.
    if (!cert.numero.isEmpty() && known.contains(cert.numero)) continue;
    ++added;
    Json c = Json::object();
    c["type"] = cert.type.toStdString();
    c["numero"] = cert.numero.toStdString();
    c["organisme"] = cert.organisme.toStdString();
    c["debut"] = cert.debut.toStdString();
    c["fin"] = cert.fin.toStdString();
    certifications_.push_back(c);
  }
  Q_EMIT stateChanged();
  touched({"nom", "prenom", "raison_sociale", "ville", "code_postal", "email", "certifications"});
  return added;
}

bool DiagnostiqueurFormModel::setImage(ProfileImage image, const std::optional<QString>& dataUri) {
  (image == ProfileImage::Logo ? logo_ : signature_) = dataUri;
  Q_EMIT stateChanged();
  // A new profile is made only by its button: the image waits with the other edits.
  if (!profileId_) {
    // No field name is given, as the images take no part in the merge. This only leaves an edit
    // pending, so that save() runs, creates the profile and then stores the image.
    session_->changed();
    return true;
  }
  try {
    // The exception ends here: the callers are slots and callbacks of widgets, and it must not
    // travel through Qt's event loop.
    repo_->updateImage(*profileId_, image, dataUri);
  } catch (const std::exception& e) {
    Q_EMIT failed(QStringLiteral("Enregistrement impossible : ") + userErrorText(e));
    return false;
  }
  return true;
}
