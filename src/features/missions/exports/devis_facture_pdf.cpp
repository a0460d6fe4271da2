/*
 * Renders a quote or an invoice to PDF bytes in memory. buildDevisFacturePdf() turns the mission's
 * data into text lines and table rows, then the part functions (header, parties, price table,
 * totals) draw them top to bottom through one PageFlow, which holds the current height y_ and
 * opens new pages. Each part measures its text first, calls keep() with the height it needs, draws
 * at y(), then advances by that height. Positions are in points and become device units only
 * inside PageFlow.
 */
#include "features/missions/exports/devis_facture_pdf.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "features/biens/bien_display_address.h"
#include "features/clients/client_display_name.h"
#include "shared/asset_bundle.h"
#include "shared/clock.h"
#include "shared/text_format.h"

namespace {

constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 56.69;
constexpr int kResolution = 720;  // device units per inch: 10 per point
constexpr double kUnitsPerPoint = kResolution / 72.0;

const QColor kAccent(30, 77, 140);
const QColor kCaptionGrey(117, 117, 117);
const QColor kDividerGrey(189, 189, 189);

const char* const kRegularFont = "assets/fonts/Roboto-Regular.ttf";
const char* const kBoldFont = "assets/fonts/Roboto-Bold.ttf";

// The family of the bundled fonts, registered once for the run.
QString documentFamily() {
  static QString family;
  if (!family.isEmpty()) return family;
  // The static is filled only once both fonts have loaded, so a failure leaves it empty and the
  // next call tries again. Regular and bold are told apart later by setBold() on this one family,
  // whose name is the one reported by the last font read.
  QString found;
  for (const char* key : {kRegularFont, kBoldFont}) {
    const int id = QFontDatabase::addApplicationFontFromData(AssetBundle::bytes(key));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty()) throw std::runtime_error(std::string("Police illisible : ") + key);
    found = families.front();
  }
  family = found;
  return family;
}

// A missing profile, an absent column and a NULL all come back as an empty string, which lets the
// callers test with isEmpty() alone.
QString profileText(const std::optional<QVariantMap>& profile, const char* key) {
  if (!profile) return {};
  const QVariant v = profile->value(QString::fromLatin1(key));
  return v.isNull() ? QString() : v.toString().trimmed();
}

QStringList nonEmpty(const QStringList& lines) {
  QStringList out;
  for (const QString& l : lines)
    if (!l.isEmpty()) out << l;
  return out;
}

struct TextStyle {
  double size = 10;
  bool bold = false;
  QColor color = Qt::black;
};

// Lays the document out in points and flows it over as many pages as needed, the
// footer drawn at the bottom of each.
class PageFlow {
 public:
  // The writer's page size, margins and resolution must be set before this runs, since the painter
  // opens on it here and the metrics depend on its resolution. The footer is wrapped once and its
  // height, plus a gap of 8 points, is taken off the usable page; without a footer bottom_ is
  // 841.89 - 56.69 = 785.20.
  PageFlow(QPdfWriter& writer, QString family, QString footer)
      : writer_(writer), family_(std::move(family)), footer_(std::move(footer)), painter_(&writer) {
    const TextStyle footerStyle{8, false, kCaptionGrey};
    footerLines_ = footer_.isEmpty() ? QStringList() : wrap(footer_, footerStyle, contentWidth());
    const double footerHeight = footerLines_.isEmpty() ? 0 : footerLines_.size() * lineHeight(footerStyle) + 8;
    bottom_ = kPageHeight - kMargin - footerHeight;
    y_ = kMargin;
    drawFooter();
  }
  // Ending the painter completes the document, so it has to happen while the writer is still
  // alive: a flow must be declared after its writer.
  ~PageFlow() { painter_.end(); }

  double left() const { return kMargin; }
  double right() const { return kPageWidth - kMargin; }
  double contentWidth() const { return right() - left(); }
  double y() const { return y_; }

  void space(double points) { y_ += points; }
  // Starts a new page unless `height` still fits (or the page is still empty).
  void keep(double height) {
    // The second test stops a block taller than a page from leaving a blank one behind: at the top
    // of a page it is drawn where it is, even if it does not fit. The 0.01 absorbs floating-point
    // error in y_.
    if (y_ + height > bottom_ && y_ > kMargin + 0.01) newPage();
  }
  void advance(double height) { y_ += height; }

