#include "features/hap/hap_releve.h"

#include "features/hap/hap_carottes.h"
#include "features/hap/hap_repository.h"
#include "features/shared/survey_conclusion.h"

namespace {

// Read as the survey's screen reads them.
QList<Json> listOf(const Json& stored) {
  if (stored.is_null()) return {};
  const QString text = stored.is_string() ? json::qstr(stored.get<std::string>()) : json::dump(stored);
  return HapRepository::carottesOf(QVariantMap{{QStringLiteral("carottes_json"), text}});
}

}  // namespace

HapDates hapDates(const Json& row, const Json& mission) {
  const QString flag = json::text(row, HapRepository::kDateAConfirmer);
  return {json::text(row, "date_visite"), !flag.isEmpty() && flag != QLatin1String("0"), json::text(mission, "date_rdv")};
}

HapReleve hapReleve(const Json& carottesJson, const HapDates& dates) {
  return hapReleve(listOf(carottesJson), dates);
}

HapReleve hapReleve(const QList<Json>& carottes, const HapDates& dates) {
  HapReleve r;
  r.carottes = carottes;
  for (const Json& c : r.carottes) {
    if (hap::isDone(c)) ++r.faites;
    const bool amiante = hap::isAmiantePositive(hap::valueOf(c, "conclusion_amiante"));
    const bool hap = hap::isHapPositive(hap::valueOf(c, "conclusion_hap"));
    if (amiante) ++r.amiante;
    if (hap) ++r.hap;
    if (hap::sansResultat(c)) ++r.sansResultat;
  }
  if (r.amiante > 0 || r.hap > 0) {
    r.conclusion = HapReleve::Conclusion::presence;
    r.titre = QStringLiteral("⚠️ Présence détectée");
    if (r.amiante > 0) r.texte += QString::number(r.amiante) + QStringLiteral(" carotte(s) contiennent de l'amiante. ");
    if (r.hap > 0)
      r.texte += QString::number(r.hap) + QStringLiteral(" carotte(s) présentent une teneur en HAP ≥ 50 mg/kg.");
    r.texte += QStringLiteral(" Des précautions particulières s'imposent pour les travaux sur ces enrobés.");
  } else if (r.carottes.isEmpty()) {
    r.conclusion = HapReleve::Conclusion::nonRealise;
    r.titre = QStringLiteral("⚠️ Diagnostic non réalisé");
    r.texte = QString::fromUtf8(survey_conclusion::kHapNonRealise);
  } else if (r.sansResultat > 0) {
    // Absence rests only on cores drilled and analysed.
    r.conclusion = HapReleve::Conclusion::absenceNonEtablie;
    r.titre = QStringLiteral("⚠️ Absence non établie");
    r.texte = QString::number(r.sansResultat) +
              QStringLiteral(" carotte(s) sans résultat d'analyse (amiante ou HAP) : carotte non faite, analyse en "
                             "attente ou non réalisée.");
  } else {
    r.conclusion = HapReleve::Conclusion::absence;
    r.titre = QStringLiteral("✅ Absence détectée");
    r.texte = QStringLiteral("Aucune carotte ne présente d'amiante ni de teneur HAP ≥ 50 mg/kg.");
  }
  if (dates.aConfirmer && !dates.visite.isEmpty())
    r.dateAConfirmer = dates.visite;
  else if (!r.carottes.isEmpty())
    r.dateVisite = dates.visite.isEmpty() ? dates.rdv : dates.visite;
  return r;
}
