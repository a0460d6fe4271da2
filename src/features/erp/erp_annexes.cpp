/*
 * Builds the risk annexes of a report as a PDF in memory and hands the bytes to a callback. One
 * shared job carries the page position, painter and report through a chain of steps: base map, one
 * map per risk layer, disaster decrees, prevention plans, then listed sites and the footer. Each
 * step starts the next one, often from a download's callback, so the drawing order is the order of
 * the calls and the job lives as long as a callback holds it. A failed image leaves its map poorer
 * but the chain goes on; an exception closes the document early.
 */
#include "features/erp/erp_annexes.h"

#include <QBuffer>
#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <memory>
#include <vector>

#include "features/erp/erp_form.h"
#include "features/erp/erp_json.h"
#include "features/erp/erp_sources.h"
#include "services/service_urls.h"
#include "shared/http_client.h"

namespace erp {

namespace {

// Page geometry in points from the top-left corner: A4 portrait, one column.
constexpr double kLeft = 40;
constexpr double kRight = 555;
constexpr double kWidth = kRight - kLeft;
constexpr double kMapHeight = 333;  // 515 × 310 ÷ 480, rounded
// Tested before a row is drawn, so a row may still start at 782: at size 8 it takes 18 points and
// ends at 800, above the footer at 814.
constexpr double kBreakAt = 782;
// One step for the base map, nine for the risk layers, one for the decrees and one for the plans.
// A layer added to the table needs this raised by one, or the percentage reaches its cap too soon.
constexpr int kAnnexSteps = 12;
// Limits the rows, not the count in the title: with 45 sites the title says 45 and the table shows
// 30.
constexpr int kMaxSites = 30;

const QColor kBlack(0, 0, 0);
const QColor kTitleBg(242, 237, 247);
const QColor kLightBg(245, 245, 250);
const QColor kWhite(255, 255, 255);
const QColor kRed(219, 38, 38);
const QColor kPurple(107, 46, 133);
const QColor kGray(102, 102, 102);
const QColor kPlaceholder(237, 237, 237);

// One map: a main layer and the extras drawn over it in order, each extra a pair of layer name and
// server key. The server key is matched in annexLayerUrl, where "risques" picks one service path
// and any other value the second.
struct ErpRiskLayer {
  const char* layer;
  const char* title;
  const char* server;
  std::vector<std::pair<const char*, const char*>> extras;
};

// Static, so the references the drawing steps take to an entry stay valid between downloads. The
// order here is the order of the maps in the document.
const std::vector<ErpRiskLayer>& riskLayers() {
  static const std::vector<ErpRiskLayer> layers = {
      {"ALEARG", "Retrait-gonflement des argiles (2025)", "risques", {}},
      {"risq_zonage_sismique", "Zonage sismique", "errial", {}},
      {"risq_radon", "Potentiel radon", "errial", {}},
      {"ALEA_SYNT_INOND_01FOR", "Inondation (aléa fort)", "errial", {}},
      {"PPRN_ZONE_MVT", "Mouvement de terrain (PPR + évènements)", "risques", {{"MVT_LOCALISE", "risques"}}},
      {"PPRN_ZONE_FEU",
       "Feu de forêt (PPR + SUP + commune)",
       "risques",
       {{"SUP_FEU", "risques"}, {"PPRN_COMMUNE_RISQFEU", "risques"}}},
      {"ZONAGE_OLD", "Obligations Légales de Débroussaillement (OLD)", "risques", {}},
      {"ppr_georisques", "Périmètres PPR (tous risques)", "errial", {}},
      {"TRI_ALEA", "Zones inondation TRI", "errial", {}},
  };
  return layers;
}

QFont annexFont(bool bold, double size) {
  // Liberation Sans has Helvetica's metrics.
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::Helvetica);
  font.setPointSizeF(size);
  font.setBold(bold);
  return font;
}

QString hostOf(const QString& base) { return QUrl(base).host(); }

QStringList texts(std::initializer_list<QString> list) { return QStringList(list); }

// The pages and the drawing state of one annex run; the downloads between the
// drawing steps come one after the other.
struct ErpAnnexJob {
  // Copied, as are the services below, because the steps go on after addErpAnnexPages has
  // returned.
  Json report;
  ErpProgress progress;
  const QObject* context = nullptr;
  std::function<void(QByteArray)> done;
  ErpPdfServices services;
  QDate today;
  std::unique_ptr<ErpSources> ownSources;

