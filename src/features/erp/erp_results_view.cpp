/*
 * Builds the results page of a risk report from its JSON in one pass: the constructor of
 * ErpResultsView lays out the whole column, and afterwards its two setters change just the two
 * document buttons. Helpers make the cards, tiles and sections, while each map view requests its
 * own two pictures and repaints as they arrive. Colours travel through dynamic properties: the
 * accent or statut value set on a frame has to match a selector that the style rules generate from
 * the same constants. Clicks leave as signals, so the view itself generates, downloads and opens
 * nothing.
 */
#include "features/erp/erp_results_view.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "features/erp/erp_annexes.h"
#include "features/erp/erp_cover_data.h"
#include "features/erp/erp_json.h"
#include "features/erp/erp_sources.h"
#include "services/service_urls.h"
#include "shared/clock.h"
#include "shared/http_client.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/status_badge.h"
#include "shared/theme.h"

namespace erp {

QString erpSlug(const QString& label) {
  // Matches a whole run of other characters, so the comma and space in "Église, 75001" give a
  // single underscore. A run at either end also leaves one, as nothing is trimmed.
  static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
  // Lowercasing has to come before the replacement, since the pattern would turn a capital into an
  // underscore.
  return ErpSources::normalizeAddress(label).toLower().replace(others, QStringLiteral("_"));
}

// The position of a list decides the location its sites get, so callers must pass parcel, radius
// and nearby lists in that order. A section with two lists uses the first two places, and a list
// past the third is ignored. Nothing is merged: a site present in two lists yields two entries.
std::vector<ErpSiteEntry> erpSiteEntries(const Json& avis, const std::vector<const char*>& lists) {
  static const QString places[] = {QStringLiteral("Sur la parcelle"), QStringLiteral("Dans un rayon de 500 m"),
                                   QStringLiteral("À proximité")};
  std::vector<ErpSiteEntry> entries;
  for (size_t i = 0; i < lists.size() && i < 3; ++i) {
    const Json list = at(avis, {lists[i]});
    // Skipping a list that is no array keeps the index of the following ones: with the parcel list
    // absent, the sites of the second list still read "Dans un rayon de 500 m".
    if (!list.is_array()) continue;
    for (const Json& site : list) entries.push_back({site, places[i]});
  }
  return entries;
}

const std::vector<ErpStaticMap>& erpStaticMaps() {
  // The order here is the order of the maps on the page. The colours also feed the style rules
  // below, so a new map gets its header bar without another edit.
  static const std::vector<ErpStaticMap> maps = {
      {"Argiles (RGA)", "risq_argiles", "#92400E", "landslide"},
      {"Radon", "risq_radon", "#DC2626", "air"},
      {"Zonage sismique", "risq_zonage_sismique", "#7C3AED", "vibration"},
      {"Inondation (aléa fort)", "ALEA_SYNT_INOND_01FOR", "#2563EB", "water"},
      {"Submersion marine", "ALEA_SYNT_SUBMAR_01FOR", "#0891B2", "waves"},
      {"Zones inondation TRI", "TRI_ALEA", "#1D4ED8", "flood"},
      {"Plan d'Exposition au Bruit", "risq_peb", "#F59E0B", "flight"},
      {"Périmètres PPR", "ppr_georisques", "#7C3AED", "policy"},
      {"Canalisations", "CANALISATIONS", "#EA580C", "plumbing"},
      {"Débroussaillement (OLD)", "OLD", "#166534", "forest"},
      {"Installations nucléaires", "INSTALLATIONS_NUCLEAIRES", "#B91C1C", "warning"},
  };
  return maps;
}

// The size and the box must stay the same as in erpStaticLayerUrl, because the two pictures are
// drawn over each other with no other alignment. 720 by 468 is also the ratio that heightForWidth
// gives the view.
QUrl erpStaticBaseUrl(double lat, double lon) {
  // WMS 1.1.1 names the coordinate system with srs and takes an EPSG:4326 box with longitude
  // first. Version 1.3.0 uses crs and puts latitude first, so the version cannot be changed alone.
  return serviceRequestUrl(ServiceUrls::osmWms(),
                           "/osm/service?service=WMS&request=GetMap&version=1.1.1&layers=OSM-WMS&styles=&format=image/"
                           "png&srs=EPSG:4326&width=720&height=468&bbox=" +
                               annexBbox(lat, lon).toUtf8());
}

// The layer name is percent-encoded because it goes into the query as a parameter value. The
// picture is requested without transparency, so the street map shows through it thanks to the
// reduced opacity in paintEvent.
QUrl erpStaticLayerUrl(const QString& layer, double lat, double lon) {
  return serviceRequestUrl(ServiceUrls::riskMapServer(),
                           "/wxs/georisques/errial_risques?service=WMS&request=GetMap&version=1.1.1&layers=" +
                               QUrl::toPercentEncoding(layer) +
                               "&styles=&format=image/png&transparent=false&srs=EPSG:4326&width=720&height=468&bbox=" +
                               annexBbox(lat, lon).toUtf8());
}

}  // namespace erp

