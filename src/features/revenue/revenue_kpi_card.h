#pragma once

#include <QFrame>
#include <QString>

class QLabel;

// An indicator of the revenue screen: the value large and bold over its label,
// with a coloured bar on the left edge.
class RevenueKpiCard : public QFrame {
  Q_OBJECT
 public:
  // accent: "success", "primary", "info" or "amber", which follow the theme.
  RevenueKpiCard(const QString& label, const char* accent, QWidget* parent = nullptr);
  void setValue(const QString& value);
  QString value() const;
  QString label() const;

 private:
  QFrame* bar_;
  QLabel* value_;
  QLabel* label_;
};
