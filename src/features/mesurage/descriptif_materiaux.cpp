/*
 * Reads a room's materials description from JSON, changes it, and turns it into table lines or
 * form fields and back. For the list kinds, reading goes through getMultiList() and getReperes(),
 * and writing ends in writeMulti(), which keeps the text, the list and the marks in step. An
 * Element's index is a position in the lists read, which buildRows() hands out and saveElement()
 * and removeElement() use again. A write drops blank values and so can shift later positions:
 * elements have to be built again after each change. Apart from constant tables, nothing is kept
 * between calls.
 */
#include "features/mesurage/descriptif_materiaux.h"

#include <QMap>

namespace descriptif {

namespace {

// Joins values on writing and splits them on reading, so descriptions stored as text alone depend
// on it staying the same. A value that itself contains it comes back whole only through "_list".
const QString kSep = QStringLiteral(" ; ");

// A JSON null reads as an empty text, so callers need only test for emptiness.
QString textOf(const Json& v) { return v.is_null() ? QString() : json::textForm(v); }

// Empty when d is not an object or lacks the key, so a malformed entry of "extras" gives blank
// texts instead of an error.
QString member(const Json& d, const QString& key) {
  if (!d.is_object()) return {};
  auto it = d.find(json::str(key));
  return it == d.end() ? QString() : textOf(*it);
}

// The pointer leads into d itself: it holds only while d is alive and unchanged. Null also stands
// for a member that exists but is not an array.
const Json* listMember(const Json& d, const QString& key) {
  if (!d.is_object()) return nullptr;
  auto it = d.find(json::str(key));
  return it != d.end() && it->is_array() ? &*it : nullptr;
}

QStringList texts(const Json& list) {
  QStringList out;
  for (const Json& v : list) out << textOf(v);
  return out;
}

}  // namespace

// The order here is the order of the lines in buildRows(), and the first entry is what kind()
// falls back on. The list is static, so the references handed out stay valid.
const QList<Kind>& kinds() {
  static const QList<Kind> all{{"sol", "Sol", false},           {"mur", "Mur", false},
                               {"plafond", "Plafond", false},   {"plinthes", "Plinthe", false},
                               {"portes", "Porte", true},       {"fenetres", "Fenêtre", true},
                               {"volets", "Volet", true},       {"garde_corps", "Garde-corps", false},
                               {"embrasures", "Embrasure", true}, {"extras", "Autre", false}};
  return all;
}

const QStringList& listKinds() {
  static const QStringList all{"sol",      "mur",    "plinthes",    "portes",
                               "fenetres", "volets", "garde_corps", "embrasures"};
  return all;
}

// An unknown key gets the first kind, "sol", instead of an error; a caller that must know whether
// the key exists compares the key returned, as takesMarks() does.
const Kind& kind(const QString& key) {
  for (const Kind& k : kinds())
    if (k.key == key) return k;
  return kinds().front();
}

// The key is compared first because kind() answers an unknown key with another kind, whose flag
// would say nothing about this one.
bool takesMarks(const QString& key) { return kind(key).key == key && kind(key).marks; }

const QStringList& marks() {
  static const QStringList all{kNoMark, "A", "B", "C", "D", "E", "F", "G", "H"};
  return all;
}

// Both the table and the empty list are static, since a reference is returned in either case.
const QStringList& suggestions(const QString& key) {
  static const QMap<QString, QStringList> all{
      {"sol",
       {"Béton brut", "Béton peint", "Béton ciré", "Béton lissé", "Carrelage", "Carrelage grès cérame", "Tommettes",
        "Terre cuite", "Pierre naturelle", "Marbre", "Granit", "Ardoise", "Parquet massif", "Parquet flottant",
        "Parquet stratifié", "Plancher bois", "Revêtement souple", "Lino", "PVC", "Vinyle", "Moquette",
        "Jonc de mer", "Sisal", "Résine"}},
      {"mur",
       {"Peinture", "Peinture lessivable", "Papier peint", "Toile de verre", "Placo BA13", "Placo hydrofuge",
        "Plâtre", "Faïence", "Carrelage mural", "Lambris bois", "Lambris PVC", "Bois massif", "Béton brut",
        "Béton peint", "Crépi", "Enduit", "Pierre apparente", "Brique apparente", "Parpaing brut", "Stuc",
        "Tadelakt"}},
      {"plafond",
       {"Peinture", "Plâtre peint", "Placo BA13", "Placo hydrofuge", "Faux-plafond dalle", "Faux-plafond BA13",
        "Lambris bois", "Lambris PVC", "Dalles polystyrène", "Toile tendue", "Staff", "Béton brut", "Béton peint",
        "Lattis plâtre", "Poutres apparentes"}},
      {"plinthes",
       {"Bois peint", "Bois vernis", "Bois brut", "Bois massif", "MDF peint", "Carrelage", "PVC", "Alu", "Inox",
        "Pierre", "Peintes", "Absentes"}},
      {"portes",
       {"PVC", "Bois peinture", "Bois peint", "Bois vernis", "Bois brut", "Bois plein", "Bois vitré",
        "Bois isoplein", "Bois moulurée", "Bois postformée", "Métal", "Alu", "Blindée", "Coupe-feu", "Coulissante",
        "Vitrée", "Isotherme"}},
      {"fenetres",
       {"PVC simple vitrage", "PVC double vitrage", "PVC triple vitrage", "Bois simple vitrage",
        "Bois double vitrage", "Alu simple vitrage", "Alu double vitrage", "Mixte bois-alu DV", "Velux",
        "Fenêtre de toit", "Baie vitrée coulissante", "Oscillo-battant"}},
      {"volets",
       {"Roulants PVC", "Roulants alu", "Roulants bois", "Battants bois", "Battants PVC", "Battants alu",
        "Persiennes bois", "Persiennes alu", "Volets coulissants", "Stores extérieurs", "Absents"}},
      {"garde_corps", {"Fer forgé", "Alu", "Verre", "Bois", "Inox", "Câbles inox", "Maçonnerie", "Absent"}},
      {"embrasures",
       {"Placo peint", "Plâtre peint", "Bois peint", "Bois vernis", "PVC", "Alu", "Maçonnerie enduite", "Pierre"}}};
  static const QStringList none;
  auto it = all.find(key);
  return it == all.end() ? none : *it;
}

// Both sides are lowered, so "ALU" finds "Roulants alu". Accents still count: "beton" does not
// find "Béton brut". The order of the suggestions is kept.
QStringList filterSuggestions(const QStringList& suggestions, const QString& text) {
  if (text.isEmpty()) return suggestions;
  const QString needle = text.toLower();
  QStringList out;
  for (const QString& s : suggestions)
    if (s.toLower().contains(needle)) out << s;
  return out;
}

Json parseDescriptif(const QVariant& descriptifJson) {
  if (descriptifJson.isNull()) return Json::object();
  // A failed parse shows as a discarded value, which is tested before the type. Callers can then
  // rely on always getting an object.
  const Json d = json::tryParse(descriptifJson.toString());
  return !d.is_discarded() && d.is_object() ? d : Json::object();
}

// An existing "_list" wins even when it is empty; the text is not looked at then. Without one,
// "PVC ; Alu" gives two values. An empty text is handled apart because split() would return one
// empty value for it.
QStringList getMultiList(const Json& d, const QString& kind) {
  if (const Json* list = listMember(d, kind + "_list")) return texts(*list);
  const QString text = member(d, kind);
  return text.isEmpty() ? QStringList() : text.split(kSep);
}

QStringList getReperes(const Json& d, const QString& kind) {
  const Json* list = listMember(d, kind + "_reperes");
  return list ? texts(*list) : QStringList();
}

// Values and marks are filtered together so that each mark stays with its value. With values
// "PVC", " ", "Alu" and marks "A", "B", the blank goes with its "B", leaving "PVC", "Alu" and
// marks "A", "".
void writeMulti(Json& d, const QString& kind, const QStringList& values, const QStringList& marks) {
  QStringList kept;
  QStringList keptMarks;
  for (int i = 0; i < values.size(); ++i) {
    const QString v = values[i].trimmed();
    if (v.isEmpty()) continue;
    kept << v;
    // value(i) gives an empty mark past the end, so the marks may be fewer than the values.
    keptMarks << marks.value(i);
  }
  Json list = Json::array();
  for (const QString& v : kept) list.push_back(json::str(v));
  d[json::str(kind + "_list")] = list;
  d[json::str(kind)] = json::str(kept.join(kSep));
  const bool anyMark = std::any_of(keptMarks.begin(), keptMarks.end(), [](const QString& m) { return !m.isEmpty(); });
  if (anyMark) {
    Json reperes = Json::array();
    for (const QString& m : keptMarks) reperes.push_back(json::str(m));
    d[json::str(kind + "_reperes")] = reperes;
  } else {
    // Marks from an earlier write have to go, or they would be read back against the new values.
    d.erase(json::str(kind + "_reperes"));
  }
}

// The index stored in each line is the raw position in the list read, which is what saving and
// removing need to find the value again.
QList<Element> buildRows(const Json& d) {
  QList<Element> rows;
  for (const Kind& k : kinds()) {
    if (k.key == QLatin1String("plafond")) {
      const QString ceiling = member(d, k.key);
      if (!ceiling.isEmpty()) rows << Element{k.key, 0, k.label, ceiling, {}};
    } else if (k.key == QLatin1String("extras")) {
      const Json* extras = listMember(d, k.key);
      if (!extras) continue;
      for (int i = 0; i < int(extras->size()); ++i)
        rows << Element{k.key, i, member((*extras)[i], "label"), member((*extras)[i], "value"), {}};
    } else {
      const QStringList values = getMultiList(d, k.key);
      const QStringList reperes = getReperes(d, k.key);
      for (int i = 0; i < values.size(); ++i) {
        // A mark takes the place of the number, and the number appears only among several values.
        // Two doors of which the first is marked "A" read "Porte A" and "Porte 2"; a single
        // unmarked door reads "Porte".
        const QString mark = reperes.value(i);
        QString label = k.label;
        if (k.marks && !mark.isEmpty())
          label += ' ' + mark;
        else if (values.size() > 1)
          label += ' ' + QString::number(i + 1);
        rows << Element{k.key, i, label, values[i], k.marks ? mark : QString()};
      }
    }
  }
  return rows;
}

namespace {

// The "—" of the choice list is never stored: it becomes an empty mark, which writeMulti() counts
// as none.
QString markOf(const QString& chosen) { return chosen == QString::fromUtf8(kNoMark) ? QString() : chosen; }

// Makes the array when it is missing and replaces anything there that is not an array, so callers
// can index or append at once. The reference leads into d.
Json& extrasOf(Json& d) {
  Json& extras = d["extras"];
  if (!extras.is_array()) extras = Json::array();
  return extras;
}

}  // namespace

// The edited element is replaced only if its index still lies within the stored list; otherwise
// the input is appended. For a list kind, a blank value is dropped by writeMulti(), so editing a
// value to blank removes it.
void saveElement(Json& d, const std::optional<Element>& edited, const ElementInput& input) {
  const QString value = input.value.trimmed();
  const bool sameKind = edited && edited->kind == input.kind;
  if (input.kind == QLatin1String("plafond")) {
    d["plafond"] = json::str(value);
  } else if (input.kind == QLatin1String("extras")) {
    Json entry{{"label", json::str(input.label.trimmed())}, {"value", json::str(value)}};
    Json& extras = extrasOf(d);
    if (sameKind && edited->index >= 0 && edited->index < int(extras.size()))
      extras[edited->index] = entry;
    else
      extras.push_back(entry);
  } else {
    // The marks are padded to the number of values, so that the edited index exists in both lists
    // and an appended mark lines up with its value.
    QStringList values = getMultiList(d, input.kind);
    QStringList reperes = getReperes(d, input.kind);
    while (reperes.size() < values.size()) reperes << QString();
    if (sameKind && edited->index >= 0 && edited->index < values.size()) {
      values[edited->index] = value;
      reperes[edited->index] = markOf(input.mark);
    } else if (takesMarks(input.kind) && !edited && !input.queuedMarks.isEmpty()) {
      // One element per queued mark, all with the same value: "PVC" queued for "A" and "B" adds
      // two.
      for (const QString& m : input.queuedMarks) {
        values << value;
        reperes << markOf(m);
      }
    } else {
      values << value;
      reperes << QString();
    }
    writeMulti(d, input.kind, values, reperes);
  }
}

// An index outside the list removes nothing. For the ceiling an empty text is enough, since
// buildRows() skips it.
void removeElement(Json& d, const Element& element) {
  if (element.kind == QLatin1String("plafond")) {
    d["plafond"] = "";
  } else if (element.kind == QLatin1String("extras")) {
    Json& extras = extrasOf(d);
    if (element.index >= 0 && element.index < int(extras.size())) extras.erase(extras.begin() + element.index);
  } else {
    QStringList values = getMultiList(d, element.kind);
    QStringList reperes = getReperes(d, element.kind);
    if (element.index >= 0 && element.index < values.size()) values.removeAt(element.index);
    // Checked against its own size because marks can be fewer than values. Removing the same
    // position from both keeps the later marks with their values.
    if (element.index >= 0 && element.index < reperes.size()) reperes.removeAt(element.index);
    writeMulti(d, element.kind, values, reperes);
  }
}

Form Form::fromJson(const Json& d) {
  Form form;
  for (const QString& k : listKinds()) {
    const QStringList reperes = getReperes(d, k);
    QList<Value> values;
    const QStringList texts = getMultiList(d, k);
    for (int i = 0; i < texts.size(); ++i) values << Value{texts[i], reperes.value(i)};
    // A kind without values gets one blank, so the form has something to fill in; toJson() drops
    // it again if it stays blank.
    if (values.isEmpty()) values << Value{};
    form.values[k] = values;
  }
  form.plafond = member(d, "plafond");
  if (const Json* extras = listMember(d, "extras"))
    for (const Json& e : *extras) form.extras << Extra{member(e, "label"), member(e, "value")};
  return form;
}

// Starts from an empty object: members the form does not hold are not carried over from the
// description it was read from.
Json Form::toJson() const {
  Json d = Json::object();
  auto textsOf = [this](const QString& k) {
    QStringList t;
    QStringList m;
    for (const Value& v : values.value(k)) {
      t << v.text;
      m << v.mark;
    }
    return std::pair{t, m};
  };
  for (const QString& k : listKinds()) {
    QStringList kept;
    for (const QString& t : textsOf(k).first)
      if (!t.trimmed().isEmpty()) kept << t.trimmed();
    d[json::str(k)] = json::str(kept.join(kSep));
  }
  for (const QString& k : listKinds()) {
    const auto [t, m] = textsOf(k);
    writeMulti(d, k, t, m);
  }
  d["plafond"] = json::str(plafond.trimmed());
  Json list = Json::array();
  for (const Extra& e : extras) {
    // An extra is dropped only when both texts are blank; a label alone or a value alone is kept.
    if (e.label.trimmed().isEmpty() && e.value.trimmed().isEmpty()) continue;
    list.push_back({{"label", json::str(e.label.trimmed())}, {"value", json::str(e.value.trimmed())}});
  }
  d["extras"] = list;
  return d;
}

}  // namespace descriptif