  QFont font(const TextStyle& s) const {
    QFont f(family_);
    f.setPointSizeF(s.size);
    f.setBold(s.bold);
    return f;
  }
  double lineHeight(const TextStyle& s) const { return QFontMetricsF(font(s), &writer_).lineSpacing() / kUnitsPerPoint; }
  double width(const QString& text, const TextStyle& s) const {
    return QFontMetricsF(font(s), &writer_).horizontalAdvance(text) / kUnitsPerPoint;
  }

  // Lines of a text broken to a width (in points); line breaks of the text are kept.
  QStringList wrap(const QString& text, const TextStyle& s, double width) const {
    QStringList lines;
    for (const QString& paragraph : text.split('\n')) {
      QTextLayout layout(paragraph, font(s), &writer_);
      layout.beginLayout();
      bool any = false;
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's start and length are read, as it decides where
        // the text breaks.
        line.setLineWidth(width * kUnitsPerPoint);
        // Trimming drops the space left at a break, which would otherwise shift right-aligned and
        // centred lines.
        lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        any = true;
      }
      layout.endLayout();
      // An empty paragraph still counts for one line, so a blank line in the text keeps its height
      // on the page.
      if (!any) lines << QString();
    }
    return lines;
  }
  double height(const QStringList& lines, const TextStyle& s) const { return lines.size() * lineHeight(s); }

  // Draws lines from the top of a box of the given width at (x, top).
  void drawLines(const QStringList& lines, const TextStyle& s, double x, double top, double boxWidth,
                 Qt::Alignment align = Qt::AlignLeft) {
    const QFont f = font(s);
    const QFontMetricsF fm(f, &writer_);
    painter_.setFont(f);
    painter_.setPen(s.color);
    double baseline = top * kUnitsPerPoint + fm.ascent();
    for (const QString& line : lines) {
      double lx = x;
      if (align & Qt::AlignRight) lx = x + boxWidth - width(line, s);
      if (align & Qt::AlignHCenter) lx = x + (boxWidth - width(line, s)) / 2;
      painter_.drawText(QPointF(lx * kUnitsPerPoint, baseline), line);
      baseline += fm.lineSpacing();
    }
  }

  // A paragraph flowing line by line, breaking across pages.
  void paragraph(const QString& text, const TextStyle& s) {
    // Asking for room one line at a time lets a long text break between any two lines. keep() may
    // change y_, so y_ is read only after it.
    const double h = lineHeight(s);
    for (const QString& line : wrap(text, s, contentWidth())) {
      keep(h);
      drawLines({line}, s, left(), y_, contentWidth());
      y_ += h;
    }
  }

  void fillRect(const QRectF& points, const QColor& c) { painter_.fillRect(scaled(points), c); }
  void strokeRect(const QRectF& points, const QColor& c, double penWidth, double radius = 0) {
    painter_.save();
    painter_.setPen(QPen(c, penWidth * kUnitsPerPoint));
    painter_.setBrush(Qt::NoBrush);
    if (radius > 0)
      painter_.drawRoundedRect(scaled(points), radius * kUnitsPerPoint, radius * kUnitsPerPoint);
    else
      painter_.drawRect(scaled(points));
    painter_.restore();
  }
  void line(double x1, double y1, double x2, double y2, const QColor& c, double penWidth) {
    painter_.save();
    painter_.setPen(QPen(c, penWidth * kUnitsPerPoint));
    painter_.drawLine(QPointF(x1, y1) * kUnitsPerPoint, QPointF(x2, y2) * kUnitsPerPoint);
    painter_.restore();
  }

  // The footer is drawn straight away at a fixed height without touching y_, so the flow still
  // starts at the top margin.
  void newPage() {
    writer_.newPage();
    y_ = kMargin;
    drawFooter();
  }

 private:
  static QRectF scaled(const QRectF& r) {
    return QRectF(r.topLeft() * kUnitsPerPoint, r.size() * kUnitsPerPoint);
  }
  void drawFooter() {
    if (footerLines_.isEmpty()) return;
    const TextStyle s{8, false, kCaptionGrey};
    drawLines(footerLines_, s, left(), kPageHeight - kMargin - height(footerLines_, s), contentWidth(),
              Qt::AlignHCenter);
  }

  QPdfWriter& writer_;
  QString family_;
  QString footer_;
  QPainter painter_;
  QStringList footerLines_;
  double bottom_ = 0;
  double y_ = 0;
};

// ---- the parts of the page