  // The order of these four members matters: the buffer writes into bytes, the writer into the
  // buffer and the painter on the writer. Members are destroyed in reverse, so each one goes
  // before what it depends on.
  QByteArray bytes;
  QBuffer buffer{&bytes};
  std::unique_ptr<QPdfWriter> writer;
  QPainter painter;
  bool firstPageUsed = false;
  // Where the next block starts on the current page. The draw helpers don't move it: they return
  // the next position and the caller stores it.
  double top = 0;
  int stepCount = 0;
  std::optional<QImage> baseMap;
  double lat = 0;
  double lon = 0;

  // Maps the steps onto 78 to 94 percent: the first gives 78 + round(16 × 1 ÷ 12) = 79, the
  // twelfth 94, and the cap holds for any further one. The step is counted even when nobody
  // listens.
  void step(const QString& text) {
    ++stepCount;
    const int percent = std::min(94, 78 + int(std::lround(16.0 * stepCount / kAnnexSteps)));
    if (!progress) return;
    try {
      progress(text, percent);
    } catch (...) {
      // Progress is a view of the work: its faults don't stop it.
    }
  }

  // The painter already has a page open once it has begun, so the first call only notes that;
  // asking the writer for one there would leave a blank page in front.
  void newPage() {
    if (firstPageUsed) writer->newPage();
    firstPageUsed = true;
  }

  // Single-line drawing turns a line break in the value into a space, so a long or multi-line
  // value can't run down over the next row.
  void text(const QRectF& box, const QString& value, bool bold, double size, const QColor& colour) {
    painter.setFont(annexFont(bold, size));
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, value);
  }

  // The band is 20 high and reaches 4 points past the column on both sides; the returned position
  // leaves a gap of 6 below it.
  double drawTitle(const QString& value, double at) {
    painter.fillRect(QRectF(36, at, 559 - 36, 20), kTitleBg);
    text(QRectF(kLeft, at + 3, kWidth, 18), value, true, 13, kPurple);
    return at + 26;
  }

  // The widths decide the columns: a missing cell is drawn empty and a surplus one is ignored. The
  // tables here use widths that add up to 515, the full column. Returns the top of the next row,
  // 17 points lower at size 7.
  double drawTableRow(const QStringList& cells, const std::vector<double>& widths, bool bold, const QColor& fill,
                      double at, double size) {
    painter.fillRect(QRectF(kLeft, at, kWidth, size + 8), fill);
    double x = kLeft;
    for (size_t i = 0; i < widths.size(); ++i) {
      const double w = widths[i];
      QString cell = i < size_t(cells.size()) ? cells[qsizetype(i)] : QString();
      // Text is cut by an estimate of half the font size per character, not by measuring: a column
      // of 180 at size 7 keeps floor(180 ÷ 3.5) = 51 characters.
      const int n = int(std::floor(w / (0.5 * size)));
      if (n > 0 && cell.size() > n) cell = cell.left(n);
      text(QRectF(x + 4, at + 2, w - 4, size + 4), cell, bold, size, kBlack);
      x += w;
    }
    painter.setPen(QPen(kGray, 0.5));
    painter.drawLine(QPointF(kLeft, at + size + 9), QPointF(kRight, at + size + 9));
    return at + size + 10;
  }

  // Gives the callback an image or nothing, whatever went wrong: bad address, status other than
  // 200 or unreadable data. With an invalid address the callback runs at once, before this
  // returns, so callers must not count on a delay.
  void fetchImage(const QUrl& url, std::function<void(std::optional<QImage>)> then) {
    if (!url.isValid()) return then(std::nullopt);
    HttpClient* http = services.http ? services.http : &HttpClient::shared();
    http->get(url, services.annexTimeoutMs, context, [then](const HttpResponse& response) {
      then(annexBitmap(response.status == 200 ? std::optional<QByteArray>(response.body) : std::nullopt));
    });
  }

