/*
 * Stores the survey of one mission type, with its zones and samples, and holds the rules that turn
 * grades and results into conclusions. Deleting only stamps deleted_at: the live lists filter on
 * it, new numbers are counted from live rows, and restoreZpso() can bring a zone back with its
 * samples. releve() passes the live rows to amianteReleve(), which calls bilanAmiante() and
 * mesureAmiante() here for its totals.
 */
#include "features/amiante/amiante_repository.h"

#include <algorithm>

#include "data/dossier/dossier_db.h"
#include "features/amiante/amiante_norme.h"
#include "features/amiante/amiante_releve.h"
#include "features/shared/json_column_recovery.h"
#include "shared/clock.h"
#include "shared/json_list.h"
#include "shared/random.h"

// An unknown type gets a general label and lists A, B and C. Only RAAT and DAAT also offer the
// combined lists.
AmianteMissionType amianteMissionType(const QString& typeMission) {
  if (typeMission == QLatin1String("RAAT"))
    return {"Repérage Avant Travaux (RAAT)", {"A", "B", "C", "AC", "BC"}};
  if (typeMission == QLatin1String("DAAT"))
    return {"Repérage Avant Démolition (RAAD)", {"A", "B", "C", "AC", "BC"}};
  if (typeMission == QLatin1String("DAPP")) return {"Dossier Amiante Parties Privatives (DA-PP)", {"A"}};
  if (typeMission == QLatin1String("Vente")) return {"Diagnostic Vente", {"A", "B"}};
  if (typeMission == QLatin1String("DTA")) return {"Dossier Technique Amiante (DTA)", {"A", "B"}};
  return {"Amiante", {"A", "B", "C"}};
}

// Looks for words anywhere in the lowercased text, so "Dalles" matches "dalle". Group A is tried
// first and wins: "Colle sur faux plafond" gives A, not B. C is also the answer when nothing
// matches, even for empty text, so it does not show that a word named list C.
QString autoListe(const QString& text) {
  const QString t = text.toLower();
  auto any = [&](std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (t.contains(QString::fromUtf8(w))) return true;
    return false;
  };
  if (any({"flocage", "calorifugeage", "faux plafond"})) return "A";
  if (any({"toiture", "façade", "facade", "conduit", "dalle", "colle"})) return "B";
  return "C";
}

// Works and demolition missions are not offered kParJugement; other types, unknown ones included,
// get the four choices.
QStringList decisionsForMission(const QString& typeMission) {
  using namespace amiante;
  if (typeMission == QLatin1String("RAAT") || typeMission == QLatin1String("DAAT"))
    return {kParAnalyse, kSurDocument, kAncienneAnalyse};
  return {kParAnalyse, kParJugement, kSurDocument, kAncienneAnalyse};
}

// Matches the whole code, so "AC" does not catch "AC1" and the table's order does not matter. Text
// outside the table is returned as it stands, without a recommendation, and blank text becomes
// "Non évalué".
ConservationAmiante conservationAmiante(const QString& statut) {
  struct Grade {
    const char* code;
    const char* resultat;
    const char* recommandation;
  };
  // mesureAmiante() and listeDeZone() test these same codes, so a new grade has to be considered
  // in all three places.
  static const Grade grades[] = {
      {"Score 1", "Score 1 (liste A)",
       "Évaluation périodique de l'état de conservation dans un délai maximal de trois ans (article R. 1334-20 du "
       "code de la santé publique)."},
      {"Score 2", "Score 2 (liste A)",
       "Mesure d'empoussièrement dans l'air dans un délai de trois mois (article R. 1334-20 du code de la santé "
       "publique)."},
      {"Score 3", "Score 3 (liste A)",
       "Travaux de confinement ou de retrait de l'amiante, achevés dans un délai de trois ans (articles R. 1334-20 "
       "et R. 1334-29 du code de la santé publique)."},
      {"EP", "EP — Évaluation périodique (liste B)",
       "Contrôle périodique de l'état de conservation des matériaux et produits concernés et, le cas échéant, de "
       "leur protection (article R. 1334-21 du code de la santé publique)."},
      {"AC1", "AC1 — Action corrective de premier niveau (liste B)",
       "Remise en état limitée des matériaux dégradés ou protection, mesures conservatoires, puis contrôle de l'état "
       "de conservation des autres matériaux de la zone (article R. 1334-21 du code de la santé publique)."},
      {"AC2", "AC2 — Action corrective de second niveau (liste B)",
       "Analyse de risque, mesures conservatoires, puis travaux de retrait ou de confinement de l'ensemble des "
       "matériaux de la zone (article R. 1334-21 du code de la santé publique)."},
      {"AC", "AC — Action corrective (liste B, niveau non précisé)",
       "Action corrective à engager : son niveau (AC1 ou AC2) reste à préciser."},
      {"Non dégradé", "Non dégradé", ""},
  };
  for (const Grade& g : grades)
    if (statut == QString::fromUtf8(g.code))
      return {QString::fromUtf8(g.resultat), QString::fromUtf8(g.recommandation)};
  if (statut.trimmed().isEmpty()) return {QStringLiteral("Non évalué"), QString()};
  return {statut, QString()};
}

