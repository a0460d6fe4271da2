/*
 * Converts a mission's property list between JSON text and MissionBien values, and condenses it
 * into a summary. Two readers share the same rules: fromJson builds full values, while
 * SummaryReader follows parser events and keeps just the first id, the count and the diagnostics.
 * When the event reader meets input it can't reproduce faithfully, summarizeMissionBiens falls
 * back on the full reader. A change to what fromJson accepts therefore has to be mirrored in
 * SummaryReader, or the two summaries of one text will differ.
 */
#include "features/missions/mission_bien.h"

#include <stdexcept>

#include "shared/json_list.h"

namespace {

// A missing key and a JSON null both give an empty string; a value of another type throws, which
// makes the element unreadable.
QString optionalText(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::invalid_argument(std::string(key) + " n'est pas un texte");
  return json::qstr(it->get<std::string>());
}

// Follows a property list event by event and keeps only the summary. Whatever
// MissionBien::fromJson refuses stops it as failed. A repeated key or a diagnostic
// that is not a text (fromJson writes those in its own forms) stops it as unusual:
// the caller then reads the list whole.
class SummaryReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  MissionBiensSummary summary;
  // Tells the caller why parsing stopped: true asks for a full read, false with a failed parse
  // means the list is refused.
  bool unusual = false;

  bool null() { return scalar(Kind::null); }
  bool boolean(bool) { return scalar(Kind::other); }
  bool number_integer(number_integer_t) { return scalar(Kind::number); }
  bool number_unsigned(number_unsigned_t) { return scalar(Kind::number); }
  bool number_float(number_float_t, const string_t&) { return scalar(Kind::number); }
  bool binary(binary_t&) { return scalar(Kind::other); }
  bool string(string_t& value) {
    // The value has to be taken before scalar() runs, because scalar() moves at_ on from
    // memberValue. Text nested inside an ignored member is excluded by skipped_.
    if (skipped_ == 0 && at_ == At::memberValue && member_ == Member::bienId) bienId_ = json::qstr(value);
    if (skipped_ == 0 && at_ == At::diagnostics) summary.diagnostics << json::qstr(value);
    return scalar(Kind::string);
  }

  bool start_object(std::size_t) {
    // Inside an ignored member only the nesting depth matters, so nothing in there can change the
    // summary or be refused for its type.
    if (skipped_ > 0) return ++skipped_, true;
    switch (at_) {
      case At::list:
        at_ = At::element;
        // Both are reset for each element: keys may recur from one property to the next, and an id
        // must not carry over to an element that has none.
        seen_ = 0;
        bienId_.clear();
        return true;
      case At::memberValue:
        if (member_ != Member::other) return false;
        skipped_ = 1;
        // The state already moves back to element, so once the matching end brings skipped_ to 0
        // the next key is read normally. For "x": {"y": [1]}, skipped_ goes 1, 2, 1, 0.
        at_ = At::element;
        return true;
      case At::diagnostics: return stopUnusual();
      default: return false;  // the list is no list, or holds something else than objects
    }
  }
  bool end_object() {
    // The id is kept only when the count was 0, and it may be empty if the first property has
    // none. Two elements with ids "a" and "b" give count 2 and firstBienId "a".
    if (skipped_ > 0) return --skipped_, true;
    // Only an element's object gets here.
    if (summary.count++ == 0) summary.firstBienId = bienId_;
    at_ = At::list;
    return true;
  }
  bool start_array(std::size_t) {
    if (skipped_ > 0) return ++skipped_, true;
    switch (at_) {
      case At::top: at_ = At::list; return true;
      case At::memberValue:
        if (member_ == Member::diagnostics) {
          at_ = At::diagnostics;
          return true;
        }
        if (member_ != Member::other) return false;
        skipped_ = 1;
        at_ = At::element;
        return true;
      case At::diagnostics: return stopUnusual();
      default: return false;
    }
  }
  bool end_array() {
    if (skipped_ > 0) return --skipped_, true;
    if (at_ == At::diagnostics) at_ = At::element;
    else at_ = At::done;  // the list itself
    return true;
  }
  bool key(string_t& name) {
    if (skipped_ > 0) return true;
    member_ = Member::other;
    if (name == "bien_id") member_ = Member::bienId;
    else if (name == "diagnostics") member_ = Member::diagnostics;
    else if (name == "prix_ht") member_ = Member::prixHt;
    else if (name == "notes") member_ = Member::notes;
    else if (name == "photo_principale") member_ = Member::photo;
    if (member_ != Member::other) {
      // One bit per known member: prix_ht has value 2, so its bit is 4, and meeting that bit again
      // in the same element means a repeated key. Unknown keys may repeat freely since their
      // values are ignored.
      const unsigned bit = 1u << unsigned(member_);
      if (seen_ & bit) return stopUnusual();
      seen_ |= bit;
    }
    at_ = At::memberValue;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Position in the document: top before the list, list between elements, element between members,
  // memberValue after a key, diagnostics inside that array, done after the list closes.
  enum class At { top, list, element, memberValue, diagnostics, done };
  enum class Member : unsigned { bienId, diagnostics, prixHt, notes, photo, other };
  enum class Kind { null, string, number, other };

  // Decides whether a plain value is allowed at the current position; returning false ends the
  // parse. A null is accepted for any member and counts as absent, as in fromJson, but inside
  // diagnostics it requires the full reader.
  bool scalar(Kind kind) {
    if (skipped_ > 0) return true;
    switch (at_) {
      case At::diagnostics:
        if (kind != Kind::string) return stopUnusual();
        return true;
      case At::memberValue:
        at_ = At::element;
        if (kind == Kind::null || member_ == Member::other) return true;
        if (member_ == Member::prixHt) return kind == Kind::number;
        if (member_ == Member::diagnostics) return false;  // a value that is no list
        return kind == Kind::string;
      default: return false;  // a scalar for the list or for one of its elements
    }
  }
  bool stopUnusual() {
    unusual = true;
    return false;
  }

  At at_ = At::top;
  Member member_ = Member::other;
  unsigned seen_ = 0;
  int skipped_ = 0;  // levels inside a member fromJson does not read
  QString bienId_;
};

}  // namespace