using namespace erp;

namespace {

// Limits the cards built in a site section; the badge and the closing line still count from the
// full number of entries.
constexpr int kShownSites = 10;
constexpr int kMapTimeoutMs = 20000;

struct ErpTilePalette {
  const char* background;
  const char* text;
  const char* border;
};

// An unknown or empty status falls through to the grey palette, which is also the one used for the
// rule without a status selector.
ErpTilePalette tilePalette(const QString& status) {
  if (status == QLatin1String("ok")) return {"#D1FAE5", "#065F46", "#10B981"};
  if (status == QLatin1String("moderate")) return {"#FEF3C7", "#92400E", "#F59E0B"};
  if (status == QLatin1String("concerned")) return {"#FEE2E2", "#991B1B", "#DC2626"};
  return {"#F3F4F6", "#6B7280", "#9CA3AF"};
}

// The sections' colours; with the maps' ones, each is a header bar rule of the application's sheet.
const char* const kIcpeColour = "#F97316";
const char* const kBasiasColour = "#7C2D12";
const char* const kBasolColour = "#991B1B";
const char* const kSisColour = "#DC2626";
const char* const kPprColour = "#7C3AED";
const char* const kNuclearColour = "#DC2626";

// The tile's labels are named in the rule: a rule ending in a bare QLabel is tried on every
// label of the program, through all its parents (the tile's status looked up on each).
QString tileRule(const QString& selector, const ErpTilePalette& palette) {
  // All four values go into one arg call, which fills the markers in a single pass. The selector
  // is used twice, on the frame and on its labels, so both follow the status of the same tile.
  return QStringLiteral(
             "#erpResults QFrame#erpSynthTile%1 { background: %2; border: 1px solid %3; border-radius: 10px; }\n"
             "#erpResults QFrame#erpSynthTile%1 QLabel#erpSynthText { color: %4; background: transparent; }\n")
      .arg(selector, QLatin1String(palette.background), QLatin1String(palette.border), QLatin1String(palette.text));
}

// Every selector starts at #erpResults, the object name set by the constructor of ErpResultsView.
// Renaming that widget would drop all these rules at once.
const AppStyleRules erpResultsRules([](const AppTheme& theme) {
  // The disabled button keeps its red at reduced strength: int(0.55 * 255.) gives an alpha of 140
  // out of 255.
  QString css = QStringLiteral(
                    "#erpResults QFrame#erpItemCard { border: 1px solid %1; border-radius: 8px; }\n"
                    "#erpResults QPushButton#erpGenerate { background: #DC2626; color: white; border: none;"
                    " border-radius: 22px; font-weight: bold; }\n"
                    "#erpResults QPushButton#erpGenerate:disabled { background: %2; }\n")
                    .arg(theme.scheme.outlineVariant.name(), cssColor(QColor(220, 38, 38, int(0.55 * 255.))));
  // The rule with no selector covers tiles whose status has no rule of its own. Those with a
  // statut attribute are more specific, so they win over it.
  css += tileRule({}, tilePalette({}));
  for (const char* status : {"ok", "moderate", "concerned"})
    css += tileRule(QStringLiteral("[statut=\"%1\"]").arg(QLatin1String(status)), tilePalette(QLatin1String(status)));
  // Every colour passed to a section must be listed here, or its header finds no matching accent
  // rule. The map colours are added from their table.
  QStringList colours{kIcpeColour, kBasiasColour, kBasolColour, kSisColour, kPprColour, kNuclearColour};
  for (const ErpStaticMap& map : erpStaticMaps()) colours << QLatin1String(map.color);
  // Several sections and maps share a colour: the 17 entries come down to 13, which avoids writing
  // the same rule twice.
  colours.removeDuplicates();
  // A frame whose top border is left unset keeps its native, undrawn border: the bar
  // is drawn only with the other sides set to none.
  for (const QString& colour : colours)
    css += QStringLiteral(
               "#erpResults QFrame#erpSectionHeader[accent=\"%1\"], #erpResults QFrame#erpMapHeader[accent=\"%1\"]"
               " { border: none; border-left: 4px solid %1; }\n")
               .arg(QColor(colour).name());
  return css;
});

// A point size of zero keeps the default size of the label. The label is returned without a parent
// and gets one when its layout belongs to a widget.
QLabel* resultsLabel(const QString& text, int pointSize = 0, bool bold = false, bool italic = false) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  QFont font = label->font();
  if (pointSize > 0) font.setPointSize(pointSize);
  font.setBold(bold);
  font.setItalic(italic);
  label->setFont(font);
  return label;
}