  // The sources given by the caller win; otherwise one is made on first use and kept in the job,
  // since its lookup answers after the calling step is over.
  ErpSources& sources() {
    if (services.sources) return *services.sources;
    if (!ownSources) ownSources = std::make_unique<ErpSources>(ErpEndpoints::fromSettings(), services.http);
    return *ownSources;
  }
};

using ErpAnnexJobPtr = std::shared_ptr<ErpAnnexJob>;

// The painter must end first: that is when the PDF's closing part is written to the buffer. Only
// then are the bytes a complete document to pass on.
void annexEnd(const ErpAnnexJobPtr& job) {
  if (job->painter.isActive()) job->painter.end();
  job->buffer.close();
  job->done(job->bytes);
}

// Runs one drawing step; a fault ends the annexes with the pages drawn so far.
template <typename Fn>
void annexGuard(const ErpAnnexJobPtr& job, Fn fn) {
  // A guard covers only what runs during its call, so every download callback needs one of its
  // own. When guards are nested the inner one catches a drawing fault, and the outer one doesn't
  // end the job again.
  try {
    fn();
  } catch (const std::exception&) {
    annexEnd(job);
  }
}

void annexFooter(const ErpAnnexJobPtr& job) {
  job->text(QRectF(kLeft, 814, kWidth, 12),
            QStringLiteral("Annexes générées le %1 · Source Géorisques (%2) · BRGM")
                .arg(job->today.toString(QStringLiteral("dd/MM/yyyy")), hostOf(ServiceUrls::riskPdf())),
            false, 7, kGray);
  annexEnd(job);
}