MissionBien::MissionBien(QString bienId, QStringList diagnostics, std::optional<double> prixHt, QString notes,
                         std::optional<QString> photoPrincipale)
    : bienId(std::move(bienId)),
      diagnostics(std::move(diagnostics)),
      prixHt(prixHt),
      notes(std::move(notes)),
      photoPrincipale(std::move(photoPrincipale)) {}

MissionBien MissionBien::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("élément qui n'est pas un objet");
  MissionBien b;
  b.bienId = optionalText(json, "bien_id");
  // Absent or null diagnostics leave the list empty; entries that aren't text are converted by
  // textForm rather than refused.
  if (auto it = json.find("diagnostics"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) throw std::invalid_argument("diagnostics n'est pas une liste");
    for (const Json& d : *it) b.diagnostics << json::textForm(d);
  }
  if (auto it = json.find("prix_ht"); it != json.end() && !it->is_null()) {
    if (!it->is_number()) throw std::invalid_argument("prix_ht n'est pas un nombre");
    b.prixHt = it->get<double>();
  }
  b.notes = optionalText(json, "notes");
  if (auto it = json.find("photo_principale"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) throw std::invalid_argument("photo_principale n'est pas un texte");
    b.photoPrincipale = json::qstr(it->get<std::string>());
  }
  return b;
}

Json MissionBien::toJson() const {
  Json diags = Json::array();
  for (const QString& d : diagnostics) diags.push_back(json::str(d));
  Json j = Json::object();
  j["bien_id"] = json::str(bienId);
  j["diagnostics"] = std::move(diags);
  // An unknown price is written as null, not 0, so fromJson reads it back as absent.
  j["prix_ht"] = prixHt ? Json(*prixHt) : Json(nullptr);
  j["notes"] = json::str(notes);
  j["photo_principale"] = photoPrincipale ? Json(json::str(*photoPrincipale)) : Json(nullptr);
  return j;
}

QList<MissionBien> parseMissionBiens(const QString& text) { return parseJsonList<MissionBien>(text); }

MissionBiensSummary summarizeMissionBiens(const QList<MissionBien>& biens) {
  MissionBiensSummary summary;
  summary.count = int(biens.size());
  if (!biens.isEmpty()) summary.firstBienId = biens.first().bienId;
  for (const MissionBien& b : biens) summary.diagnostics << b.diagnostics;
  return summary;
}

MissionBiensSummary summarizeMissionBiens(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // Depth is checked before parsing; a non-negative result gives the empty summary without running
  // the reader.
  if (json::tooDeepAt(bytes.constData(), bytes.size()) >= 0) return {};
  SummaryReader reader;
  // The reader's summary is used only after a complete parse. After a failure it may hold the
  // elements read so far, so it is dropped in favour of a full read or an empty summary.
  if (Json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &reader)) return std::move(reader.summary);
  if (reader.unusual) return summarizeMissionBiens(parseMissionBiens(text));
  return {};
}

QString encodeMissionBiens(const QList<MissionBien>& biens) { return encodeJsonList(biens); }

double prixHtTotal(const QList<MissionBien>& biens) {
  double total = 0.0;
  for (const MissionBien& b : biens) total += b.prixHt.value_or(0.0);
  return total;
}
