#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

#include "shared/json.h"

// The materials description of a measured room (its "descriptif_json"): per kind of
// element a text of values joined by " ; ", the same values under "<kind>_list", the
// position mark of each under "<kind>_reperes" (only when one is set), the ceiling as a
// single text and the free "extras" ({"label", "value"}).
namespace descriptif {

struct Kind {
  QString key;
  QString label;  // the element's type label
  bool marks;     // takes position marks
};

// The ten kinds in display order, "plafond" and "extras" included.
const QList<Kind>& kinds();
// The eight kinds that hold a list of values.
const QStringList& listKinds();
const Kind& kind(const QString& key);
bool takesMarks(const QString& key);
// "—" (none), then "A" to "H".
const QStringList& marks();
inline constexpr const char* kNoMark = "—";

// The constant suggestions of a kind (none for "extras").
const QStringList& suggestions(const QString& key);
// All suggestions for an empty text, else those containing it without regard to case.
QStringList filterSuggestions(const QStringList& suggestions, const QString& text);

// The decoded description of a room's "descriptif_json"; an empty object when it is
// null, empty, not JSON or not an object.
Json parseDescriptif(const QVariant& descriptifJson);
// The kind's values: its "_list" when there is one, else its text split on " ; ".
QStringList getMultiList(const Json& d, const QString& kind);
// The kind's position marks, parallel to its values, or none.
QStringList getReperes(const Json& d, const QString& kind);
// Writes the non-blank values (trimmed) with their marks; "_reperes" only when a mark is set.
void writeMulti(Json& d, const QString& kind, const QStringList& values, const QStringList& marks);

// One line of a room's table of elements.
struct Element {
  QString kind;
  int index = 0;  // within the kind's values, or within "extras"
  QString typeLabel;
  QString value;
  QString mark;
};
QList<Element> buildRows(const Json& d);

// What the element sheet saves: the kind chosen, the extra's label, the description,
// the mark chosen when editing ("—" or empty for none) and the marks queued when adding.
struct ElementInput {
  QString kind;
  QString label;
  QString value;
  QString mark;
  QStringList queuedMarks;
};
// Adds the element, or replaces the edited one when the kind is unchanged. An edited
// element moved to another kind is added there and left in place.
void saveElement(Json& d, const std::optional<Element>& edited, const ElementInput& input);
// Removes one element (a ceiling is emptied).
void removeElement(Json& d, const Element& element);

// What the room form edits: every list kind with at least one value, each value with
// the mark it came with, the ceiling and the extras.
struct Form {
  struct Value {
    QString text;
    QString mark;
  };
  struct Extra {
    QString label;
    QString value;
  };
  QMap<QString, QList<Value>> values;
  QString plafond;
  QList<Extra> extras;

  static Form fromJson(const Json& d);
  // The description the form stands for: blank values and blank extras dropped, texts
  // trimmed, the marks of the values kept.
  Json toJson() const;
};

}  // namespace descriptif