QFrame* resultsCard() {
  auto* card = new QFrame;
  card->setProperty("card", true);
  return card;
}

// A rounded bordered entry: a bold title and rows of label and value.
QWidget* itemCard(const QString& title, const QList<std::pair<QString, QString>>& rows) {
  auto* box = new QFrame;
  box->setObjectName("erpItemCard");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(2);
  column->addWidget(resultsLabel(title, 0, true));
  for (const auto& [label, value] : rows) {
    auto* line = new QHBoxLayout;
    QLabel* name = resultsLabel(label, 12);
    name->setProperty("muted", true);
    QLabel* text = resultsLabel(value);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(name);
    // The stretch gives the spare width to the value, which lets its right alignment reach the
    // edge of the card.
    line->addWidget(text, 1);
    column->addLayout(line);
  }
  return box;
}

// A section card: its coloured header with the count, then its entries.
QWidget* sectionCard(const QString& title, const QColor& color, const QString& icon, int count,
                     const QList<QWidget*>& entries) {
  // The count is passed apart from the entries because the two can differ: an empty section holds
  // one explanatory label with a count of 0, and a long one holds fewer cards than it counts.
  QFrame* card = resultsCard();
  card->setObjectName("erpSection");
  card->setAccessibleName(title);
  auto* column = new QVBoxLayout(card);
  // The left margin is zero so that the coloured bar of the header touches the edge of the card;
  // the inner column adds the 12 pixels back for the entries.
  column->setContentsMargins(0, 0, 12, 12);
  auto* header = new QFrame;
  header->setObjectName("erpSectionHeader");
  // QColor::name gives lowercase hexadecimal, and the style rule writes its selector the same way.
  // Setting the raw constant "#F97316" would not match the selector for "#f97316".
  header->setProperty("accent", color.name());
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(10, 8, 0, 8);
  auto* iconLabel = new QLabel;
  iconLabel->setPixmap(MaterialIcons::pixmap(icon, 20, color));
  line->addWidget(iconLabel);
  line->addWidget(resultsLabel(title, 0, true), 1);
  // A section with nothing found gets a badge in the outline colour of the theme instead of its
  // accent.
  auto* badge = new StatusBadge(QString::number(count),
                                count > 0 ? ThemeColor(color)
                                          : ThemeColor([](const AppTheme& t) { return t.scheme.outline; }));
  badge->setObjectName("erpSectionBadge");
  line->addWidget(badge);
  column->addWidget(header);
  auto* inner = new QVBoxLayout;
  inner->setContentsMargins(12, 0, 0, 0);
  inner->setSpacing(6);
  for (QWidget* entry : entries) inner->addWidget(entry);
  column->addLayout(inner);
  return card;
}

