#pragma once

#include <QWidget>

#include "features/missions/devis.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A mission's quote: its priced lines, the discount and the totals, with the
// button that asks for a discount. The host hands the quote on every change; its
// rows are made again only when it differs.
class DevisCard : public QWidget {
  Q_OBJECT
 public:
  explicit DevisCard(QWidget* parent = nullptr);
  void setDevis(const Devis& devis);
  const Devis& devis() const { return devis_; }
  QPushButton* remiseButton() const { return remiseButton_; }

 Q_SIGNALS:
  void remiseRequested();

 private:
  void rebuild();
  Devis devis_;
  bool built_ = false;
  QVBoxLayout* rows_ = nullptr;
  QWidget* body_ = nullptr;
  QPushButton* remiseButton_ = nullptr;
};