// Last step of the chain; both of its ways out go through annexFooter, which ends the job. It
// always starts a page, so the text has room whatever the decrees left.
void annexPlansAndSites(const ErpAnnexJobPtr& job) {
  job->step(QStringLiteral("Chargement des plans de prévention (PPR)"));
  const Json avis = at(job->report, {"avis"});
  job->newPage();
  job->top = job->drawTitle(QStringLiteral("Plans de prévention des risques (PPR)"), 40);

  // A notice that was not fetched says nothing of plans or sites: neither is said absent.
  const QStringList failed = ErpSources::failedSources(job->report);
  const bool noticeUnknown = ErpSources::noticeUnknown(job->report);
  // Two reasons for not knowing: the notice or the parcel lookup failed, or neither failed and the
  // address has no known parcel.
  const QString unknown = QString::fromUtf8(kIndisponibleText) +
                          (failed.contains(QLatin1String("avis")) || failed.contains(QLatin1String("cadastre"))
                               ? QStringLiteral(" : l'avis ERRIAL de la parcelle n'a pas pu être obtenu.")
                               : QStringLiteral(" : aucune parcelle cadastrale n'est connue pour cette adresse."));
  std::vector<Json> plans;
  // The plans are copied because the list lives only as long as this if statement. Entries that
  // aren't objects are dropped here, before the emptiness test.
  if (const Json list = at(avis, {"planPreventionRisquesDTOs"}); list.is_array())
    for (const Json& plan : list)
      if (plan.is_object()) plans.push_back(plan);
  if (plans.empty() && noticeUnknown) {
    job->text(QRectF(kLeft, job->top, kWidth, 14), unknown, true, 9, kGray);
    job->top += 16 + 16;
  } else if (plans.empty()) {
    job->text(QRectF(kLeft, job->top, kWidth, 14),
              QStringLiteral("Aucun PPR ne concerne directement ce bien selon Géorisques."), false, 9, kGray);
    job->top += 16 + 16;
  } else {
    const std::vector<double> widths = {180, 100, 85, 150};
    const QStringList header = texts({"Document", "Procédure", "Approbation", "Aléas"});
    job->top = job->drawTableRow(header, widths, true, kLightBg, job->top, 8);
    // Counts across page breaks, so the row shading keeps alternating on the next page.
    int row = 0;
    for (const Json& plan : plans) {
      // The plans table goes on like the other tables rather than off the page.
      if (job->top > kBreakAt) {
        job->newPage();
        job->top = job->drawTitle(QStringLiteral("Plans de prévention des risques (suite)"), 40);
        job->top = job->drawTableRow(header, widths, true, kLightBg, job->top, 8);
      }
      QString procedure = textOf(at(plan, {"modeleProcedure"}));
      const QString longForm = QStringLiteral("Plan de Prévention des Risques ");
      // The long form alone has 31 characters, and this column keeps 28 at size 7: without the
      // short form the kind of plan would be cut off. "Plan de Prévention des Risques naturels"
      // becomes "PPR naturels".
      if (const qsizetype i = procedure.indexOf(longForm); i >= 0) procedure.replace(i, longForm.size(), "PPR ");
      QString date = textOf(at(plan, {"dateApprobation"}));
      // A plan with a null approval date shows its prescription date in the same column. Below,
      // only the first ten characters are kept, which is the day part of an ISO date and time.
      if (at(plan, {"dateApprobation"}).is_null()) date = textOf(at(plan, {"datePrescription"}));
      const auto labels = [](const Json& list) {
        QStringList out;
        if (list.is_array())
          for (const Json& item : list) out << textOf(at(item, {"libelle"}));
        return out.join(QStringLiteral(", "));
      };
      QString hazards = labels(at(plan, {"alea", "familleAlea", "aleaNiv1"}));
      // The second level of hazards is read only when the first gives no label.
      if (hazards.isEmpty()) hazards = labels(at(plan, {"alea", "aleaNiv2"}));
      job->top = job->drawTableRow({textOf(at(plan, {"libelleGaspar"})), procedure, date.left(10), hazards}, widths,
                                   false, row % 2 == 0 ? kWhite : kLightBg, job->top, 7);
      ++row;
    }
    job->top += 16;
  }

  // Ties a list of the notice to the type and distance shown for its entries. The order of the
  // table is the order of the rows, so it also decides which sites fall within the row limit.
  struct SiteList {
    const char* key;
    const char* type;
    bool onParcel;
  };
  const SiteList lists[] = {
      {"installationClasseeSurParcelleDTOs", "ICPE", true},
      {"installationClasseeRayonParcelleDTOs", "ICPE", false},
      {"siteIndustrielBasiasSurParcelleDTOs", "BASIAS", true},
      {"siteIndustrielBasiasRayonParcelleDTOs", "BASIAS", false},
      {"siteIndustrielBasolSurParcelleDTOs", "BASOL", true},
      {"siteIndustrielBasolRayonParcelleDTOs", "BASOL", false},
      {"secteurInformationSolSurParcelleDTOs", "SIS", true},
      {"secteurInformationSolRayonParcelleDTOs", "SIS", false},
  };
  std::vector<Json> sites;
  for (const SiteList& list : lists) {
    const Json entries = at(avis, {list.key});
    if (!entries.is_array()) continue;
    for (const Json& entry : entries) {
      // An entry that isn't an object becomes an empty one, so it still counts and gets a row with
      // a dash for its name. The two added keys are set on a copy and leave the report as it was.
      Json site = entry.is_object() ? entry : Json::object();
      site["_type"] = list.type;
      site["_dist"] = list.onParcel ? "Sur parcelle" : "< 500m";
      sites.push_back(std::move(site));
    }
  }
  // Plans may be listed even then, so the sites are tested on their own. The title used here
  // carries no count, as a zero would read as a finding.
  if (sites.empty() && noticeUnknown) {
    job->top = job->drawTitle(QStringLiteral("Sites et sols pollués"), job->top);
    job->text(QRectF(kLeft, job->top, kWidth, 14), unknown, true, 9, kGray);
    job->top += 16;
    return annexFooter(job);
  }
  job->top = job->drawTitle(QStringLiteral("Sites et sols pollués (%1 site(s) à proximité)").arg(sites.size()),
                            job->top);
  if (!sites.empty()) {
    const std::vector<double> widths = {60, 200, 80, 80, 95};
    const QStringList header = texts({"Type", "Nom / Identifiant", "Distance", "Adresse", "Commune"});
    job->top = job->drawTableRow(header, widths, true, kLightBg, job->top, 8);
    for (size_t i = 0; i < sites.size() && i < size_t(kMaxSites); ++i) {
      if (job->top > kBreakAt) {
        job->newPage();
        job->top = job->drawTitle(QStringLiteral("Sites et sols pollués (suite)"), 40);
        job->top = job->drawTableRow(header, widths, true, kLightBg, job->top, 8);
      }
      const Json& site = sites[i];
      QString name;
      // The first of these that has text is the name shown.
      for (const char* key : {"raisonSociale", "identifiant", "nom"}) {
        name = textOf(at(site, {key}));
        if (!name.isEmpty()) break;
      }
      if (name.isEmpty()) name = QStringLiteral("—");
      job->top = job->drawTableRow({textOf(at(site, {"_type"})), name, textOf(at(site, {"_dist"})),
                                    textOf(at(site, {"adresse"})).left(30), textOf(at(site, {"codeINSEE"}))},
                                   widths, false, i % 2 == 0 ? kWhite : kLightBg, job->top, 7);
    }
  }
  annexFooter(job);
}