QWidget* sitesSection(const Json& avis, const QString& title, const char* color, const char* icon,
                      const std::vector<const char*>& lists) {
  const std::vector<ErpSiteEntry> entries = erpSiteEntries(avis, lists);
  QList<QWidget*> widgets;
  if (entries.empty()) widgets << resultsLabel(QStringLiteral("Aucun site recensé."));
  // With 14 entries, ten cards are built, the line below says "… et 4 autres" and the badge shows
  // 14.
  for (size_t i = 0; i < entries.size() && i < size_t(kShownSites); ++i) {
    const Json& site = entries[i].site;
    // The title falls back from the company name to the identifier, then to a plain "Site", so a
    // card is not left without a heading.
    QString name = textOf(at(site, {"raisonSociale"}));
    if (name.isEmpty()) name = textOf(at(site, {"identifiant"}));
    if (name.isEmpty()) name = QStringLiteral("Site");
    QList<std::pair<QString, QString>> rows{{QStringLiteral("Distance"), entries[i].location}};
    // The location row is there for each site, while a null address or commune code adds no row.
    if (!at(site, {"adresse"}).is_null()) rows.append({QStringLiteral("Adresse"), textOf(at(site, {"adresse"}))});
    if (!at(site, {"codeINSEE"}).is_null())
      rows.append({QStringLiteral("Commune"), textOf(at(site, {"codeINSEE"}))});
    widgets << itemCard(name, rows);
  }
  if (entries.size() > size_t(kShownSites)) {
    QLabel* more = resultsLabel(QStringLiteral("… et %1 autres").arg(entries.size() - kShownSites));
    more->setObjectName("erpMoreSites");
    widgets << more;
  }
  return sectionCard(title, QColor(color), icon, int(entries.size()), widgets);
}

QWidget* pprSection(const Json& pprs) {
  QList<QWidget*> widgets;
  int count = 0;
  // Anything but an array counts as no plan and leads to the explanatory label with a badge of 0.
  if (pprs.is_array()) {
    for (const Json& plan : pprs) {
      ++count;
      const QString risque = textOf(at(plan, {"libRisque"}));
      QList<std::pair<QString, QString>> rows{{QStringLiteral("Risque"), risque.isEmpty() ? "—" : risque}};
      if (!at(plan, {"libAlea"}).is_null()) rows.append({QStringLiteral("Aléa"), textOf(at(plan, {"libAlea"}))});
      // The exact text "approuve" is what gives "Approuvé"; any other state reads "Prescrit".
      rows.append({QStringLiteral("État"), textOf(at(plan, {"etat"})) == QLatin1String("approuve")
                                               ? QStringLiteral("Approuvé")
                                               : QStringLiteral("Prescrit")});
      if (!at(plan, {"dateApprobation"}).is_null())
        rows.append({QStringLiteral("Approbation"), textOf(at(plan, {"dateApprobation"}))});
      if (!at(plan, {"datePrescription"}).is_null())
        rows.append({QStringLiteral("Prescription"), textOf(at(plan, {"datePrescription"}))});
      widgets << itemCard(textOf(at(plan, {"libelle"})), rows);
    }
  }
  if (count == 0) widgets << resultsLabel(QStringLiteral("Aucun PPR ne concerne cette commune."));
  return sectionCard(QStringLiteral("Plans de Prévention des Risques (PPR)"), QColor(kPprColour), "policy", count,
                     widgets);
}

QWidget* synthTile(const Json& tile) {
  auto* box = new QFrame;
  box->setObjectName("erpSynthTile");
  // The property carries the raw status, which the attribute selectors of tileRule compare with
  // "ok", "moderate" and "concerned".
  box->setProperty("statut", textOf(at(tile, {"status"})));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(10, 8, 10, 8);
  QLabel* title = resultsLabel(textOf(at(tile, {"title"})), 12, true);
  title->setObjectName("erpSynthText");
  // Caps the title at two lines of its own font plus two pixels: a line spacing of 16 gives 34.
  // This is computed after resultsLabel has set the font, and a longer title is cut off.
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
  column->addWidget(title);
  QLabel* value = resultsLabel(textOf(at(tile, {"value"})), 13, true);
  // The labels of a tile share this object name on purpose, since the colour rule selects them by
  // it.
  value->setObjectName("erpSynthText");
  value->setAlignment(Qt::AlignCenter);
  column->addWidget(value);
  if (!at(tile, {"detail"}).is_null()) {
    QLabel* detail = resultsLabel(textOf(at(tile, {"detail"})), 10);
    detail->setObjectName("erpSynthText");
    detail->setAlignment(Qt::AlignCenter);
    column->addWidget(detail);
  }
  return box;
}