void header(PageFlow& flow, const QStringList& issuer, const QString& title, const QString& number,
            const QString& date) {
  const TextStyle titleStyle{24, true, kAccent};
  const TextStyle meta{10};
  const QString numberLine = "N° " + number;
  const QString dateLine = "Date : " + date;
  // The right column is as wide as its widest line and the issuer gets the rest less a gap of 12
  // points, so long texts on the right narrow the issuer's lines instead of running into them.
  const double rightWidth = std::max({flow.width(title, titleStyle), flow.width(numberLine, meta), flow.width(dateLine, meta)});
  const double leftWidth = flow.contentWidth() - rightWidth - 12;

  QList<QPair<QStringList, TextStyle>> left;
  for (int i = 0; i < issuer.size(); ++i) {
    // Empty lines were removed beforehand, so the bold line is the company's name or, without one,
    // the next line that has text.
    const TextStyle s = i == 0 ? TextStyle{14, true} : TextStyle{9};
    left.append({flow.wrap(issuer[i], s, leftWidth), s});
  }
  double leftHeight = 0;
  for (const auto& [lines, s] : left) leftHeight += flow.height(lines, s);
  const double rightHeight = flow.lineHeight(titleStyle) + 2 * flow.lineHeight(meta);
  const double h = std::max(leftHeight, rightHeight);
  flow.keep(h);

  // Both columns start at the same height and are drawn with a local y; the flow then moves once,
  // by the taller of the two.
  double y = flow.y();
  for (const auto& [lines, s] : left) {
    flow.drawLines(lines, s, flow.left(), y, leftWidth);
    y += flow.height(lines, s);
  }
  const double rx = flow.right() - rightWidth;
  y = flow.y();
  flow.drawLines({title}, titleStyle, rx, y, rightWidth, Qt::AlignRight);
  y += flow.lineHeight(titleStyle);
  flow.drawLines({numberLine}, meta, rx, y, rightWidth, Qt::AlignRight);
  y += flow.lineHeight(meta);
  flow.drawLines({dateLine}, meta, rx, y, rightWidth, Qt::AlignRight);
  flow.advance(h);
}

struct Box {
  QString caption;
  QStringList items;
};

// `boxes` must not be empty, since its size divides the width. The content is 595.28 - 2 x 56.69 =
// 481.90 points wide, so two boxes get (481.90 - 12) / 2 = 234.95 each, and 212.95 for their text
// once padding and border are off. The boxes share the height of the tallest.
void partiesRow(PageFlow& flow, const QList<Box>& boxes) {
  constexpr double kGap = 12, kPadding = 10, kBorder = 1;
  const TextStyle caption{9, true, kCaptionGrey};
  const TextStyle item{10};
  const double boxWidth = (flow.contentWidth() - kGap * (boxes.size() - 1)) / boxes.size();
  const double inner = boxWidth - 2 * kPadding - 2 * kBorder;
  QList<QStringList> wrapped;
  double boxHeight = 0;
  for (const Box& b : boxes) {
    QStringList lines;
    for (const QString& i : b.items) lines += flow.wrap(i, item, inner);
    wrapped << lines;
    boxHeight = std::max(boxHeight, 2 * (kPadding + kBorder) + flow.lineHeight(caption) + flow.height(lines, item));
  }
  flow.keep(boxHeight);
  double x = flow.left();
  for (int i = 0; i < boxes.size(); ++i) {
    // A stroke is centred on its path: moving the rectangle in by half the border keeps the whole
    // line within the box.
    flow.strokeRect(QRectF(x + kBorder / 2, flow.y() + kBorder / 2, boxWidth - kBorder, boxHeight - kBorder),
                    kDividerGrey, kBorder, 6);
    const double tx = x + kBorder + kPadding;
    const double ty = flow.y() + kBorder + kPadding;
    flow.drawLines({boxes[i].caption}, caption, tx, ty, inner);
    flow.drawLines(wrapped[i], item, tx, ty + flow.lineHeight(caption), inner);
    x += boxWidth + kGap;
  }
  flow.advance(boxHeight);
}

using TableRow = std::array<QString, 4>;

