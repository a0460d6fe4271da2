#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;

// An indicator of the revenue screen: the value large and bold over its label,
// with a coloured bar on the left edge.
class RevenueKpiCard : public QFrame {
  Q_OBJECT
 public:
  RevenueKpiCard(const QString& label, QColor accent, QWidget* parent = nullptr);
  void setValue(const QString& value);
  void setAccent(const QColor& accent);
  QString value() const;
  QString label() const;

 private:
  QFrame* bar_;
  QLabel* value_;
  QLabel* label_;
};