QString fetchedText(const Json& fetchedAt) {
  const QDateTime when = timestamps::parseIso(textOf(fetchedAt));
  // A null, missing or unreadable date shows a dash rather than an empty place in the source note.
  if (fetchedAt.is_null() || !when.isValid()) return QStringLiteral("—");
  // The quotes in the format keep the "à" literal. The time is shown in the zone of the machine:
  // an instant of 12:30 UTC reads 14:30 in Paris in summer.
  return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm"));
}

}  // namespace

ErpRiskMapView::ErpRiskMapView(const QUrl& base, const QUrl& layer, HttpClient* http, QWidget* parent)
    : QWidget(parent) {
  setObjectName("erpRiskMap");
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The height follows the width in the ratio of the requested pictures, so a view 360 wide asks
  // for 234.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  HttpClient* client = http ? http : &HttpClient::shared();
  // Both requests start at once and may finish in either order, each filling its own member. The
  // callback writes through a pointer into this view, which is why the view is handed to get as
  // the context.
  const auto fetch = [this, client](const QUrl& url, std::optional<QImage>* into) {
    // An invalid address, as the URL builders give when the service address is refused, sends no
    // request and leaves the picture empty.
    if (!url.isValid()) return;
    client->get(url, kMapTimeoutMs, this, [this, into](const HttpResponse& response) {
      if (response.status != 200) return;
      QImage image = QImage::fromData(response.body);
      // The status alone is not enough: a WMS server can report an error as an XML document with
      // status 200. Such a body does not decode to an image and is dropped.
      if (image.isNull()) return;
      *into = std::move(image);
      update();
    });
  };
  fetch(base, &base_);
  fetch(layer, &layer_);
}

void ErpRiskMapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.fillRect(rect(), appTheme().scheme.surfaceContainerHighest);
  const auto fill = [&](const QImage& image) {
    // Cropped to fill the box, centred.
    const QSizeF scaled = QSizeF(image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    // The picture may be larger than the view, and its offset is then negative. In a view of 360
    // by 200, a 720 by 468 picture scales to 360 by 234 and starts at y = -17, losing 17 pixels at
    // the top and at the bottom.
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    p.drawImage(target, image);
  };
  if (base_) fill(*base_);
  // The layer does not wait for the street map; if it comes alone, it is blended with the
  // background fill.
  if (layer_) {
    p.setOpacity(0.7);
    fill(*layer_);
    // Full opacity is restored before the marker, which would otherwise be drawn faded whenever a
    // layer is present.
    p.setOpacity(1);
  }
  // The middle of the bottom edge of the marker's box sits on the centre of the view, where the
  // address lies. At 360 by 234 the box runs from (166, 89) to (194, 117), and the centre is (180,
  // 117).
  const QRectF pin(width() / 2.0 - 14, height() / 2.0 - 28, 28, 28);
  MaterialIcons::paint(&p, pin, "place", QColor(0xDC, 0x26, 0x26));
}

