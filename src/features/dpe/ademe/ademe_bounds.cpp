#include "features/dpe/ademe/ademe_bounds.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

#include "features/dpe/ademe/ademe_import.h"
#include "shared/number_field.h"

// Named: the build joins this file with the import's, whose helpers have the same names.
namespace ademe_bounds_impl {

struct Bounds {
  double min;
  bool minIncluded;
  double max;
  bool whole;
  const char* unit;
};

// The bounds of the form where the same value is typed: what the import writes, the form reads
// back and writes again. A surface or count that a record gives is more than none, though.
Bounds ofForm(NumberField::Kind kind, const char* unit) {
  const NumberField::Bounds b = NumberField::bounds(kind);
  return {b.min, true, b.max, b.whole, unit};
}
Bounds aboveZero(Bounds b) {
  b.minIncluded = false;
  return b;
}
Bounds fromOne(Bounds b) {
  b.min = 1;
  return b;
}

const Bounds kArea = aboveZero(ofForm(NumberField::Kind::Surface, "m²"));
// An area beside the dwelling (an unheated space's side, the south-equivalent glazing) may be nil.
const Bounds kAreaOrNone = ofForm(NumberField::Kind::Surface, "m²");
const Bounds kVolume{0, true, 100000, false, "L"};
const Bounds kCount = fromOne(ofForm(NumberField::Kind::Count, ""));
// Identical windows or doors: published records write "1.01"; the import rounds to a whole number.
const Bounds kIdentical = [] {
  Bounds b = fromOne(ofForm(NumberField::Kind::Count, ""));
  b.whole = false;
  return b;
}();
const Bounds kLevels = ofForm(NumberField::Kind::Levels, "");
const Bounds kCeilingHeight = ofForm(NumberField::Kind::CeilingHeight, "m");

const QHash<QString, Bounds>& boundsByElement() {
  static const QHash<QString, Bounds> table{
      {"surface_habitable_logement", kArea}, {"surface_habitable_immeuble", kArea},
      {"surface_habitable", kArea},          {"surface_paroi_totale", kArea},
      {"surface_paroi_opaque", kArea},       {"surface_totale_baie", kArea},
      {"surface_porte", kArea},              {"surface_chauffee", kArea},
      {"surface_ventile", kArea},            {"surface_clim", kArea},
      {"surface_ue", kArea},                 {"surface_totale_capteurs", kArea},
      {"surface_aiu", kAreaOrNone},          {"surface_aue", kAreaOrNone},
      {"surface_sud_equivalente", kAreaOrNone},
      {"volume_stockage", kVolume},
      {"nb_baie", kIdentical},               {"nb_porte", kIdentical},
      {"nombre_appartement", kCount},        {"nombre_logement", kCount},
      {"nombre_logement_echantillon", kCount}, {"nombre_module", kCount},
      {"nombre_niveau_immeuble", kLevels},   {"nombre_niveau_logement", kLevels},
      {"hsp", kCeilingHeight},
      // The levels an installation serves are read by the import itself, which leaves a
      // figure outside 1-200 empty.
  };
  return table;
}

[[noreturn]] void refuse(const QString& why) {
  throw AdemeImportError(QStringLiteral("XML ADEME refusé : ") + why + QStringLiteral(". Rien n'a été importé."));
}

QString limitText(double x) {
  return QLocale(QLocale::French, QLocale::France).toString(x, 'f', QLocale::FloatingPointShortest);
}

// The text of an element: a leaf's, or the "#text" of one that also has attributes.
QString textOf(const Json& value) {
  if (value.is_string()) return json::qstr(value.get<std::string>()).trimmed();
  if (value.is_object()) {
    const auto it = value.find("#text");
    return it == value.end() ? QString() : textOf(*it);
  }
  if (value.is_number()) return json::textForm(value);
  return {};
}

void check(const QString& element, const Json& value, const Bounds& bounds) {
  if (value.is_array()) {
    for (const Json& each : value) check(element, each, bounds);
    return;
  }
  // An element the record marks as nil says nothing; the import reads it as absent.
  if (value.is_object() && textOf(value.value("@_nil", Json())) == QLatin1String("true") && textOf(value).isEmpty()) return;
  const QString t = textOf(value);
  if (t.isEmpty()) refuse(QStringLiteral("<%1> est vide alors qu'il doit porter un nombre").arg(element));
  static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
  static const QRegularExpression nonFinite(QStringLiteral("^[+-]?(inf|infinity|nan)$"),
                                            QRegularExpression::CaseInsensitiveOption);
  const QString shown = t.left(40);
  if (nonFinite.match(t).hasMatch())
    refuse(QStringLiteral("la valeur « %1 » de <%2> n'est pas un nombre fini").arg(shown, element));
  if (!decimal.match(t).hasMatch())
    refuse(QStringLiteral("la valeur « %1 » de <%2> n'est pas un nombre").arg(shown, element));
  const double x = t.toDouble();
  const bool low = bounds.minIncluded ? x < bounds.min : x <= bounds.min;
  if (!std::isfinite(x) || low || x > bounds.max) {
    const QString unit = *bounds.unit ? QStringLiteral(" ") + QString::fromUtf8(bounds.unit) : QString();
    const QString range = bounds.minIncluded
                              ? QStringLiteral("de %1 à %2%3").arg(limitText(bounds.min), limitText(bounds.max), unit)
                              : QStringLiteral("plus de %1 et au plus %2%3")
                                    .arg(limitText(bounds.min), limitText(bounds.max), unit);
    refuse(QStringLiteral("la valeur « %1 » de <%2> est hors des limites d'un DPE (%3)").arg(shown, element, range));
  }
  if (bounds.whole && x != std::floor(x))
    refuse(QStringLiteral("la valeur « %1 » de <%2> n'est pas un nombre entier").arg(shown, element));
}

void walk(const Json& node) {
  if (node.is_array()) {
    for (const Json& each : node) walk(each);
    return;
  }
  if (!node.is_object()) return;
  const auto& table = boundsByElement();
  for (auto it = node.begin(); it != node.end(); ++it) {
    const QString key = json::qstr(it.key());
    if (const auto bounds = table.constFind(key); bounds != table.constEnd())
      check(key, it.value(), *bounds);
    else
      walk(it.value());
  }
}

}  // namespace ademe_bounds_impl

void checkAdemePhysicalBounds(const Json& dpe) { ademe_bounds_impl::walk(dpe); }