// Finds the commune code in the address lookup, else in the notice's summary, else in the cadastre
// answer, and asks for the decrees with it.
void annexDecrees(const ErpAnnexJobPtr& job) {
  const Json lookup = at(job->report, {"lookup"});
  const Json commune = at(job->report, {"avis", "summary", "commune"});
  QString insee = textOf(at(lookup, {"citycode"}));
  if (insee.isEmpty()) insee = textOf(at(commune, {"codeINSEE"}));
  if (insee.isEmpty()) insee = textOf(at(job->report, {"cadastre", "codeInsee"}));
  QString town = textOf(at(commune, {"nomCommune"}));
  if (town.isEmpty()) town = textOf(at(lookup, {"city"}));

  // Captures the job and the town by value because it may run long after this function has
  // returned. It also starts the next step, so it must be called on every path or the document
  // never ends.
  const auto draw = [job, town](const Json& decrees) {
    annexGuard(job, [&] {
      job->step(QStringLiteral("Chargement des arrêtés de catastrophes naturelles"));
      // With no decrees no page is added, but the step is already counted and the chain goes on to
      // the plans.
      const int count = decrees.is_array() ? int(decrees.size()) : 0;
      if (count > 0) {
        const std::vector<double> widths = {100, 170, 80, 80, 85};
        const QStringList header = texts({"N° arrêté", "Risque", "Début", "Fin", "Publication JO"});
        job->newPage();
        job->top = job->drawTitle(
            QStringLiteral("Arrêtés de catastrophe naturelle — %1 (%2)").arg(town).arg(count), 40);
        job->top = job->drawTableRow(header, widths, true, kLightBg, job->top, 8);
        for (int i = 0; i < count; ++i) {
          if (job->top > kBreakAt) {
            job->newPage();
            job->top = job->drawTitle(QStringLiteral("Arrêtés Cat-Nat (suite)"), 40);
            job->top = job->drawTableRow(header, widths, true, kLightBg, job->top, 8);
          }
          const Json& d = decrees[size_t(i)];
          job->top = job->drawTableRow({textOf(at(d, {"code_national_catnat"})), textOf(at(d, {"libelle_risque_jo"})),
                                        textOf(at(d, {"date_debut_evt"})), textOf(at(d, {"date_fin_evt"})),
                                        textOf(at(d, {"date_publication_jo"}))},
                                       widths, false, i % 2 == 0 ? kWhite : kLightBg, job->top, 7);
        }
        job->text(QRectF(kLeft, job->top + 4, kWidth, 12),
                  QStringLiteral("Total : %1 arrêté(s) de catastrophe naturelle").arg(count), true, 8, kPurple);
        job->top += 16;
      }
      annexPlansAndSites(job);
    });
  };
  // Without a code there is nothing to ask for: an empty list keeps the chain going.
  if (insee.isEmpty()) return draw(Json::array());
  job->sources().fetchCatNat(insee, job->context, draw);
}