// The data is read here and not kept, so showing a refreshed report takes a new view. A null http
// makes the maps use the shared client.
ErpResultsView::ErpResultsView(const Json& data, bool fromCache, HttpClient* http, QWidget* parent)
    : QWidget(parent) {
  setObjectName("erpResults");
  setProperty("surface", "page");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 24);
  column->setSpacing(12);
  const AppTheme& theme = appTheme();

  if (fromCache) {
    auto* banner = new InfoBanner(QStringLiteral("Données en cache — appuyez sur ↻ pour actualiser."),
                                  BannerKind::warning);
    banner->setObjectName("erpCacheBanner");
    column->addWidget(banner);
  }

  const Json lookup = at(data, {"lookup"});
  const Json cadastre = at(data, {"cadastre"});
  // Coordinates may come as JSON numbers or as text. Text that does not parse gives 0, which then
  // appears in the subtitle and centres the maps there.
  const auto number = [](const Json& v) { return v.is_number() ? v.get<double>() : textOf(v).toDouble(); };
  const double lat = number(at(lookup, {"lat"})), lon = number(at(lookup, {"lon"}));
  {
    QFrame* card = resultsCard();
    card->setObjectName("erpAddressCard");
    auto* line = new QHBoxLayout(card);
    auto* texts = new QVBoxLayout;
    texts->addWidget(resultsLabel(textOf(at(lookup, {"label"})), 0, true));
    // Five decimals are printed whatever the source holds, so 48.8566 reads "48.85660".
    QString subtitle = QStringLiteral("INSEE %1 · %2, %3")
                           .arg(textOf(at(lookup, {"citycode"})), QString::number(lat, 'f', 5),
                                QString::number(lon, 'f', 5));
    if (!cadastre.is_null())
      subtitle += QStringLiteral("\nCadastre : %1 %2 (%3)")
                      .arg(textOf(at(cadastre, {"section"})), textOf(at(cadastre, {"numero"})),
                           textOf(at(cadastre, {"codeFull"})));
    QLabel* sub = resultsLabel(subtitle);
    sub->setObjectName("erpAddressSubtitle");
    sub->setProperty("muted", true);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    auto* parcelle = new QPushButton(QStringLiteral("Parcelle"));
    parcelle->setProperty("variant", "text");
    connect(parcelle, &QPushButton::clicked, this, &ErpResultsView::parcelleRequested);
    line->addWidget(parcelle, 0, Qt::AlignTop);
    column->addWidget(card);
  }

  QLabel* synthTitle = resultsLabel(QStringLiteral("Synthèse"), 0, true);
  synthTitle->setProperty("textStyle", "titleMedium");
  column->addWidget(synthTitle);
  auto* grid = new QGridLayout;
  grid->setSpacing(10);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  int index = 0;
  // Tiles fill two columns row by row: the sixth, at index 5, goes to row 2, column 1. Without an
  // array the grid stays empty under its title.
  if (const Json synth = at(data, {"synth"}); synth.is_array())
    for (const Json& tile : synth) grid->addWidget(synthTile(tile), index / 2, index % 2), ++index;
  column->addLayout(grid);

  generate_ = new QPushButton;
  generate_->setObjectName("erpGenerate");
  generate_->setMinimumHeight(44);
  connect(generate_, &QPushButton::clicked, this, &ErpResultsView::generateRequested);
  column->addWidget(generate_);
  download_ = new QPushButton;
  download_->setObjectName("erpDownload");
  download_->setMinimumHeight(40);
  connect(download_, &QPushButton::clicked, this, &ErpResultsView::downloadRequested);
  column->addWidget(download_);
  // These calls give the buttons their first texts and enable them. They must follow the creation
  // of both buttons, because the setters use the member pointers unchecked.
  setGenerating(false, 0);
  setDownloading(false);

  if (const Json avisUrl = at(data, {"avisUrl"}); !avisUrl.is_null()) {
    auto* online = new QPushButton(QStringLiteral("Voir l'avis ERRIAL en ligne"));
    online->setObjectName("erpAvisOnline");
    online->setProperty("variant", "text");
    const QUrl url(textOf(avisUrl));
    // The address is captured by value, as the local variable is gone by the time of a click.
    connect(online, &QPushButton::clicked, this, [this, url] { Q_EMIT avisRequested(url); });
    column->addWidget(online, 0, Qt::AlignLeft);
  }

  QLabel* mapsTitle = resultsLabel(QStringLiteral("Cartes des risques"), 0, true);
  mapsTitle->setProperty("textStyle", "titleMedium");
  column->addWidget(mapsTitle);
  column->addWidget(resultsLabel(QStringLiteral("Vue centrée sur l'adresse, superposée à la donnée officielle Géorisques."),
                                 11, false, true));
  // Each view starts its requests when built, so creating the page can launch up to 22 of them for
  // the eleven maps. The views receive the same coordinates as the subtitle.
  for (const ErpStaticMap& map : erpStaticMaps()) {
    QFrame* card = resultsCard();
    auto* mapColumn = new QVBoxLayout(card);
    mapColumn->setContentsMargins(0, 0, 0, 0);
    mapColumn->setSpacing(0);
    auto* header = new QFrame;
    header->setObjectName("erpMapHeader");
    header->setProperty("accent", QColor(map.color).name());
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(10, 6, 6, 6);
    auto* icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap(map.icon, 18, QColor(map.color)));
    line->addWidget(icon);
    line->addWidget(resultsLabel(QString::fromUtf8(map.title), 0, true), 1);
    mapColumn->addWidget(header);
    mapColumn->addWidget(new ErpRiskMapView(erpStaticBaseUrl(lat, lon),
                                            erpStaticLayerUrl(QString::fromLatin1(map.layer), lat, lon), http));
    column->addWidget(card);
  }
  // The host is taken from the configured service address, so the credit follows the server really
  // used.
  QLabel* mapsSource = resultsLabel(QStringLiteral("Source : %1 / Géorisques — cartes officielles WMS.")
                                        .arg(QUrl(ServiceUrls::riskMapServer()).host()),
                                    10, false, true);
  mapsSource->setAlignment(Qt::AlignCenter);
  column->addWidget(mapsSource);

  const Json avis = at(data, {"avis"});
  // The prevention plans come from their own key of the report, while the sections after them read
  // the notice.
  column->addWidget(pprSection(at(data, {"pprsWms"})));
  // The lists go from the parcel outwards, as erpSiteEntries labels them by position.
  column->addWidget(sitesSection(avis, QStringLiteral("Installations classées (ICPE)"), kIcpeColour, "factory",
                                 {"installationClasseeSurParcelleDTOs", "installationClasseeRayonParcelleDTOs",
                                  "installationClasseeProximiteParcelleDTOs"}));
  column->addWidget(sitesSection(avis, QStringLiteral("Anciens sites industriels (BASIAS / CASIAS)"), kBasiasColour,
                                 "domain_disabled",
                                 {"siteIndustrielBasiasSurParcelleDTOs", "siteIndustrielBasiasRayonParcelleDTOs",
                                  "siteIndustrielBasiasProximiteParcelleDTOs"}));
  // This section and the next pass no nearby list, so their sites carry one of the first two
  // locations.
  column->addWidget(sitesSection(avis, QStringLiteral("Sites pollués (BASOL)"), kBasolColour, "dangerous",
                                 {"siteIndustrielBasolSurParcelleDTOs", "siteIndustrielBasolRayonParcelleDTOs"}));
  column->addWidget(sitesSection(avis, QStringLiteral("Secteurs d'Information sur les Sols (SIS)"), kSisColour,
                                 "layers",
                                 {"secteurInformationSolSurParcelleDTOs", "secteurInformationSolRayonParcelleDTOs"}));
  // Unlike the other sections, this one is left out altogether when nothing is listed, and it
  // shows every installation without the limit of ten.
  if (const Json nuclear = at(avis, {"installationNucleaireDTOS"}); nuclear.is_array() && !nuclear.empty()) {
    QList<QWidget*> widgets;
    for (const Json& site : nuclear) {
      QString name = textOf(at(site, {"nom_installation"}));
      if (name.isEmpty()) name = QStringLiteral("Installation nucléaire");
      const QString operatorName = textOf(at(site, {"nom_exploitant"})), kind = textOf(at(site, {"categorie"}));
      widgets << itemCard(name, {{QStringLiteral("Exploitant"), operatorName.isEmpty() ? "—" : operatorName},
                                 {QStringLiteral("Type"), kind.isEmpty() ? "—" : kind}});
    }
    column->addWidget(sectionCard(QStringLiteral("Installations nucléaires"), QColor(kNuclearColour), "warning",
                                  int(nuclear.size()), widgets));
  }

  QLabel* source = resultsLabel(
      QStringLiteral("Source : ERRIAL (%1) · Géorisques · Service public de la République Française.\n"
                     "Données par bien (parcelle) récupérées le %2.")
          .arg(QUrl(ServiceUrls::errialApi()).host(), fetchedText(at(data, {"fetchedAt"}))),
      10, false, true);
  source->setObjectName("erpSourceNote");
  source->setAlignment(Qt::AlignCenter);
  column->addWidget(source);
  Q_UNUSED(theme);
}

// Disabling the button while a generation runs prevents a second click from asking for another.
// The percent is printed as given, 40 reading "Génération… 40%", and is ignored when generating is
// false.
void ErpResultsView::setGenerating(bool generating, int percent) {
  generate_->setEnabled(!generating);
  generate_->setText(generating ? QStringLiteral("Génération… %1%").arg(percent)
                                : QStringLiteral("Générer un ERP GRATUITEMENT"));
}

// The two buttons are independent: a running download leaves the generation available, and the
// reverse.
void ErpResultsView::setDownloading(bool downloading) {
  download_->setEnabled(!downloading);
  download_->setText(downloading ? QStringLiteral("Téléchargement…")
                                 : QStringLiteral("ou télécharger le PDF officiel Géorisques"));
}
