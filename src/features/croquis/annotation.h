#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <vector>

#include "data/db/sqlite_db.h"
#include "shared/json.h"

// Page of every sketch, in page pixels, origin top left, y downwards.
inline constexpr double kCroquisPageWidth = 794;
inline constexpr double kCroquisPageHeight = 1123;
inline constexpr const char* kCroquisBaseLayer = "BASE";

// Bounds of a stored sketch, checked when an element is written and when it is read: a
// damaged or hostile one (thousands of hatched rectangles, an outline of 200,000 points, a
// coordinate of 1e300) would stall or break every painted frame, the editor's and the report's.
inline constexpr int kCroquisMaxElements = 2000;
inline constexpr int kCroquisMaxElementBytes = 256 * 1024;
inline constexpr int kCroquisMaxPathPoints = 5000;
inline constexpr int kCroquisMaxTextLength = 5000;
inline constexpr double kCroquisMaxCoordinate = 100000;  // page pixels
inline constexpr double kCroquisMaxStrokeWidth = 200;
inline constexpr double kCroquisMaxScale = 100;

// One element of a sketch: a row of croquis_annotations with its JSON decoded.
struct Annotation {
  QString id;
  QString diagType;
  QString typeElement;
  Json data = Json::object();  // the editor changes it in place, then stores it whole

  static Annotation fromRow(const SqlRow& row);
  // The stored elements of a sketch, in order; throws std::runtime_error ("Croquis
  // illisible : …") when they go beyond the bounds above.
  static QList<Annotation> fromRows(const std::vector<SqlRow>& rows);
  // Why this element goes beyond the bounds above ("a un tracé de plus de 5000 points"),
  // empty when it stays within them. storedBytes: its stored JSON's size, when known.
  QString boundsError(qsizetype storedBytes = -1) const;
  // The JSON object of the text; anything else (another JSON value, bad text) is an empty object.
  static Json _parse(const QString& text);

  // Text form of a value (numbers and booleans included), or the fallback when absent or null.
  QString s(const char* key, const QString& fallback = QString()) const;
  // A number as floating point, or the fallback when absent, null or not a number.
  double d(const char* key, double fallback = 0.0) const;
  bool has(const char* key) const;
};

// The elements of a sketch that can be read, and the others apart with their cause, so that
// the readable ones are still shown and the others can be deleted.
struct ReadAnnotations {
  QList<Annotation> elements;
  QStringList unreadableIds;
  QStringList causes;  // "Croquis illisible : l'élément « … » …", one per unreadable element
};
ReadAnnotations readAnnotations(const std::vector<SqlRow>& rows);

// Polyline as path data: "M100,200 L300,200 L300,412.5".
QString buildPathD(const QList<QPointF>& points);
// Every "M" or "L" point of the text, in order (a second "M" continues the list).
QList<QPointF> parsePathD(const QString& d);
// A coordinate in path data: whole values without a decimal point, others with one decimal.
QString _fmt(double v);

// "#RRGGBB", alpha dropped.
QString hexFromColor(const QColor& c);
// "#RRGGBB" or "AARRGGBB" (any "#" removed); empty, "transparent", "none" or bad text give opaque black.
QColor colorFromHex(const QString& text);
