#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "shared/page_scaffold.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// A plane shape met on site, with the lengths that give its area.
struct SurfaceShape {
  QString key;
  QString label;
  QString icon;
  QColor color;
  QList<QPair<QString, QString>> fields;  // key, label, in display order
  QString formula;
  std::function<double(const QHash<QString, double>&)> area;
};

// "Calcul de surfaces": areas of walls, gables and roof slopes from measured lengths,
// added to a running total. Nothing is stored.
class SurfaceCalculatorScreen : public PageScaffold {
  Q_OBJECT
 public:
  struct Entry {
    QString description;
    double area = 0;
  };

  explicit SurfaceCalculatorScreen(QWidget* parent = nullptr);

  static const QList<SurfaceShape>& shapes();

  void selectShape(const QString& key);
  void setValue(const QString& fieldKey, const QString& text);
  // The typed texts read as numbers ("2,5" is 2.5, unreadable is 0).
  QHash<QString, double> numeric() const;
  // The selected shape's area, 0 until every length is above 0.
  double current() const;
  double total() const;
  void add();
  void removeEntry(int index);
  void clearEntries();
  const QList<Entry>& entries() const { return entries_; }

 private:
  void rebuild();
  void refreshCurrent();
  const SurfaceShape* shape() const;

  std::optional<QString> shapeKey_;
  QHash<QString, QString> texts_;
  QList<Entry> entries_;
  QVBoxLayout* content_;
  QLabel* currentLabel_ = nullptr;
  QPushButton* addButton_ = nullptr;
};
