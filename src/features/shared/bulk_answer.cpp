/*
 * Words the French question and notice around a bulk answer from a count of each kind and the
 * plural noun passed in.
 */
#include "features/shared/bulk_answer.h"

namespace bulk_answer {

QString question(const Remplissage& r, const QString& quoi) {
  // Cuts the last letter, "points" giving "point", so quoi must be a plural whose singular lacks
  // just its final s.
  const QString singulier = quoi.chopped(1);
  QString text = r.aRemplir == 1
                     ? QStringLiteral("Marquer comme conforme le seul %1 sans réponse ?").arg(singulier)
                     : QStringLiteral("Marquer comme conformes les %1 %2 sans réponse ?").arg(r.aRemplir).arg(quoi);
  if (r.renseignes == 1)
    text += QStringLiteral(" Le %1 déjà renseigné reste tel quel.").arg(singulier);
  else if (r.renseignes > 1)
    text += QStringLiteral(" Les %1 %2 déjà renseignés restent tels quels.").arg(r.renseignes).arg(quoi);
  return text;
}

QString rienARemplir(const QString& quoi) {
  return QStringLiteral("Tous les %1 ont déjà une réponse : rien n'est modifié.").arg(quoi);
}

}  // namespace bulk_answer