// The three amount columns are sized to their widest text, heading included, and the label column
// gets what is left, so long labels wrap there.
void priceTable(PageFlow& flow, const QList<TableRow>& rows) {
  constexpr double kPad = 5, kBorder = 0.75;
  const TableRow head = {QStringLiteral("Désignation"), QStringLiteral("Prix HT"), QStringLiteral("TVA"),
                         QStringLiteral("Prix TTC")};
  const TextStyle headStyle{10, true, Qt::white};
  const TextStyle cellStyle{10};
  std::array<double, 4> widths{};
  for (int c = 1; c < 4; ++c) {
    double w = flow.width(head[c], headStyle);
    for (const TableRow& r : rows) w = std::max(w, flow.width(r[c], cellStyle));
    // The extra point gives the text slightly more room than it measures, so that rounding does
    // not make wrap() break an amount in two.
    widths[c] = w + 2 * kPad + 1;
  }
  widths[0] = flow.contentWidth() - widths[1] - widths[2] - widths[3];

  // The cells are wrapped once, here, and handed to paint() together with the height, so what was
  // measured is what is drawn.
  const auto measure = [&](const TableRow& r, const TextStyle& s) {
    std::array<QStringList, 4> cells;
    double h = 0;
    for (int c = 0; c < 4; ++c) {
      cells[c] = flow.wrap(r[c], s, widths[c] - 2 * kPad);
      h = std::max(h, flow.height(cells[c], s) + 2 * kPad);
    }
    return std::pair{cells, h};
  };
  const auto paint = [&](const std::array<QStringList, 4>& cells, double h, const TextStyle& s, bool isHead) {
    double x = flow.left();
    if (isHead) flow.fillRect(QRectF(x, flow.y(), flow.contentWidth(), h), kAccent);
    for (int c = 0; c < 4; ++c) {
      flow.strokeRect(QRectF(x, flow.y(), widths[c], h), kDividerGrey, kBorder);
      flow.drawLines(cells[c], s, x + kPad, flow.y() + kPad, widths[c] - 2 * kPad,
                     c == 0 ? Qt::AlignLeft : Qt::AlignRight);
      x += widths[c];
    }
    flow.advance(h);
  };
  const auto [headCells, headHeight] = measure(head, headStyle);
  // Counting the first row with the heading prevents a heading alone at the foot of a page.
  const double firstHeight = rows.isEmpty() ? 0 : measure(rows.front(), cellStyle).second;
  flow.keep(headHeight + firstHeight);
  paint(headCells, headHeight, headStyle, true);
  for (const TableRow& r : rows) {
    const auto [cells, h] = measure(r, cellStyle);
    // y only decreases when keep() opened a page, which is how the loop knows that the heading
    // must be repeated.
    const double before = flow.y();
    flow.keep(h);
    if (flow.y() < before) paint(headCells, headHeight, headStyle, true);  // repeated on a new page
    paint(cells, h, cellStyle, false);
  }
}

void totals(PageFlow& flow, const Devis& devis) {
  constexpr double kWidth = 220, kPad = 1;
  const TextStyle plain{10};
  const TextStyle strong{12, true, kAccent};
  const double x = flow.right() - kWidth;
  const double plainRow = flow.lineHeight(plain) + 2 * kPad;
  const double strongRow = flow.lineHeight(strong) + 2 * kPad;
  // Reserving the two plain rows, the rule and the strong row together keeps the totals on one
  // page.
  flow.keep(2 * plainRow + 1 + strongRow);
  const auto row = [&](const QString& label, const QString& value, const TextStyle& s, double h) {
    flow.drawLines({label}, s, x, flow.y() + kPad, kWidth);
    flow.drawLines({value}, s, x, flow.y() + kPad, kWidth, Qt::AlignRight);
    flow.advance(h);
  };
  const DevisTotaux totaux = devis.totauxArrondis();
  row(QStringLiteral("Total HT"), text_format::frenchMoney(totaux.totalHt), plain, plainRow);
  row("TVA (" + percentText(devis.tauxTva) + " %)", text_format::frenchMoney(totaux.tva), plain, plainRow);
  flow.line(x, flow.y() + 0.5, flow.right(), flow.y() + 0.5, kDividerGrey, 1);
  flow.advance(1);
  row(QStringLiteral("Total TTC"), text_format::frenchMoney(totaux.totalTtc), strong, strongRow);
}

}  // namespace