// Declared ahead because the two functions call each other: a map starts its overlays, and the
// last overlay starts the next map.
void annexMap(const ErpAnnexJobPtr& job, size_t index);

// The main layer and the extra overlays of one map, one download at a time.
void annexOverlay(const ErpAnnexJobPtr& job, size_t index, size_t overlay, QRectF frame) {
  const ErpRiskLayer& layer = riskLayers()[index];
  // Overlay 0 is the main layer and 1 to extras.size() are the extras. The forest fire map has two
  // extras, so 0, 1 and 2 are downloaded and 3 comes here to finish the map.
  if (overlay > layer.extras.size()) {
    return annexGuard(job, [&] {
      // The middle of the frame: 40 + 515 ÷ 2 = 297.5 across and 333 ÷ 2 = 166.5 down. The
      // requested area is centred on the address, so that is where the marker belongs. It is drawn
      // last to stay above the overlays.
      const QPointF centre(297.5, frame.top() + 166.5);
      job->painter.setPen(Qt::NoPen);
      job->painter.setBrush(kRed);
      job->painter.drawEllipse(centre, 6, 6);
      job->painter.setBrush(kWhite);
      job->painter.drawEllipse(centre, 3, 3);
      // Without this the frame's rectangle would be filled white over the finished map.
      job->painter.setBrush(Qt::NoBrush);
      job->painter.setPen(QPen(kGray, 0.5));
      job->painter.drawRect(frame);
      job->top = frame.bottom() + 10;
      annexMap(job, index + 1);
    });
  }
  const auto [name, server] =
      overlay == 0 ? std::pair<const char*, const char*>(layer.layer, layer.server) : layer.extras[overlay - 1];
  job->fetchImage(annexLayerUrl(QString::fromLatin1(name), QString::fromLatin1(server), job->lat, job->lon),
                  [job, index, overlay, frame](std::optional<QImage> image) {
                    annexGuard(job, [&] {
                      if (image) {
                        // Save and restore keep the opacity to this image; the titles and lines
                        // drawn later stay solid.
                        job->painter.save();
                        job->painter.setOpacity(0.65);
                        job->painter.drawImage(frame, *image);
                        job->painter.restore();
                      }
                      annexOverlay(job, index, overlay + 1, frame);
                    });
                  });
}

void annexMap(const ErpAnnexJobPtr& job, size_t index) {
  if (index >= riskLayers().size()) return annexDecrees(job);
  const ErpRiskLayer& layer = riskLayers()[index];
  // Two maps fit on a page. On the first, the top goes from 82 to 439 after one map, and 439 + 363
  // = 802 just fits; after the second it is 796 and a new page starts. A taller map or title would
  // leave one per page.
  if (job->top + kMapHeight + 30 > 802) {
    job->newPage();
    job->top = job->drawTitle(QStringLiteral("Cartes des risques (suite)"), 40) + 10;
  }
  job->step(QStringLiteral("Téléchargement : ") + QString::fromUtf8(layer.title));
  job->text(QRectF(kLeft, job->top, kWidth, 14), QString::fromUtf8(layer.title), true, 10, kPurple);
  const QRectF frame(kLeft, job->top + 14, kWidth, kMapHeight);
  // The base map is fetched once and drawn again under each layer. Without it the overlays go on a
  // plain grey frame.
  if (job->baseMap)
    job->painter.drawImage(frame, *job->baseMap);
  else
    job->painter.fillRect(frame, kPlaceholder);
  annexOverlay(job, index, 0, frame);
}

}  // namespace

// Longitude comes before latitude, the order WMS 1.1.1 uses for EPSG:4326. The area spans 0.03 by
// 0.0195 degrees, close to the 480 by 310 shape of the image.
QString annexBbox(double lat, double lon) {
  const auto c = [](double v) { return ErpSources::coordinate(v); };
  return c(lon - 0.015) + ',' + c(lat - 0.00975) + ',' + c(lon + 0.015) + ',' + c(lat + 0.00975);
}

