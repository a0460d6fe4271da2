/*
 * Holds the values of the client form, marks what was edited and writes it through the repository.
 * Setters change a member and report its key to the session, which calls save() back; companion()
 * then picks the columns by those same keys. Meanwhile a live query on the stored row feeds
 * take(), which brings in changes made elsewhere without overwriting edited fields. A phone or
 * email typed but not added is kept apart from its list: it is joined on for storing and taken off
 * again on reading.
 */
#include "features/clients/client_form_model.h"

#include <QRegularExpression>

#include <type_traits>

#include "features/clients/client_initiales.h"
#include "features/clients/client_types.h"
#include "features/clients/clients_repository.h"
#include "features/diagnostiqueur/entreprise_result.h"
#include "shared/text_format.h"

namespace {

// Returns false for an index out of range, so that callers do not mark a field as edited when
// nothing was removed.
template <class T>
bool removeEntry(QList<T>& list, int index) {
  if (index < 0 || index >= list.size()) return false;
  list.removeAt(index);
  return true;
}

bool isEmailAddress(const QString& address) {
  static const QRegularExpression valid(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return valid.match(address).hasMatch();
}

// The list with the entry typed and not added, as it is stored.
template <class T>
QList<T> withEntry(QList<T> list, const T& entry) {
  T e = entry;
  e.valeur = e.valeur.trimmed();
  if (e.valeur.isEmpty()) return list;
  // The same rule as in addTelephone() and addEmail(): the first entry of an empty list becomes
  // the principal one.
  e.principal = list.isEmpty();
  list.append(e);
  return list;
}

// The list stored, without the entry stored after it while it is still typed.
template <class T>
QList<T> withoutEntry(QList<T> stored, const QString& entry) {
  // Undoes withEntry(). With A in the list and B being typed, [A, B] is stored; when that row
  // comes back, the list must stay [A], or B would show in both the list and the field and be
  // appended again by the next save. Only the last entry is compared, as that is where withEntry()
  // puts it.
  if (!entry.trimmed().isEmpty() && !stored.isEmpty() && stored.last().valeur == entry.trimmed()) stored.removeLast();
  return stored;
}

}  // namespace

// The session calls save() whenever it submits, whether from its timer or on request.
ClientFormModel::ClientFormModel(ClientsRepository& repo, std::optional<QString> clientId,
                                 std::unique_ptr<SaveTimer> timer, QObject* parent)
    : QObject(parent), repo_(repo), clientId_(std::move(clientId)), session_(new EditSession(this, [this] { save(); })) {
  session_->setAutoSubmit(std::move(timer));
  session_->begin(false);
}

// A new client has no id and keeps the default values. When the id matches no row, the model also
// stays as it is, and save() will create a row.
void ClientFormModel::load() {
  if (!clientId_) return;
  const std::optional<Client> c = repo_.byId(*clientId_);
  if (!c) return;
  // The first load takes every field and emits stateChanged even if nothing differs; later updates
  // spare the edited ones.
  take(*c, false);
  followStored();
}

void ClientFormModel::followStored() {
  // Called from load() and again from save(), so it must not subscribe twice; save() resets
  // stored_ first when the id has changed.
  if (stored_ || !clientId_) return;
  stored_ = repo_.watchById(*clientId_);
  connect(stored_.get(), &LiveQueryBase::updated, this, [this] {
    // An absent row is skipped, so the form keeps its contents when the client is deleted
    // elsewhere.
    if (const std::optional<Client>& row = stored_->value()) take(*row, true);
  });
}

// Merges a stored row into the form field by field. With onlyUntouched, a field the user has
// edited keeps its value, and the others follow the store.
void ClientFormModel::take(const Client& c, bool onlyUntouched) {
  bool shown = false;
  const auto field = [&](const char* key, auto& value, const auto& stored) {
    if (onlyUntouched && session_->touched(QLatin1String(key))) return;
    if (value == stored) return;
    // companion() writes texts trimmed, so the stored text can differ from the one in the form
    // after a save. The session decides whether the form's text already stands for the stored one;
    // if so it is left alone, and the field being typed in is not reset.
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
      if (onlyUntouched && EditSession::showsStored(value, stored)) return;
    value = stored;
    shown = true;
  };
  field("typeClient", typeClient_, c.typeClient);
  field("statut", statut_, c.statut);
  field("civilite", civilite_, c.civilite);
  field("nom", nom_, c.nom);
  field("prenom", prenom_, c.prenom);
  field("raisonSociale", raisonSociale_, c.raisonSociale);
  field("initiales", initiales_, c.initiales);
  field("siret", siret_, c.siret);
  field("adresseFacturationNumero", numero_, c.adresseFacturationNumero);
  field("adresseFacturationRue", rue_, c.adresseFacturationRue);
  field("codePostal", codePostal_, c.codePostal);
  field("ville", ville_, c.ville);
  field("notes", notes_, c.notes);
  field("telephones", telephones_, withoutEntry(parseTelephones(c.telephones), telephoneEntry_.valeur));
  field("emails", emails_, withoutEntry(parseEmails(c.emails), emailEntry_));
  field("tarifsClient", tarifs_, parseTarifs(c.tarifsClient));
  field("nommageRapports", masks_, parseNommageRapports(c.nommageRapports));
  // Silent when an update brought nothing new, which spares the screen a refresh after the form's
  // own saves.
  if (shown || !onlyUntouched) Q_EMIT stateChanged();
}

// Gives reading and writing one table from field to member. A new Field needs a case here and one
// in keyOf(), plus lines in take() and companion().
QString& ClientFormModel::textRef(Field field) {
  switch (field) {
    case Field::Nom: return nom_;
    case Field::Prenom: return prenom_;
    case Field::RaisonSociale: return raisonSociale_;
    case Field::Initiales: return initiales_;
    case Field::Siret: return siret_;
    case Field::Numero: return numero_;
    case Field::Rue: return rue_;
    case Field::CodePostal: return codePostal_;
    case Field::Ville: return ville_;
    case Field::Notes: return notes_;
  }
  return notes_;
}

namespace {

// These keys must match the ones in take() and companion() exactly. With a different key, an edit
// would be marked but not written, and the next stored row would overwrite it.
const char* keyOf(ClientFormModel::Field field) {
  using F = ClientFormModel::Field;
  switch (field) {
    case F::Nom: return "nom";
    case F::Prenom: return "prenom";
    case F::RaisonSociale: return "raisonSociale";
    case F::Initiales: return "initiales";
    case F::Siret: return "siret";
    case F::Numero: return "adresseFacturationNumero";
    case F::Rue: return "adresseFacturationRue";
    case F::CodePostal: return "codePostal";
    case F::Ville: return "ville";
    case F::Notes: return "notes";
  }
  return "notes";
}

}  // namespace

// The cast only lets textRef() be shared; the value is copied out and nothing is changed.
QString ClientFormModel::text(Field field) const { return const_cast<ClientFormModel*>(this)->textRef(field); }

bool ClientFormModel::isProfessional() const { return !isPersonType(typeClient_); }

// Marks fields as edited without stateChanged, for edits whose widget already shows the new value.
void ClientFormModel::touched(std::initializer_list<const char*> keys) {
  for (const char* key : keys) session_->changedField(QLatin1String(key));
}

// For changes the widgets do not show yet, such as a list that grew or fields filled by a lookup;
// the signal makes the screen refresh.
void ClientFormModel::reshaped(std::initializer_list<const char*> keys) {
  touched(keys);
  Q_EMIT stateChanged();
}

// No stateChanged: the screen answers it by rebuilding the tariff lines, which would replace the
// field being typed in.
void ClientFormModel::editTarif(int index, const std::function<void(ClientTarif&)>& edit) {
  if (index < 0 || index >= tarifs_.size()) return;
  edit(tarifs_[index]);
  touched({"tarifsClient"});
}

void ClientFormModel::setTypeClient(const QString& type) {
  if (type == typeClient_) return;
  typeClient_ = type;
  // reshaped() and not touched(), because the type decides which identity fields are visible.
  reshaped({"typeClient"});
}

void ClientFormModel::setStatut(const QString& statut) {
  if (statut == statut_) return;
  statut_ = statut;
  touched({"statut"});
}

void ClientFormModel::setCivilite(const std::optional<QString>& civilite) {
  if (civilite == civilite_) return;
  civilite_ = civilite;
  touched({"civilite"});
}

void ClientFormModel::setText(Field field, const QString& text) {
  QString& value = textRef(field);
  // An unchanged text is not an edit; without this test, setting the same value again would mark
  // the field and start a save.
  if (value == text) return;
  value = text;
  touched({keyOf(field)});
}

void ClientFormModel::addTelephone(const QString& type, const QString& numero) {
  const QString n = numero.trimmed();
  if (n.isEmpty()) return;
  // The first number becomes the principal one; emails follow the same rule.
  telephones_.append({.type = type, .valeur = n, .principal = telephones_.isEmpty()});
  // Emptied before the change is announced, otherwise withEntry() would store the number a second
  // time.
  telephoneEntry_.valeur.clear();
  reshaped({"telephones"});
}

// Returns the message to show. It is empty when the address was added and also when it was blank;
// a refused address changes neither the list nor the pending entry.
QString ClientFormModel::addEmail(const QString& address) {
  const QString a = address.trimmed();
  if (a.isEmpty()) return {};
  if (!isEmailAddress(a)) return QStringLiteral("Email invalide");
  emails_.append({.type = QStringLiteral("autre"), .valeur = a, .principal = emails_.isEmpty()});
  emailEntry_.clear();
  reshaped({"emails"});
  return {};
}

void ClientFormModel::setTelephoneEntry(const QString& type, const QString& numero) {
  const Telephone entry{.type = type, .valeur = numero};
  if (entry.type == telephoneEntry_.type && entry.valeur == telephoneEntry_.valeur) return;
  // Going from typed to blank counts as well, since the number may already be stored and must be
  // taken out. Choosing another type with no number typed is remembered but is not an edit.
  const bool counts = !numero.trimmed().isEmpty() || !telephoneEntry_.valeur.trimmed().isEmpty();
  telephoneEntry_ = entry;
  if (counts) touched({"telephones"});
}

void ClientFormModel::setEmailEntry(const QString& address) {
  if (address == emailEntry_) return;
  // As for the phone: only a change from blank to blank is no edit.
  const bool counts = !address.trimmed().isEmpty() || !emailEntry_.trimmed().isEmpty();
  emailEntry_ = address;
  if (counts) touched({"emails"});
}

void ClientFormModel::removeTelephone(int index) {
  if (removeEntry(telephones_, index)) reshaped({"telephones"});
}

void ClientFormModel::removeEmail(int index) {
  if (removeEntry(emails_, index)) reshaped({"emails"});
}

void ClientFormModel::pickEntreprise(const Json& company) {
  // Anything that is not an object is read as an empty one, so the lookups below still have
  // something to work on.
  const Json none = Json::object();
  const Json& r = company.is_object() ? company : none;
  const Json& siege = companyMember(r, "siege");
  raisonSociale_ = companyText(r, "nom_complet").toUpper();
  // The key is tested first because [] on a const Json requires it to exist.
  const bool hasSiret = siege.contains("siret") && !siege["siret"].is_null();
  siret_ = hasSiret ? companyText(siege, "siret")
                    : (companyText(r, "siren") + QStringLiteral("00000")).leftJustified(14, QLatin1Char('0'));
  numero_ = companyText(siege, "numero_voie");
  rue_ = (companyText(siege, "type_voie") + " " + companyText(siege, "libelle_voie")).trimmed();
  codePostal_ = companyText(siege, "code_postal");
  ville_ = companyText(siege, "libelle_commune");
  // Must follow the assignment of raisonSociale_, from which the initials are made.
  initiales_ = computeInitiales(raisonSociale_);
  // All seven fields are marked, as the picked company replaces whatever was typed in them.
  reshaped({"raisonSociale", "siret", "adresseFacturationNumero", "adresseFacturationRue", "codePostal", "ville",
            "initiales"});
}

void ClientFormModel::addTarif() {
  tarifs_.append(ClientTarif{});
  reshaped({"tarifsClient"});
}

void ClientFormModel::appendTarifs(const QList<ClientTarif>& lines) {
  tarifs_.append(lines);
  reshaped({"tarifsClient"});
}

void ClientFormModel::removeTarif(int index) {
  if (removeEntry(tarifs_, index)) reshaped({"tarifsClient"});
}

void ClientFormModel::setTarifCode(int index, const QString& text) {
  editTarif(index, [&](ClientTarif& line) { line.codeProduit = text; });
}

void ClientFormModel::setTarifLabel(int index, const QString& text) {
  editTarif(index, [&](ClientTarif& line) { line.label = text; });
}

void ClientFormModel::setTarifPrix(int index, const QString& text) {
  // A text that cannot be read as a number, an empty one included, gives a price of 0; for the VAT
  // below it gives 20.
  editTarif(index, [&](ClientTarif& line) { line.prixHt = text_format::parseDecimal(text).value_or(0.0); });
}

void ClientFormModel::setTarifTva(int index, const QString& text) {
  editTarif(index, [&](ClientTarif& line) { line.tva = text_format::parseDecimal(text).value_or(20.0); });
}

void ClientFormModel::setTarifType(int index, const std::optional<QString>& type) {
  editTarif(index, [&](ClientTarif& line) { line.typeDiagnostic = type; });
}

void ClientFormModel::setMask(const QString& type, const QString& text) {
  // A blank mask removes the entry and is not stored as an empty one.
  if (text.trimmed().isEmpty())
    masks_.remove(type);
  else
    masks_.set(type, text);
  touched({"nommageRapports"});
}

void ClientFormModel::appendMaskVariable(const QString& type, const QString& variable) {
  // Appended at the end of the current mask; unlike setMask(), this emits stateChanged, since the
  // text did not come from the field itself.
  masks_.set(type, masks_.value(type) + variable);
  reshaped({"nommageRapports"});
}

ClientsCompanion ClientFormModel::companion(bool whole) const {
  // Starts with no column set. An update with whole false fills just the edited ones, so columns
  // changed elsewhere in the meantime are not written over with older values.
  ClientsCompanion c;
  const auto set = [&](auto& column, const char* key, const auto& value) {
    if (whole || session_->touched(QLatin1String(key))) column = value;
  };
  set(c.typeClient, "typeClient", typeClient_);
  set(c.civilite, "civilite", civilite_);
  set(c.nom, "nom", nom_.trimmed());
  set(c.prenom, "prenom", prenom_.trimmed());
  set(c.raisonSociale, "raisonSociale", raisonSociale_.trimmed());
  set(c.siret, "siret", siret_.trimmed());
  set(c.adresseFacturationNumero, "adresseFacturationNumero", numero_.trimmed());
  set(c.adresseFacturationRue, "adresseFacturationRue", rue_.trimmed());
  set(c.codePostal, "codePostal", codePostal_.trimmed());
  set(c.ville, "ville", ville_.trimmed());
  set(c.notes, "notes", notes_.trimmed());
  set(c.initiales, "initiales", initiales_.trimmed());
  set(c.statut, "statut", statut_);
  set(c.telephones, "telephones", encodeTelephones(withEntry(telephones_, telephoneEntry_)));
  set(c.emails, "emails",
      encodeEmails(withEntry(emails_, EmailEntry{.type = QStringLiteral("autre"), .valeur = emailEntry_})));
  set(c.tarifsClient, "tarifsClient", encodeTarifs(tarifs_));
  set(c.nommageRapports, "nommageRapports", masks_.toJsonText());
  return c;
}

void ClientFormModel::save() {
  // Typed and not added, it counts: one that is not an address is not stored as one.
  if (const QString typed = emailEntry_.trimmed(); !typed.isEmpty() && !isEmailAddress(typed))
    throw std::runtime_error(json::str(QStringLiteral("l'email saisi « %1 » n'est pas valide").arg(typed)));
  // A client gone from the table (a link to no row) gets a new row rather
  // than edits written nowhere.
  if (clientId_ && repo_.update(*clientId_, companion(false))) return;
  // The new id is kept, so the next save updates this row and does not create another.
  clientId_ = repo_.create(companion()).id;
  // A query left from the former id would make followStored() return at once and the new row would
  // go unwatched.
  stored_.reset();
  followStored();
}