// One positive zone is enough for presence while others are open: {positif, ouvert} gives presence
// with ouvertes at 1, and {negatif, ouvert} gives enAttente. This function leaves mesure and
// nonEvaluees alone; they need the grades, which it does not receive.
BilanAmiante bilanAmiante(const QList<ResultatZpso>& results) {
  BilanAmiante out;
  out.zones = int(results.size());
  for (const ResultatZpso r : results) {
    out.positives += r == ResultatZpso::positif ? 1 : 0;
    out.ouvertes += r == ResultatZpso::ouvert ? 1 : 0;
  }
  using C = BilanAmiante::Conclusion;
  // The test for no zones must precede the last branch, as an empty survey has nothing open either
  // and would end as absence.
  out.conclusion = out.positives > 0  ? C::presence
                   : out.zones == 0   ? C::nonRealise
                   : out.ouvertes > 0 ? C::enAttente
                                      : C::absence;
  return out;
}

// "Score 1", "EP", "Non dégradé" and unknown text share the last return; only blank text counts as
// not evaluated.
MesureAmiante mesureAmiante(const QString& statut) {
  const QString s = statut.trimmed();
  if (s.isEmpty()) return MesureAmiante::nonEvalue;
  if (s == QLatin1String("Score 3") || s == QLatin1String("AC2")) return MesureAmiante::retraitConfinement;
  if (s == QLatin1String("AC")) return MesureAmiante::aPreciser;
  if (s == QLatin1String("AC1")) return MesureAmiante::actionCorrective;
  if (s == QLatin1String("Score 2")) return MesureAmiante::empoussierement;
  return MesureAmiante::suiviPeriodique;
}

// Gives text only for a conclusion of presence: first the measure, then the zones without a grade,
// then the open ones. With mesure nonEvalue, nonEvaluees 2 and ouvertes 1, it holds just the last
// two sentences.
QString suiteConclusionAmiante(const BilanAmiante& bilan) {
  if (bilan.conclusion != BilanAmiante::Conclusion::presence) return {};
  QString out;
  switch (bilan.mesure) {
    case MesureAmiante::nonEvalue:
      break;
    case MesureAmiante::suiviPeriodique:
      out = QStringLiteral("Une évaluation de l'état de conservation est réalisée et doit faire l'objet d'un suivi "
                           "périodique conformément au code de la santé publique (décret 2011-629).");
      break;
    case MesureAmiante::empoussierement:
      out = QStringLiteral("L'état de conservation d'au moins un de ces matériaux impose une mesure "
                           "d'empoussièrement dans l'air dans un délai de trois mois (article R. 1334-20 du code de la "
                           "santé publique) ; la mesure de chaque zone est indiquée ci-dessous.");
      break;
    case MesureAmiante::actionCorrective:
      out = QStringLiteral("L'état de conservation d'au moins un de ces matériaux impose une action corrective de "
                           "premier niveau (article R. 1334-21 du code de la santé publique) ; la mesure de chaque "
                           "zone est indiquée ci-dessous.");
      break;
    case MesureAmiante::aPreciser:
      out = QStringLiteral("L'état de conservation d'au moins un de ces matériaux impose une action corrective dont "
                           "le niveau (AC1 ou AC2) reste à préciser ; la mesure de chaque zone est indiquée ci-dessous.");
      break;
    case MesureAmiante::retraitConfinement:
      out = QStringLiteral("L'état de conservation d'au moins un de ces matériaux impose des travaux de retrait ou de "
                           "confinement (articles R. 1334-20, R. 1334-21 et R. 1334-29 du code de la santé publique) ; "
                           "la mesure de chaque zone est indiquée ci-dessous.");
      break;
  }
  // The space is added only after an earlier sentence, since the measure may have given none.
  const auto add = [&out](const QString& sentence) { out += (out.isEmpty() ? QString() : QStringLiteral(" ")) + sentence; };
  if (bilan.nonEvaluees > 0)
    add(QStringLiteral("L'état de conservation de %1 zone(s) contenant de l'amiante n'a pas été évalué.")
            .arg(bilan.nonEvaluees));
  if (bilan.ouvertes > 0)
    add(QStringLiteral("%1 autre(s) zone(s) attend(ent) encore leur résultat (analyse ou évaluation) : aucune "
                       "conclusion n'est portée pour elle(s).")
            .arg(bilan.ouvertes));
  return out;
}

