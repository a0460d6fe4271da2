#pragma once

#include <QString>

struct Diagnostiqueur;

// What the list of profiles shows of one profile.
struct DiagnostiqueurListItem {
  QString id;
  QString title;     // "given family", else the company name
  QString subtitle;  // the company name, else the e-mail address
  int certifications = 0;
  bool insured = false;

  // "1 certification", "3 certifications"; empty for none.
  QString certificationBadge() const;
  static DiagnostiqueurListItem from(const Diagnostiqueur& d);
};
