#include "features/erp/erp_form.h"

#include <QDate>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

#include "features/erp/erp_json.h"
#include "features/rapports/report_builders.h"
#include "shared/clock.h"

namespace erp {

namespace {

QString formFirstNonEmpty(std::initializer_list<Json> candidates) {
  for (const Json& c : candidates)
    if (!str(c).isEmpty()) return str(c);
  return {};
}

Json formFirstNonEmptyOrNull(std::initializer_list<Json> candidates) {
  const QString s = formFirstNonEmpty(candidates);
  return s.isEmpty() ? Json(nullptr) : Json(json::str(s));
}

QString formText(const Json& map, const char* key) { return str(at(map, {key})); }

Json formEtat(const Json& plan) {
  if (!formText(plan, "dateApprobation").isEmpty()) return "approuve";
  if (!formText(plan, "dateApplicationAnticipee").isEmpty()) return "anticipe";
  if (!formText(plan, "datePrescription").isEmpty()) return "prescrit";
  return nullptr;
}

Json formBestDate(const Json& plan) {
  return formFirstNonEmptyOrNull(
      {at(plan, {"dateApprobation"}), at(plan, {"dateApplicationAnticipee"}), at(plan, {"datePrescription"})});
}

QStringList formAleaLabels(const Json& list) {
  QStringList out;
  if (list.is_array())
    for (const Json& a : list) out << str(at(a, {"libelle"}));
  return out;
}

QString formLibelleRisques(const Json& plan) {
  QStringList labels;
  const QStringList all = formAleaLabels(at(plan, {"alea", "familleAlea", "aleaNiv1"})) +
                          formAleaLabels(at(plan, {"alea", "aleaNiv2"}));
  for (const QString& l : all)
    if (!l.isEmpty() && !labels.contains(l)) labels << l;
  const QString joined = labels.join(QStringLiteral(", "));
  return joined.isEmpty() ? formText(plan, "libelleGaspar") : joined;
}

Json formFamille(const Json& plan) {
  const QString code = str(at(plan, {"alea", "familleAlea", "famillePPR", "code"}));
  if (code == QLatin1String("PPRN") || code == QLatin1String("PPRM") || code == QLatin1String("PPRT"))
    return json::str(code);
  const QString libelle = formText(plan, "libelleGaspar");
  for (const char* f : {"PPRN", "PPRM", "PPRT"})
    if (libelle.contains(QLatin1String(f), Qt::CaseInsensitive)) return f;
  return nullptr;
}

Json formUnified(const Json& codNational, const Json& libelle, const Json& etat, const Json& bestDate,
                 const QString& risques, const Json& famille, const QString& libRisque) {
  Json u = Json::object();
  u["codNational"] = json::str(str(codNational));
  u["libelle"] = json::str(str(libelle));
  u["etat"] = etat;
  u["bestDate"] = bestDate;
  u["risques"] = json::str(risques);
  u["famille"] = famille;
  u["libRisque"] = json::str(libRisque);
  return u;
}

// A family of plans whose sources did not all answer, and none found: whether a
// plan applies is not known.
Json formUnknownBlock(bool technological) {
  Json b = Json::object();
  b["present"] = kIndisponible;
  b["etat"] = nullptr;
  b["date"] = "";
  if (technological) {
    b["effets"] = Json{{"toxique", false}, {"thermique", false}, {"surpression", false}};
    b["expropriation"] = kIndisponible;
    b["zonePrescription"] = kIndisponible;
    b["travauxLogement"] = nullptr;
  } else {
    b["risques"] = "";
    b["concerneTravaux"] = kIndisponible;
    b["travauxRealises"] = kIndisponible;
  }
  return b;
}

Json formNaturalBlock(const Json& plan) {
  Json b = Json::object();
  const bool present = !plan.is_null();
  b["present"] = present;
  b["etat"] = present ? at(plan, {"etat"}) : Json(nullptr);
  b["date"] = present ? json::str(toFrDate(at(plan, {"bestDate"}))) : "";
  b["risques"] = present ? json::str(formText(plan, "risques")) : "";
  b["concerneTravaux"] = present ? Json(nullptr) : Json("non");
  b["travauxRealises"] = present ? Json(nullptr) : Json("non");
  return b;
}

Json formTechBlock(const Json& plan) {
  Json b = Json::object();
  const bool present = !plan.is_null();
  const QString risques = formText(plan, "risques").toLower();
  b["present"] = present;
  Json etat = present ? at(plan, {"etat"}) : Json(nullptr);
  // The technological form has no "anticipated" box.
  if (etat == "anticipe") etat = "prescrit";
  b["etat"] = etat;
  b["date"] = present ? json::str(toFrDate(at(plan, {"bestDate"}))) : "";
  Json effets = Json::object();
  effets["toxique"] = present && risques.contains(QLatin1String("toxi"));
  effets["thermique"] = present && risques.contains(QLatin1String("thermi"));
  effets["surpression"] = present && matches(risques, QStringLiteral("surpression|souffle"));
  b["effets"] = effets;
  // Under a plan, whether the building lies in its expropriation sector or a
  // prescription zone is read on the plan's own map, which no source here gives:
  // left for the diagnostician to tick rather than "non". Without a plan, "non".
  b["expropriation"] = present ? Json(nullptr) : Json("non");
  b["zonePrescription"] = present ? Json(nullptr) : Json("non");
  b["travauxLogement"] = nullptr;
  return b;
}

// ---- HTML ----

const char* const kFormStyle = R"(
@page { size: A4; margin: 10mm; }
* { box-sizing: border-box; }
body { margin: 0; font-family: Helvetica, "Helvetica Neue", Arial, sans-serif; font-size: 10.5px; line-height: 1.3; color: #A8194B; }
.page { page-break-after: always; break-after: page; position: relative; }
.page.last { page-break-after: auto; break-after: auto; }
.rule { border-top: 2px dotted #A8194B; margin: 2px 0 6px; }
h1 { text-align: center; font-size: 22px; font-weight: bold; margin: 4px 0 8px; color: #8B0E3D; }
h1 span { font-weight: normal; }
.intro { margin: 0 0 8px; text-align: justify; }
table.addr { width: 100%; border-collapse: collapse; margin-bottom: 8px; }
table.addr th { background: #F5D9E2; border: 1.2px solid #A8194B; font-weight: bold; padding: 3px; text-align: left; }
table.addr td { border: 1.2px solid #A8194B; padding: 3px; }
input.t { width: 100%; border: 0; border-bottom: 1px solid #A8194B; font: inherit; color: #8B0E3D; background: transparent; padding: 1px 2px; }
section { border: 1.2px solid #A8194B; margin-bottom: 7px; }
section > .head { background: #F5D9E2; font-weight: bold; padding: 3px 5px; border-bottom: 1.2px solid #A8194B; }
section > .body { padding: 4px 6px; }
.row { display: flex; align-items: center; margin: 3px 0; }
.row .mark { width: 12px; flex: none; }
.row .lbl { flex: 1; }
.row.sub { padding-left: 16px; }
.yn { flex: none; display: flex; align-items: center; gap: 4px; margin-left: 8px; }
.cb { display: inline-block; width: 12px; height: 12px; border: 1px solid #A8194B; vertical-align: middle;
      text-align: center; line-height: 11px; font-size: 10px; color: #A8194B; -webkit-appearance: none; appearance: none; }
.yn .cb { width: 20px; height: 12px; }
.na { flex: none; margin-left: 8px; font-weight: bold; font-style: italic; color: #8B0E3D; }
.strip { display: flex; align-items: center; gap: 5px; flex-wrap: wrap; margin: 4px 0; }
.strip sup { font-size: 7px; }
.strip .date { margin-left: auto; display: flex; align-items: center; gap: 4px; }
.strip .date input.t { width: 90px; }
.zones { display: flex; justify-content: space-between; margin: 4px 0; }
.zones .z { text-align: center; flex: 1; }
.notes { font-size: 9px; margin-top: 6px; }
.notes p { margin: 1px 0; }
.foot { display: flex; justify-content: space-between; font-size: 9px; margin-top: 8px; }
.pageno { text-align: right; font-size: 9px; }
.right-note { text-align: right; font-style: italic; font-size: 9px; }
.docs { border: 1.2px solid #A8194B; padding: 4px 6px; margin: 7px 0; }
.docs .t { font-weight: bold; margin-bottom: 3px; }
.docs div { margin: 2px 0; }
table.sign { width: 100%; border-collapse: collapse; margin: 7px 0; }
table.sign th { background: #F5D9E2; border: 1.2px solid #A8194B; padding: 3px; }
table.sign td { border: 1.2px solid #A8194B; padding: 3px 5px; height: 26px; vertical-align: top; width: 33%; }
.info { text-align: center; font-size: 9.5px; margin: 6px 0; }
)";

// A box of the form; data-v names the answer it stands for.
QString formBox(bool ticked, const QString& value) {
  return QStringLiteral("<span class=\"cb%1\" data-v=\"%2\">%3</span>")
      .arg(ticked ? QStringLiteral(" on") : QString(), value, ticked ? QStringLiteral("✓") : QString());
}

QString formYesNo(bool yes, bool no) {
  return QStringLiteral("<span class=\"yn\">%1 oui %2 non</span>")
      .arg(formBox(yes, QStringLiteral("oui")), formBox(no, QStringLiteral("non")));
}

bool formUnknown(const Json& value) { return value.is_string() && str(value) == QLatin1String(kIndisponible); }

// In place of the boxes of an answer whose source did not answer: no box is ticked.
QString formUnknownMark() {
  return QStringLiteral("<span class=\"na\">%1</span>").arg(QString::fromUtf8(kIndisponibleText));
}

// label is the form's own text (it may hold markup); value "oui", "non", "indisponible" or null.
QString formYnRow(const QString& label, const Json& value, bool sub = false) {
  const QString v = str(value);
  return QStringLiteral("<div class=\"row%1\"><span class=\"mark\">%2</span><span class=\"lbl\">%3</span>%4</div>")
      .arg(sub ? QStringLiteral(" sub") : QString(), sub ? QStringLiteral("&gt;") : QStringLiteral("■"), label,
           formUnknown(value) ? formUnknownMark() : formYesNo(v == QLatin1String("oui"), v == QLatin1String("non")));
}

QString formStatusStrip(const Json& etat, const Json& date, bool withAnticipe) {
  struct Option {
    const char* value;
    const char* label;
    const char* note;
  };
  QList<Option> options{{"prescrit", "prescrit", "1"}};
  if (withAnticipe) options << Option{"anticipe", "anticipé", "2"};
  options << Option{"approuve", "approuvé", "3"} << Option{"approuve-revise", "approuvé et en cours de révision", "4"};
  QString html = QStringLiteral("<div class=\"strip\">");
  bool first = true;
  for (const Option& o : options) {
    if (!first) html += QStringLiteral("<span>ou</span>");
    first = false;
    html += formBox(str(etat) == QLatin1String(o.value), QString::fromUtf8(o.value)) +
            QStringLiteral("<span>%1<sup>(%2)</sup></span>").arg(QString::fromUtf8(o.label), QLatin1String(o.note));
  }
  html += QStringLiteral("<span class=\"date\">date <input class=\"t\" type=\"text\" value=\"%1\"></span></div>")
              .arg(esc(date));
  return html;
}

QString formPresentRow(const QString& familyWord, const QString& star, const Json& block) {
  const bool present = isTrue(at(block, {"present"}));
  return QStringLiteral("<div class=\"row\"><span class=\"mark\">■</span><span class=\"lbl\">L'immeuble est situé dans "
                        "le périmètre d'un PPR <b>%1</b> %2</span>%3</div>")
      .arg(familyWord, star,
           formUnknown(at(block, {"present"})) ? formUnknownMark() : formYesNo(present, !present));
}

QString formPprBlock(const char* id, const QString& header, const QString& familyWord, const QString& star,
                     const QString& letter, const Json& block) {
  QString html = QStringLiteral("<section id=\"%1\"><div class=\"head\">%2</div><div class=\"body\">").arg(id, header);
  html += formPresentRow(familyWord, star, block);
  html += formStatusStrip(at(block, {"etat"}), at(block, {"date"}), true);
  html += QStringLiteral("<div>Si oui, les risques naturels pris en considération sont liés à :</div>"
                         "<input class=\"t\" type=\"text\" value=\"%1\">")
              .arg(esc(at(block, {"risques"})));
  html += formYnRow(QStringLiteral("L'immeuble est concerné par des prescriptions de travaux dans le règlement du PPR %1")
                        .arg(letter),
                    at(block, {"concerneTravaux"}), true);
  html += formYnRow(QStringLiteral("<b>Si oui</b>, les travaux prescrits ont été réalisés"), at(block, {"travauxRealises"}),
                    true);
  return html + QStringLiteral("</div></section>");
}

QString formPprtBlock(const Json& block) {
  QString html = QStringLiteral(
      "<section id=\"pprt\"><div class=\"head\">Situation de l'immeuble au regard d'un plan de prévention des risques "
      "technologiques (PPRT)</div><div class=\"body\">");
  html += formPresentRow(QStringLiteral("TECHNOLOGIQUES"), QStringLiteral("*"), block);
  html += formStatusStrip(at(block, {"etat"}), at(block, {"date"}), false);
  html += QStringLiteral("<div><b>Si oui</b>, les risques technologiques pris en considération dans le règlement du PPRT "
                         "ou, à défaut, dans l'arrêté de prescription, sont liés à :</div>");
  const Json effets = at(block, {"effets"});
  html += QStringLiteral("<div class=\"strip\">%1<span>effet toxique</span><span>ou</span>%2<span>effet thermique</span>"
                         "<span>ou</span>%3<span>effet de surpression</span></div>")
              .arg(formBox(isTrue(at(effets, {"toxique"})), QStringLiteral("toxique")),
                   formBox(isTrue(at(effets, {"thermique"})), QStringLiteral("thermique")),
                   formBox(isTrue(at(effets, {"surpression"})), QStringLiteral("surpression")));
  html += formYnRow(QStringLiteral("L'immeuble est situé en secteur d'expropriation ou de délaissement"),
                    at(block, {"expropriation"}), true);
  html += formYnRow(QStringLiteral("L'immeuble est situé en zone de prescription :"), at(block, {"zonePrescription"}), true);
  html += formYnRow(QStringLiteral("Si la transaction concerne un logement, les travaux prescrits par le règlement du PPRT "
                                   "ont été réalisés"),
                    at(block, {"travauxLogement"}), true);
  html += QStringLiteral(
      "<div class=\"row sub\"><span class=\"mark\">&gt;</span><span class=\"lbl\">Si la transaction ne concerne pas un "
      "logement, l'information sur le type de risques auxquels l'immeuble est exposé, sur leur gravité, leur probabilité "
      "et leur cinétique, ainsi que sur les mesures de protection, est jointe à l'acte de vente ou au contrat de location "
      "<sup>(5)</sup></span></div>");
  return html + QStringLiteral("</div></section>");
}

QString formZoneSismique(const Json& zone) {
  if (formUnknown(zone)) return QStringLiteral("<div class=\"zones\">%1</div>").arg(formUnknownMark());
  static const char* const labels[] = {"très faible", "faible", "modérée", "moyenne", "forte"};
  const std::optional<int> z = intOf(zone);
  QString html = QStringLiteral("<div class=\"zones\">");
  for (int i = 1; i <= 5; ++i)
    html += QStringLiteral("<div class=\"z\">%1 zone <b>%2</b><br>%3</div>")
                .arg(formBox(z == i, QString::number(i)), QString::number(i), QString::fromUtf8(labels[i - 1]));
  return html + QStringLiteral("</div>");
}

QString formSection(const char* id, const QString& header, const QString& body) {
  return QStringLiteral("<section id=\"%1\"><div class=\"head\">%2</div><div class=\"body\">%3</div></section>")
      .arg(id, header, body);
}

}  // namespace

QString str(const Json& value) { return textOf(value); }

std::optional<int> tileNumber(const Json& synth, const char* key, int of) {
  if (!synth.is_array()) return std::nullopt;
  for (const Json& t : synth) {
    if (str(at(t, {"key"})) != QLatin1String(key)) continue;
    const auto m = QRegularExpression(QStringLiteral("(\\d+)/%1").arg(of)).match(str(at(t, {"value"})));
    if (m.hasMatch()) return m.captured(1).toInt();
  }
  return std::nullopt;
}

QString esc(const QString& text) {
  QString out = ReportBuilders::esc(text);
  out.replace('"', QLatin1String("&quot;"));
  return out;
}

QString esc(const Json& value) { return esc(str(value)); }

QString toFrDate(const Json& date) {
  const QString s = str(date);
  if (s.isEmpty()) return {};
  static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
  static const QRegularExpression dmy(QStringLiteral("^(\\d{1,2})[/\\-](\\d{1,2})[/\\-](\\d{4})"));
  if (const auto m = iso.match(s); m.hasMatch())
    return m.captured(3) + '/' + m.captured(2) + '/' + m.captured(1);
  if (const auto m = dmy.match(s); m.hasMatch())
    return m.captured(1).rightJustified(2, '0') + '/' + m.captured(2).rightJustified(2, '0') + '/' + m.captured(3);
  return {};
}

QString todayFr() { return Clock::nowDateTime().date().toString(QStringLiteral("dd/MM/yyyy")); }

QStringList splitRisques(const QString& text) {
  QStringList parts;
  QString current;
  int depth = 0;
  for (const QChar c : text) {
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if ((c == ',' || c == ';') && depth == 0) {
      parts << current;
      current.clear();
    } else {
      current += c;
    }
  }
  parts << current;
  QStringList out;
  for (const QString& p : parts)
    if (!p.trimmed().isEmpty()) out << p.trimmed();
  return out;
}

Json fromErrial(const Json& plan) {
  QString libRisque;
  const QStringList niv1 = formAleaLabels(at(plan, {"alea", "familleAlea", "aleaNiv1"}));
  if (!niv1.isEmpty()) libRisque = niv1.first().toLower();
  return formUnified(at(plan, {"idGaspar"}), at(plan, {"libelleGaspar"}), formEtat(plan), formBestDate(plan),
                     formLibelleRisques(plan), formFamille(plan), libRisque);
}

Json fromWms(const Json& plan) {
  const QString num = formText(plan, "numRisque"), libRisque = formText(plan, "libRisque");
  const QString libAlea = formText(plan, "libAlea");
  const QString words = formText(plan, "libelle") + ' ' + libRisque;
  const char* famille = "PPRN";
  if (num == QLatin1String("21") || matches(words, QStringLiteral("technologique|PPRT|industriel")))
    famille = "PPRT";
  else if (num == QLatin1String("31") || matches(words, QStringLiteral("minier|PPRM")))
    famille = "PPRM";
  QString risques;
  if (QLatin1String(famille) == QLatin1String("PPRT"))
    risques = libAlea.isEmpty() ? libRisque : libAlea;
  else
    risques = libAlea.isEmpty() ? libRisque : libRisque + QStringLiteral(" (") + libAlea + ')';
  return formUnified(at(plan, {"codNational"}), at(plan, {"libelle"}),
                     formText(plan, "etat") == QLatin1String("approuve") ? "approuve" : "prescrit", formBestDate(plan),
                     risques, famille, libRisque.toLower());
}

Json mergePprs(const Json& errialPlans, const Json& wmsPlans) {
  QStringList order;
  QMap<QString, Json> byCode;
  if (errialPlans.is_array())
    for (const Json& p : errialPlans) {
      const Json u = fromErrial(p);
      const QString code = str(u["codNational"]);
      if (code.isEmpty()) continue;
      if (!byCode.contains(code)) order << code;
      byCode[code] = u;
    }
  if (wmsPlans.is_array())
    for (const Json& p : wmsPlans) {
      const Json u = fromWms(p);
      const QString code = str(u["codNational"]);
      if (code.isEmpty()) continue;
      if (!byCode.contains(code)) {
        order << code;
        byCode[code] = u;
      } else if (u["etat"] == "approuve" && byCode[code]["etat"] != "approuve") {
        byCode[code] = u;
      }
    }
  Json out = Json::array();
  for (const QString& code : order) out.push_back(byCode[code]);
  return out;
}

Json combineSameFamily(const Json& plans) {
  if (!plans.is_array() || plans.empty()) return nullptr;
  if (plans.size() == 1) return plans.front();
  QStringList hazards, seen;
  bool anyApproved = false;
  for (const Json& p : plans) {
    for (const QString& part : splitRisques(formText(p, "risques")))
      if (!seen.contains(part.toLower())) {
        seen << part.toLower();
        hazards << part;
      }
    anyApproved = anyApproved || p["etat"] == "approuve";
  }
  std::vector<Json> candidates;
  for (const Json& p : plans)
    if (!anyApproved || p["etat"] == "approuve") candidates.push_back(p);
  std::stable_sort(candidates.begin(), candidates.end(), [](const Json& a, const Json& b) {
    return formText(a, "bestDate") > formText(b, "bestDate");
  });
  const Json& best = candidates.front();
  Json etat = anyApproved ? Json("approuve") : at(best, {"etat"});
  if (etat.is_null()) etat = "prescrit";
  return formUnified(at(best, {"codNational"}), at(best, {"libelle"}), etat, at(best, {"bestDate"}),
                     hazards.join(QStringLiteral(", ")), at(best, {"famille"}), formText(best, "libRisque"));
}

Json buildErpFormData(const Json& avis, const Json& lookup, const QString& vendeurNom, const QString& acquereurNom,
                      const Json& old, const Json& pprsWms, const Json& rapport, const Json& synth,
                      const QStringList& failedSources) {
  const auto failed = [&failedSources](std::initializer_list<const char*> sources) {
    for (const char* source : sources)
      if (failedSources.contains(QLatin1String(source))) return true;
    return false;
  };
  // The notice comes from the parcel the cadastre gives.
  const bool noNotice = failed({"avis", "cadastre"});
  // Without a parcel no notice was asked for: its answers were not checked.
  const bool noParcel = !avis.is_object();
  // A yes/no answer: "oui" stands whatever else failed; "non" only when its sources answered.
  const auto answer = [](bool yes, bool unknown) { return Json(yes ? "oui" : unknown ? kIndisponible : "non"); };
  const Json commune = at(avis, {"summary", "commune"});
  const QString housenumber = formText(lookup, "housenumber"), street = formText(lookup, "street");
  const QString label = formText(lookup, "label");
  static const QRegularExpression postcodeGroup(QStringLiteral("\\b(\\d{5})\\b"));
  static const QRegularExpression trailing(QStringLiteral("[\\s,]+$"));
  static const QRegularExpression leading(QStringLiteral("^[\\s,]+"));
  const auto m = postcodeGroup.match(label);
  QString adresse, labelPostcode, labelRest;
  if (m.hasMatch()) {
    labelPostcode = m.captured(1);
    labelRest = label.mid(m.capturedEnd(1)).remove(leading).trimmed();
  }
  if (!housenumber.isEmpty() && !street.isEmpty()) {
    adresse = housenumber + ' ' + street;
  } else if (m.hasMatch()) {
    adresse = label.left(m.capturedStart(1)).remove(trailing).trimmed();
  } else {
    const QString head = label.section(',', 0, 0);
    adresse = head.isEmpty() ? label : head;
  }

  const Json merged = mergePprs(at(avis, {"planPreventionRisquesDTOs"}), pprsWms);
  Json pprn = Json::array(), pprm = Json::array(), pprt = Json::array();
  for (const Json& p : merged) {
    if (p["famille"] == "PPRN") pprn.push_back(p);
    else if (p["famille"] == "PPRM") pprm.push_back(p);
    else if (p["famille"] == "PPRT") pprt.push_back(p);
  }

  Json page2 = Json::object();
  std::optional<int> zone = tileNumber(synth, "seisme", 5);
  if (!zone) zone = intOf(at(commune, {"codeZoneSismicite"}));
  // The zone and the radon class come from the notice, the commune's zoning or the risk report.
  const bool zoningUnknown = noNotice || failed({"sismicite", "rapport"});
  page2["zoneSismique"] = zone && *zone >= 1 && *zone <= 5 ? Json(*zone)
                          : zoningUnknown                  ? Json(kIndisponible)
                                                           : Json(nullptr);
  std::optional<int> radon = tileNumber(synth, "radon", 3);
  if (!radon) radon = intOf(at(commune, {"classePotentielRadon"}));
  page2["radon3"] = radon ? Json(*radon == 3 ? "oui" : "non")
                    : noNotice || failed({"rapport"}) ? Json(kIndisponible)
                                                      : Json(nullptr);
  page2["sis"] = answer(listSize(at(avis, {"secteurInformationSolSurParcelleDTOs"})) +
                                listSize(at(avis, {"secteurInformationSolRayonParcelleDTOs"})) >
                            0,
                        noNotice || noParcel);
  page2["sinistres"] = nullptr;
  Json rtc = Json::object();
  rtc["communeExposee"] = answer(isTrue(at(avis, {"hasReculTraitCote"})) ||
                                    isTrue(at(rapport, {"risquesNaturels", "reculTraitCote", "present"})),
                                noNotice || noParcel || failed({"rapport"}));
  rtc["zoneDocUrbanisme"] = nullptr;
  rtc["horizon30"] = false;
  rtc["horizon100"] = false;
  rtc["prescriptions"] = nullptr;
  rtc["demolition"] = nullptr;
  page2["rtc"] = rtc;
  page2["old"] = answer(isTrue(at(old, {"inOld"})), failed({"old"}));

  const QString communeName =
      formFirstNonEmpty({at(commune, {"nomCommune"}), at(lookup, {"city"}), Json(json::str(labelRest))});
  Json form = Json::object();
  form["adresse"] = json::str(adresse);
  form["codePostal"] =
      json::str(formFirstNonEmpty({at(commune, {"codePostal"}), at(lookup, {"postcode"}), Json(json::str(labelPostcode))}));
  form["commune"] = json::str(communeName);
  // Plans come from the notice and from the map server's layers (mining plans with
  // the natural ones).
  // Without a parcel the property was placed against no plan of the notice: a plan the
  // map layers found is printed, but none found is not "non".
  const bool naturalUnknown = noNotice || noParcel || failed({"pprn"});
  const bool techUnknown = noNotice || noParcel || failed({"pprt"});
  const auto block = [](const Json& plans, bool unknown, bool technological) {
    const Json plan = combineSameFamily(plans);
    if (plan.is_null() && unknown) return formUnknownBlock(technological);
    return technological ? formTechBlock(plan) : formNaturalBlock(plan);
  };
  form["pprn1"] = block(pprn, naturalUnknown, false);
  form["pprn2"] = naturalUnknown ? formUnknownBlock(false) : formNaturalBlock(nullptr);
  form["pprm"] = block(pprm, naturalUnknown, false);
  form["pprt"] = block(pprt, techUnknown, true);
  form["page2"] = page2;
  form["vendeurNom"] = json::str(vendeurNom);
  form["acquereurNom"] = json::str(acquereurNom);
  form["signatureDate"] = json::str(todayFr());
  form["signatureLieu"] = json::str(communeName);
  return form;
}

QString renderErpFormHtml(const Json& form) {
  const Json page2 = at(form, {"page2"});
  const Json rtc = at(page2, {"rtc"});
  QString html = QStringLiteral("<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>État des risques</title>"
                                "<style>%1</style></head><body>")
                     .arg(QString::fromUtf8(kFormStyle));

  // ---- Page 1 ----
  html += QStringLiteral("<div class=\"page\"><div class=\"rule\"></div><h1>Etat <span>des</span> risques</h1>");
  html += QStringLiteral(
      "<p class=\"intro\">Cet état est établi par le vendeur ou le bailleur, le cas échéant avec l'aide d'un professionnel, "
      "sur la base des informations mises à disposition par le préfet. Il informe l'acquéreur ou le locataire des risques "
      "naturels, miniers et technologiques, de la pollution des sols et du recul du trait de côte auxquels l'immeuble est "
      "exposé. Il est annexé à la promesse de vente ou, à défaut, à l'acte de vente, ainsi qu'au contrat de location, et "
      "il est remis à l'acquéreur ou au locataire dès la première visite de l'immeuble. Il doit dater de moins de six mois "
      "et être mis à jour, si nécessaire, lors de la signature de l'acte ou du contrat.</p>");
  html += QStringLiteral(
              "<table class=\"addr\"><tr><th>Adresse de l'immeuble ou numéro de la ou des parcelles concernées</th>"
              "<th>Code postal ou code Insee</th><th>Nom de la commune</th></tr><tr>"
              "<td><input class=\"t\" type=\"text\" value=\"%1\"></td><td><input class=\"t\" type=\"text\" value=\"%2\"></td>"
              "<td><input class=\"t\" type=\"text\" value=\"%3\"></td></tr></table>")
              .arg(esc(at(form, {"adresse"})), esc(at(form, {"codePostal"})), esc(at(form, {"commune"})));
  html += formPprBlock("pprn1",
                       QStringLiteral("Situation de l'immeuble au regard d'un ou plusieurs plans de prévention des risques "
                                      "naturels (PPRN)"),
                       QStringLiteral("NATURELS"), QStringLiteral("*"), QStringLiteral("N"), at(form, {"pprn1"}));
  html += formPprBlock("pprn2",
                       QStringLiteral("Situation de l'immeuble au regard d'un autre plan de prévention des risques naturels "
                                      "(PPRN)"),
                       QStringLiteral("NATURELS"), QStringLiteral("**"), QStringLiteral("N"), at(form, {"pprn2"}));
  html += formPprBlock("pprm",
                       QStringLiteral("Situation de l'immeuble au regard d'un plan de prévention des risques miniers (PPRM)"),
                       QStringLiteral("MINIERS"), QStringLiteral("*"), QStringLiteral("M"), at(form, {"pprm"}));
  html += formPprtBlock(at(form, {"pprt"}));
  html += QStringLiteral(
      "<div class=\"notes\">"
      "<p>* Vérifier l'état actuel du plan sur le site ERRIAL (errial.georisques.gouv.fr) ou auprès de la préfecture.</p>"
      "<p>** À compléter lorsque plusieurs PPRN s'appliquent à l'immeuble.</p>"
      "<p>(1) Prescrit : le plan est en cours d'élaboration ; l'arrêté de prescription fixe le périmètre mis à l'étude et "
      "les risques pris en compte.</p>"
      "<p>(2) Anticipé : le préfet a rendu certaines dispositions du projet de plan immédiatement opposables.</p>"
      "<p>(3) Approuvé : le plan a été approuvé par arrêté préfectoral et vaut servitude d'utilité publique.</p>"
      "<p>(4) Approuvé et en cours de révision : le plan approuvé s'applique pendant que sa révision est menée.</p>"
      "<p>(5) Information recommandée mais non obligatoire.</p></div>"
      "<div class=\"pageno\">page 1/2</div></div>");

  // ---- Page 2 ----
  html += QStringLiteral("<div class=\"page last\"><div class=\"pageno\">page 2/2</div>");
  html += formSection("sismique", QStringLiteral("Situation de l'immeuble au regard du zonage sismique règlementaire"),
                      QStringLiteral("<div class=\"row\"><span class=\"mark\">■</span><span class=\"lbl\">L'immeuble se "
                                     "situe dans une zone de sismicité classée en</span></div>") +
                          formZoneSismique(at(page2, {"zoneSismique"})));
  html += formSection("radon", QStringLiteral("Situation de l'immeuble au regard du zonage règlementaire à potentiel radon"),
                      formYnRow(QStringLiteral("L'immeuble se situe dans une commune à potentiel radon classée en niveau 3"),
                                at(page2, {"radon3"})));
  html += formSection("sis", QStringLiteral("Information relative à la pollution des sols"),
                      formYnRow(QStringLiteral("Le terrain est situé en secteur d'information sur les sols (SIS)"),
                                at(page2, {"sis"})));
  html += formSection(
      "sinistres",
      QStringLiteral("Information relative aux sinistres indemnisés par l'assurance à la suite d'une catastrophe N/M/T*"),
      QStringLiteral("<div class=\"right-note\">* catastrophe naturelle, minière ou technologique</div>") +
          formYnRow(QStringLiteral("L'immeuble a-t-il donné lieu au versement d'une indemnité à la suite d'une "
                                   "catastrophe N/M/T*?"),
                    at(page2, {"sinistres"})));
  html += formSection(
      "rtc", QStringLiteral("Situation de l'immeuble au regard du recul du trait de côte (RTC)"),
      formYnRow(QStringLiteral("L'immeuble est-il situé sur une commune exposée au recul du trait de côte et listée par "
                               "décret n° 2022-750 du 29 avril 2022 ?"),
                at(rtc, {"communeExposee"})) +
          formYnRow(QStringLiteral("L'immeuble est situé dans une zone exposée au recul du trait de côte identifiée par un "
                                   "document d'urbanisme (www.geoportail-urbanisme.gouv.fr)"),
                    at(rtc, {"zoneDocUrbanisme"})) +
          QStringLiteral("<div class=\"strip\"><b>Si oui,</b> l'horizon temporel d'exposition au recul du trait de côte "
                         "est :%1<span>d'ici à trente ans</span><span>ou</span>%2<span>compris entre trente et cent "
                         "ans</span></div>")
              .arg(formBox(isTrue(at(rtc, {"horizon30"})), QStringLiteral("horizon30")),
                   formBox(isTrue(at(rtc, {"horizon100"})), QStringLiteral("horizon100"))) +
          formYnRow(QStringLiteral("L'immeuble est-il concerné par des prescriptions applicables à cette zone ?"),
                    at(rtc, {"prescriptions"}), true) +
          formYnRow(QStringLiteral("L'immeuble est-il concerné par une obligation de démolition et de remise en état à "
                                   "réaliser ?"),
                    at(rtc, {"demolition"}), true));
  html += formSection("old", QStringLiteral("Information relative aux obligations légales de débroussaillement (OLD)"),
                      formYnRow(QStringLiteral("Le terrain est situé à l'intérieur du zonage informatif des obligations "
                                               "légales de débroussaillement ?"),
                                at(page2, {"old"})));
  html += QStringLiteral(
      "<div class=\"docs\"><div class=\"t\">Documents à fournir obligatoirement :</div>"
      "<div>♦ Extrait de la cartographie réglementaire et du règlement du ou des plans de prévention concernés □</div>"
      "<div>♦ Fiche d'information sur le risque sismique, pour un immeuble situé en zone de sismicité 2 à 5 □</div>"
      "<div>♦ Fiche d'information sur le radon, pour un immeuble situé dans une commune à potentiel radon de niveau 3 □</div>"
      "<div>♦ Extrait du document d'urbanisme indiquant les prescriptions applicables à la zone exposée au recul du trait "
      "de côte □</div>"
      "<div>♦ Fiche d'information sur les obligations légales de débroussaillement □</div>"
      "<div>♦ Liste des arrêtés de catastrophe naturelle, minière ou technologique ayant donné lieu au versement d'une "
      "indemnité □</div></div>");
  html += QStringLiteral(
              "<table class=\"sign\"><tr><th>Vendeur / Bailleur</th><th>Date / Lieu</th><th>Acquéreur / Locataire</th></tr>"
              "<tr><td>Nom : %1</td><td>Lieu : %2</td><td>Nom : %3</td></tr>"
              "<tr><td>Signature :</td><td>Date : %4</td><td>Signature :</td></tr></table>")
              .arg(esc(at(form, {"vendeurNom"})), esc(at(form, {"signatureLieu"})), esc(at(form, {"acquereurNom"})),
                   esc(at(form, {"signatureDate"})));
  html += QStringLiteral(
      "<p class=\"info\">Les informations sur les risques auxquels l'immeuble est exposé sont consultables sur le site "
      "Géorisques (www.georisques.gouv.fr) ; les documents d'urbanisme, sur le Géoportail de l'urbanisme "
      "(www.geoportail-urbanisme.gouv.fr).</p>");
  html += QStringLiteral(
      "<div class=\"foot\"><span><b>Etat</b> des <b>risques, pollutions</b> et <b>sols</b> — en application des articles "
      "<b>L.125-5, L.125-6</b> et <b>L.125-7</b> du code de l'environnement</span><span>MTEECPR / DGPR Janvier "
      "2025</span></div></div></body></html>");
  return html;
}

}  // namespace erp