QByteArray buildDevisFacturePdf(const DocumentInfos& infos) {
  const QString family = documentFamily();
  // Read once, so the number made from it and the printed date can't fall on different days.
  const QDateTime now = Clock::nowDateTime();
  const bool facture = infos.kind == DocKind::facture;
  const QString title = facture ? QStringLiteral("FACTURE") : QStringLiteral("DEVIS");
  // A mission with the reference 2026-0042 gives "FA-2026-0042" or "DE-2026-0042"; without a
  // reference the date, hour and minute take its place.
  const QString number = (facture ? QStringLiteral("FA") : QStringLiteral("DE")) + "-" +
                         (infos.mission.reference.isEmpty() ? now.toString(QStringLiteral("yyyyMMdd-HHmm"))
                                                            : infos.mission.reference);
  const auto& p = infos.diagnostiqueur;
  const auto d = [&p](const char* key) { return profileText(p, key); };
  // Joining two missing parts leaves a lone space, which trimmed() turns into an empty text for
  // nonEmpty() to drop below.
  QStringList issuer = {d("raison_sociale"), (d("prenom") + ' ' + d("nom")).trimmed(),
                        (d("adresse_numero") + ' ' + d("adresse_rue")).trimmed(),
                        (d("code_postal") + ' ' + d("ville")).trimmed()};
  if (!d("siret").isEmpty()) issuer << "SIRET : " + d("siret");
  if (!d("tva_intracommunautaire").isEmpty()) issuer << "TVA : " + d("tva_intracommunautaire");
  issuer << d("telephone_mobile") << d("email");
  issuer = nonEmpty(issuer);

  QStringList clientLines;
  if (const auto& c = infos.client) {
    clientLines << clientDisplayName(*c);
    if (!c->siret.isEmpty()) clientLines << "SIRET : " + c->siret;
    clientLines << (c->adresseFacturationNumero + ' ' + c->adresseFacturationRue).trimmed()
                << (c->codePostal + ' ' + c->ville).trimmed();
    clientLines = nonEmpty(clientLines);
  }
  const double factor = 1 + infos.devis.tauxTva / 100.0;
  const QString rate = percentText(infos.devis.tauxTva) + " %";

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The writer and the flow live in a block of their own: both must be destroyed before `bytes`
    // is returned, or the end of the PDF would be missing from it.
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point, QStringLiteral("A4")));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setResolution(kResolution);
    writer.setTitle(title + " " + number);
    writer.setCreator(QStringLiteral("Tarvelinko"));
    PageFlow flow(writer, family, d("pied_de_page"));

    header(flow, issuer, title, number, now.toString(QStringLiteral("dd/MM/yyyy")));
    flow.space(20);
    QList<Box> boxes = {{QStringLiteral("Client"), clientLines}};
    if (const auto& b = infos.bien)
      boxes.append({QStringLiteral("Bien concerné"),
                    {b->typeBien + (b->numeroLot.isEmpty() ? QString() : QStringLiteral(" — Lot ") + b->numeroLot),
                     bienDisplayAddress(*b)}});
    partiesRow(flow, boxes);
    flow.space(20);

    QList<TableRow> rows;
    for (const DevisLigne& l : infos.devis.lignes)
      rows.append({l.isAjustement ? l.label : "Diagnostic " + l.label, text_format::frenchMoney(l.prixHt), rate,
                   text_format::frenchMoney(l.prixHt * factor)});
    // The discount comes last, as a row like the others, with minus signs and nothing in its VAT
    // column.
    if (infos.devis.remiseHt() > 0)
      rows.append({infos.devis.remiseLabel(), "-" + text_format::frenchMoney(infos.devis.remiseHt()), QString(),
                   "-" + text_format::frenchMoney(infos.devis.remiseHt() * factor)});
    priceTable(flow, rows);
    flow.space(12);
    totals(flow, infos.devis);
    flow.space(24);

    const TextStyle small{9};
    if (!facture) {
      flow.paragraph(QStringLiteral("Devis valable 30 jours à compter de sa date d'émission. "
                                    "Bon pour accord (date et signature) :"),
                     small);
    } else {
      // Payment terms and bank details appear only on an invoice, and only when the profile has
      // them; a BIC without an IBAN is not printed.
      if (!d("conditions_paiement").isEmpty())
        flow.paragraph("Conditions de paiement : " + d("conditions_paiement"), small);
      if (!d("iban").isEmpty())
        flow.paragraph("IBAN : " + d("iban") + (d("bic").isEmpty() ? QString() : QStringLiteral(" — BIC : ") + d("bic")),
                       small);
    }
    if (!d("mentions_legales").isEmpty()) {
      flow.space(12);
      flow.paragraph(d("mentions_legales"), TextStyle{7, false, kCaptionGrey});
    }
  }
  return bytes;
}
