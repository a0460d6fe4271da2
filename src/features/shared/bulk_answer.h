#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

// A bulk answer ("Tout Conforme") fills only the controls that hold no answer: no status
// and nothing recorded on them (rooms, photos, observations). Whatever the operator
// recorded stays, an anomaly, "SO" or "NV" above all.
namespace bulk_answer {

template <class Record>
bool sansReponse(const Record& r) {
  return !r.statut && r.observations.trimmed().isEmpty() && r.pieces.isEmpty() && r.photos.isEmpty();
}

// The controls a bulk answer over these codes fills, and those it leaves as they are.
struct Remplissage {
  int aRemplir = 0;
  int renseignes = 0;
};

template <class Record>
Remplissage remplissage(const QList<Record>& records, const QStringList& codes) {
  Remplissage r;
  for (const QString& code : codes) {
    const auto it = std::find_if(records.begin(), records.end(), [&](const Record& x) { return x.code == code; });
    (it == records.end() || sansReponse(*it) ? r.aRemplir : r.renseignes) += 1;
  }
  return r;
}

// The question asked before: how many it fills, and that the others stay. "points" or
// "contrôles" names what is filled.
QString question(const Remplissage& r, const QString& quoi);
// Said instead when there is nothing to fill.
QString rienARemplir(const QString& quoi);

}  // namespace bulk_answer