namespace {

QList<QVariantMap> maps(const std::vector<SqlRow>& rows) {
  QList<QVariantMap> out;
  for (const SqlRow& row : rows) out << row.toMap();
  return out;
}

std::optional<QVariantMap> map(const std::optional<SqlRow>& row) {
  if (!row) return std::nullopt;
  return row->toMap();
}

// "<prefix>" and four digits, one above the highest such live number: a number freed
// by a deletion in the middle is never given twice.
QString nextNumero(const QString& prefix, const QList<QVariantMap>& rows, const QString& column) {
  // Numbers without the prefix or with a rest that is not an integer are skipped. ZPSO_0002,
  // ZPSO_0007 and ZPSO_bis lead to ZPSO_0008, and no rows to ZPSO_0001. Past 9999 the number grows
  // longer, as rightJustified() pads without cutting.
  int highest = 0;
  for (const QVariantMap& row : rows) {
    const QString numero = row.value(column).toString();
    if (!numero.startsWith(prefix)) continue;
    bool ok = false;
    const int n = numero.mid(prefix.size()).toInt(&ok);
    if (ok) highest = std::max(highest, n);
  }
  return prefix + QString::number(highest + 1).rightJustified(4, '0');
}

}  // namespace

// The tables take the database from dossier_ because the parameter has been moved from. The class
// must therefore declare dossier_ before them, as members are initialised in declaration order.
AmianteRepository::AmianteRepository(std::shared_ptr<DossierDb> dossier, QString typeMission)
    : dossier_(std::move(dossier)),
      typeMission_(std::move(typeMission)),
      diagTable_(dossier_->db(), kDiagTable),
      zpsoTable_(dossier_->db(), kZpsoTable),
      prelevementTable_(dossier_->db(), kPrelevementTable) {}

QVariantMap AmianteRepository::diag() { return diagTable_.rowFor("type_mission", typeMission_); }

void AmianteRepository::updateDiag(const ColumnValues& values) { diagTable_.update(diagId(), values); }

QList<QVariantMap> AmianteRepository::zpsos() {
  return maps(dossier_->db().select(
      "SELECT * FROM zpso_amiante WHERE diag_id = ? AND deleted_at IS NULL ORDER BY numero_zpso", {diagId()}));
}

// Finds deleted zones too. restoreZpso() depends on this, so a filter on deleted_at here would
// stop it from restoring anything.
std::optional<QVariantMap> AmianteRepository::zpso(const QString& id) {
  return map(dossier_->db().selectOne("SELECT * FROM zpso_amiante WHERE id = ?", {id}));
}

namespace {

// Makes one mark per id, so three ids give "IN (?, ?, ?)". Deleted rows are included, the order of
// the result is not set, and an id without a row is left out, so callers cannot pair ids and rows
// by position.
QList<QVariantMap> withIds(DossierDb& dossier, const char* table, const QStringList& ids) {
  if (ids.isEmpty()) return {};
  QVariantList values;
  for (const QString& id : ids) values << id;
  const QStringList marks(ids.size(), QStringLiteral("?"));
  return maps(dossier.db().select(
      QStringLiteral("SELECT * FROM %1 WHERE id IN (%2)").arg(QLatin1String(table), marks.join(", ")), values));
}

}  // namespace

