#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

// Pieces the scan result page and the scanned-room section share.
namespace lidar_widgets {

struct Row {
  QString label;
  QString value;
  const char* tone = nullptr;  // the value's look: "success" (bold) or "danger"
};
// A titled card of label / value lines; each value label is named after its label.
QFrame* valuesCard(const QString& title, const QList<Row>& rows);
// The floor plan in its rounded border.
QFrame* planFrame(QWidget* plan);
// A plain number with two decimals and its unit ("12.00 m²").
QString withUnit(double value, int decimals, const QString& unit);

}  // namespace lidar_widgets