QUrl annexOsmUrl(double lat, double lon) {
  return serviceRequestUrl(ServiceUrls::osmWms(),
                           "/osm/service?service=WMS&request=GetMap&version=1.1.1&layers=OSM-WMS&styles=&format=image/"
                           "png&srs=EPSG:4326&width=480&height=310&bbox=" +
                               annexBbox(lat, lon).toUtf8());
}

// Size and area must match annexOsmUrl: both images are stretched into the same frame, so a
// difference would shift the risks against the streets. The transparent background lets the base
// map show through.
QUrl annexLayerUrl(const QString& layer, const QString& server, double lat, double lon) {
  const QByteArray path = server == QLatin1String("risques") ? "/wxs/georisques/risques"
                                                              : "/wxs/georisques/errial_risques";
  return serviceRequestUrl(ServiceUrls::riskMapServer(),
                           path + "?service=WMS&request=GetMap&version=1.1.1&layers=" +
                               QUrl::toPercentEncoding(layer) +
                               "&styles=&format=image/png&transparent=true&srs=EPSG:4326&width=480&height=310&bbox=" +
                               annexBbox(lat, lon).toUtf8());
}

std::optional<QImage> annexBitmap(const std::optional<QByteArray>& bytes) {
  // A body under 150 bytes is taken as no image without trying to decode it.
  if (!bytes || bytes->size() < 150) return std::nullopt;
  QImage image = QImage::fromData(*bytes);
  if (image.isNull()) return std::nullopt;
  return image;
}

// Returns while downloads may still be running; the result comes through done, with empty bytes if
// the PDF can't be started.
void addErpAnnexPages(const Json& report, ErpProgress progress, const QObject* context,
                      std::function<void(QByteArray)> done, const ErpPdfServices& services,
                      std::optional<QDate> today) {
  auto job = std::make_shared<ErpAnnexJob>();
  job->report = report;
  job->progress = std::move(progress);
  job->context = context;
  job->done = std::move(done);
  job->services = services;
  job->today = today.value_or(QDate::currentDate());
  const Json lookup = at(report, {"lookup"});
  // Accepts a coordinate stored as a number or as text; text that doesn't parse gives 0.
  const auto number = [](const Json& v) { return v.is_number() ? v.get<double>() : textOf(v).toDouble(); };
  job->lat = number(at(lookup, {"lat"}));
  job->lon = number(at(lookup, {"lon"}));

  job->buffer.open(QIODevice::WriteOnly);
  job->writer = std::make_unique<QPdfWriter>(&job->buffer);
  // At 72 dots per inch one painter unit is one point, which all the positions above rely on. With
  // the zero margins below, the origin is the corner of the sheet. Both must be set before the
  // painter begins.
  job->writer->setResolution(72);
  job->writer->setCreator(QStringLiteral("Tarvelinko"));
  job->writer->setPageLayout(QPageLayout(QPageSize(QSizeF(595, 842), QPageSize::Point), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
  if (!job->painter.begin(job->writer.get())) return job->done({});
  job->newPage();
  job->painter.setRenderHint(QPainter::Antialiasing);

  annexGuard(job, [&] {
    job->drawTitle(QStringLiteral("Cartes des risques — ") + textOf(at(lookup, {"label"})), 40);
    job->text(QRectF(kLeft, 66, kWidth, 12),
              QStringLiteral("Source : %1 (Géorisques / BRGM)").arg(hostOf(ServiceUrls::riskMapServer())), false, 8,
              kGray);
    // The title ends at 40 + 26 = 66, where the source line is drawn; the first map starts 16
    // below it.
    job->top = 66 + 16;
    job->step(QStringLiteral("Téléchargement du fond de carte"));
    job->fetchImage(annexOsmUrl(job->lat, job->lon), [job](std::optional<QImage> image) {
      job->baseMap = std::move(image);
      annexGuard(job, [&] { annexMap(job, 0); });
    });
  });
}

}  // namespace erp