QList<QVariantMap> AmianteRepository::zpsosWithIds(const QStringList& ids) { return withIds(*dossier_, kZpsoTable, ids); }

QList<QVariantMap> AmianteRepository::prelevementsWithIds(const QStringList& ids) {
  return withIds(*dossier_, kPrelevementTable, ids);
}

// Only live zones are counted, so the highest number can be given again once its zone is deleted:
// after ZPSO_0003 goes, the next zone takes ZPSO_0003. restoreZpso() settles the clash if the
// first one returns.
QString AmianteRepository::addZpso() {
  const QString diag = diagId();
  const QString id = newUuid();
  dossier_->db().execute("INSERT INTO zpso_amiante (id, updated_at, diag_id, numero_zpso) VALUES (?, ?, ?, ?)",
                         {id, timestamps::isoUtcNow(), diag, nextNumero("ZPSO_", zpsos(), "numero_zpso")});
  return id;
}

void AmianteRepository::updateZpso(const QString& id, const ColumnValues& values) { zpsoTable_.update(id, values); }

// One transaction covers both updates; a failure between them could otherwise leave live samples
// under a deleted zone, and prelevements() would still list them.
void AmianteRepository::deleteZpso(const QString& id) {
  SqliteTransaction tx(dossier_->db());
  dossier_->db().execute("UPDATE zpso_amiante SET deleted_at = ? WHERE id = ?", {timestamps::isoUtcNow(), id});
  dossier_->db().execute("UPDATE prelevement_amiante SET deleted_at = ? WHERE zpso_id = ?",
                         {timestamps::isoUtcNow(), id});
  tx.commit();
}

QList<QVariantMap> AmianteRepository::deletedZpsos() {
  return maps(dossier_->db().select(
      "SELECT * FROM zpso_amiante WHERE diag_id = ? AND deleted_at IS NOT NULL ORDER BY deleted_at DESC", {diagId()}));
}

// Counts the same samples that restoreZpso() would bring back.
int AmianteRepository::deletedPrelevementsOf(const QString& zpsoId) {
  return dossier_->db()
      .scalar("SELECT COUNT(*) FROM prelevement_amiante WHERE zpso_id = ? AND deleted_at IS NOT NULL", {zpsoId})
      .toInt();
}

// Returns each changed number as "old → new", so an empty list means that no number changed or
// that nothing was restored.
QStringList AmianteRepository::restoreZpso(const QString& id) {
  QStringList renumbered;
  const QString now = timestamps::isoUtcNow();
  SqliteTransaction tx(dossier_->db());
  const std::optional<QVariantMap> zone = zpso(id);
  // A live zone must stop here: zpsos() lists it, so its own number would count as taken and be
  // replaced.
  if (!zone || zone->value("deleted_at").isNull()) return renumbered;
  // A zone may be deleted only with its samples: they all come back with it.
  const QList<QVariantMap> samples = maps(dossier_->db().select(
      "SELECT * FROM prelevement_amiante WHERE zpso_id = ? AND deleted_at IS NOT NULL ORDER BY numero_echantillon", {id}));
  // A number a live row holds is replaced by one that no live row and no row coming back holds.
  const auto freeNumber = [&](const QVariantMap& row, const QString& column, const QString& prefix,
                              const QList<QVariantMap>& live, const QList<QVariantMap>& comingBack,
                              const QString& table) {
    const QString numero = row.value(column).toString();
    const bool taken = std::any_of(live.begin(), live.end(), [&](const QVariantMap& l) {
      return l.value(column).toString() == numero;
    });
    if (!taken) return;
    // Counts live and returning rows together. With Ech_0001 and Ech_0002 live and Ech_0002 and
    // Ech_0003 coming back, the returning Ech_0002 becomes Ech_0004 and Ech_0003 keeps its number.
    const QString fresh = nextNumero(prefix, live + comingBack, column);
    dossier_->db().execute(QString("UPDATE %1 SET %2 = ? WHERE id = ?").arg(table, column), {fresh, row.value("id")});
    renumbered << numero + " → " + fresh;
  };
  // Runs while the zone is still marked deleted, or it would clash with itself in zpsos().
  freeNumber(*zone, "numero_zpso", "ZPSO_", zpsos(), {}, "zpso_amiante");
  dossier_->db().execute("UPDATE zpso_amiante SET deleted_at = NULL, updated_at = ? WHERE id = ?", {now, id});
  for (const QVariantMap& sample : samples) {
    // The live samples are read again on each pass, so those just restored count with their new
    // numbers. The next clash in the same zone then gets a further number.
    freeNumber(sample, "numero_echantillon", "Ech_", prelevements(), samples, "prelevement_amiante");
    dossier_->db().execute("UPDATE prelevement_amiante SET deleted_at = NULL, updated_at = ? WHERE id = ?",
                           {now, sample.value("id")});
  }
  tx.commit();
  return renumbered;
}

