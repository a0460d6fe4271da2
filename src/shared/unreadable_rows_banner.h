#pragma once

#include <QStringList>

#include "shared/info_banner.h"

class QBoxLayout;

// Above a list: says that rows of the database could not be read and are not
// shown (their cause first), so that the others can be worked with. Hidden when
// every row was read.
class UnreadableRowsBanner : public InfoBanner {
  Q_OBJECT
 public:
  explicit UnreadableRowsBanner(QWidget* parent = nullptr);
  void showCauses(const QStringList& causes);

  static QString textFor(const QStringList& causes);
  // A hidden banner added to a page's column with the list's side margins.
  static UnreadableRowsBanner* addTo(QBoxLayout* column, QWidget* parent);
};