// Without a zone id, returns the live samples of the whole survey. Values are added in the order
// of the placeholders, which the binding relies on.
QList<QVariantMap> AmianteRepository::prelevements(const std::optional<QString>& zpsoId) {
  QString sql = "SELECT * FROM prelevement_amiante WHERE diag_id = ? AND deleted_at IS NULL";
  QVariantList params{diagId()};
  if (zpsoId) {
    sql += " AND zpso_id = ?";
    params << *zpsoId;
  }
  return maps(dossier_->db().select(sql + " ORDER BY numero_echantillon", params));
}

std::optional<QVariantMap> AmianteRepository::prelevement(const QString& id) {
  return map(dossier_->db().selectOne("SELECT * FROM prelevement_amiante WHERE id = ?", {id}));
}

QString AmianteRepository::addPrelevement(const QString& zpsoId) {
  const QString diag = diagId();
  // Sample numbers run across the whole survey, not within a zone, so no zone id is passed.
  const QString numero = nextNumero("Ech_", prelevements(), "numero_echantillon");
  // The part and material are copied from the zone once, at creation, and the list is worked out
  // from them. A zone that is not found leaves these texts empty.
  const QVariantMap zone = zpso(zpsoId).value_or(QVariantMap{});
  const QString composant = zone.value("nom").toString();
  const QString nature = zone.value("materiau").toString();
  const QString id = newUuid();
  dossier_->db().execute(
      "INSERT INTO prelevement_amiante (id, updated_at, diag_id, zpso_id, numero_echantillon, composant, "
      "nature_materiau, liste) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {id, timestamps::isoUtcNow(), diag, zpsoId, numero, composant, nature, listeAmiante(composant, nature)});
  return id;
}

void AmianteRepository::updatePrelevement(const QString& id, const ColumnValues& values) {
  prelevementTable_.update(id, values);
}

// Reads both lists again on each call, and hasAmiante() and zpsosNonStatuees() both go through it.
// A caller that needs several answers does better to keep one AmianteReleve.
AmianteReleve AmianteRepository::releve() { return amianteReleve(zpsos(), prelevements()); }

bool AmianteRepository::hasAmiante() { return releve().presence(); }

QStringList AmianteRepository::zpsosNonStatuees() { return releve().nonStatuees(); }

QStringList AmianteRepository::textList(const QVariantMap& row, const QString& column) {
  return parseTextList(row.value(column).toString());
}

// Replaces the whole column, not single entries, so callers pass the full new list. The present
// content goes along with a test of whether a text reads as a list, which lets replace() tell
// readable content from the rest; a missing row is passed as an invalid QVariant.
std::optional<QString> AmianteRepository::saveList(SurveyTable& table, const std::optional<QVariantMap>& row,
                                                   const QString& id, const QString& column,
                                                   const QStringList& values) {
  return JsonColumnRecovery::replace(table, dossier_->dir(), id, column, row ? row->value(column) : QVariant(),
                                     encodeTextList(values),
                                     [](const QString& text) { return tryParseTextList(text).has_value(); });
}

std::optional<QString> AmianteRepository::saveZpsoList(const QString& id, const QString& column,
                                                       const QStringList& values) {
  return saveList(zpsoTable_, zpso(id), id, column, values);
}

// The row is read just before the write, so replace() is given the content stored now and not what
// a screen last showed.
std::optional<QString> AmianteRepository::savePrelevementList(const QString& id, const QString& column,
                                                              const QStringList& values) {
  return saveList(prelevementTable_, prelevement(id), id, column, values);
}
