/*
 * Shows survey units as a list of room headings and two-line unit rows. CrepUdLine copies the
 * fields to show out of a unit, the model serves them by role, and the delegate paints from those
 * roles without seeing the unit. Painting and line height take their fonts from the same helpers,
 * so a size changed there reaches both.
 */
#include "features/plomb/crep_ud_lines.h"

#include <QListView>
#include <QPainter>

#include "shared/full_height_list.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

constexpr int kPadY = 4;
constexpr int kAvatar = 24;
constexpr int kGap = 10;

QFont sized(const QFont& base, int px, QFont::Weight weight = QFont::Normal) {
  QFont f = base;
  f.setPixelSize(px);
  f.setWeight(weight);
  return f;
}

QFont titleFont(const QFont& base) { return sized(base, 13); }
QFont subtitleFont(const QFont& base) { return sized(base, 12); }
QFont headingFont(const QFont& base) { return sized(base, 14, QFont::Bold); }

}  // namespace

CrepUdLine CrepUdLine::headingOf(const QString& pieceNom) {
  CrepUdLine line;
  // The h/ and u/ prefixes keep a heading and a unit apart even when a room's name equals a unit's
  // id.
  line.key = "h/" + pieceNom;
  line.heading = true;
  line.pieceNom = pieceNom;
  return line;
}

CrepUdLine CrepUdLine::unitOf(const UniteDiagCrep& u) {
  CrepUdLine line;
  line.key = "u/" + u.id;
  line.pieceNom = u.pieceNom;
  line.numUd = u.numUd;
  line.nomUdLabel = u.nomUdLabel;
  line.substrat = u.substrat;
  line.revetementApparent = u.revetementApparent;
  line.classement = u.classement;
  line.mesures = {u.mesure1, u.mesure2, u.mesure3};
  line.raisonNonMesure = u.raisonNonMesure;
  return line;
}

QString CrepUdLine::title() const {
  if (heading) return pieceNom;
  return "#" + QString::number(numUd) + " · " + nomUdLabel + " · " + substrat + "·" + revetementApparent;
}

QString CrepUdLine::subtitle() const {
  QStringList parts;
  // A measure that is not set is left out but the others keep their number: with the first and
  // third set, the text shows M1 and M3.
  for (int i = 0; i < 3; ++i)
    if (mesures[i]) parts << QString("M%1 ").arg(i + 1) + text_format::french(*mesures[i], 2);
  if (raisonNonMesure) parts << *raisonNonMesure;
  return parts.join(" · ");
}

CrepUdLinesModel::CrepUdLinesModel(QObject* parent)
    : KeyedListModel<CrepUdLine>([](const CrepUdLine& l) { return l.key; },
                                 [](const CrepUdLine& l, int role) -> QVariant {
                                   switch (role) {
                                     case Qt::DisplayRole:
                                     // The accessible text is the same as the title; the class and
                                     // measures are reached through the other roles.
                                     case Qt::AccessibleTextRole: return l.title();
                                     case SubtitleRole: return l.subtitle();
                                     case ClassRole: return l.classement;
                                     case HeadingRole: return l.heading;
                                     case KeyRole: return l.key;
                                     default: return {};
                                   }
                                 },
                                 parent) {}

int CrepUdLineDelegate::lineHeight(const QFont& font) {
  // Padding above and below plus one line of each font. Headings use this height too, although
  // they hold a single text.
  return 2 * kPadY + QFontMetrics(titleFont(font)).height() + QFontMetrics(subtitleFont(font)).height();
}

// The view stretches each line to its width; the lines have one height.
QSize CrepUdLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The width of 1 is only a placeholder; the height has to agree with the one makeCrepUdList
  // gives the view, hence the same function.
  return {1, lineHeight(option.font)};
}

void CrepUdLineDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const AppTheme& theme = appTheme();
  const QRect r = option.rect.adjusted(4, kPadY, -4, -kPadY);
  p->save();
  // Headings carry no class or measures, so they are drawn and left here; the painter must be
  // restored on this path too.
  if (index.data(CrepUdLinesModel::HeadingRole).toBool()) {
    const QFont font = headingFont(option.font);
    p->setFont(font);
    p->setPen(theme.scheme.onSurface);
    // Set against the bottom of the line, so the heading sits close to the units that follow it.
    p->drawText(r, Qt::AlignLeft | Qt::AlignBottom,
                QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, r.width()));
    p->restore();
    return;
  }
  const int classement = index.data(CrepUdLinesModel::ClassRole).toInt();
  // The disc starts at the top of the padded area and keeps its size whatever the font, while the
  // texts beside it follow their font metrics.
  const QRectF disc(r.left(), r.top(), kAvatar, kAvatar);
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(Qt::NoPen);
  p->setBrush(crep::classColor(classement));
  p->drawEllipse(disc);
  p->setPen(Qt::white);
  p->setFont(sized(option.font, 10, QFont::Bold));
  p->drawText(disc, Qt::AlignCenter, crep::classText(classement));

  const QFont title = titleFont(option.font), small = subtitleFont(option.font);
  const QFontMetrics tm(title), sm(small);
  const int left = r.left() + kAvatar + kGap;
  const int width = qMax(0, r.right() - left);
  p->setFont(title);
  p->setPen(theme.scheme.onSurface);
  p->drawText(QRect(left, r.top(), width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
              tm.elidedText(index.data().toString(), Qt::ElideRight, width));
  p->setFont(small);
  p->setPen(theme.scheme.onSurfaceVariant);
  // Starts right below the title's height, so the two texts fill exactly what lineHeight adds up.
  p->drawText(QRect(left, r.top() + tm.height(), width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
              sm.elidedText(index.data(CrepUdLinesModel::SubtitleRole).toString(), Qt::ElideRight, width));
  p->restore();
}

QListView* makeCrepUdList(CrepUdLinesModel* model, QWidget* parent) {
  // The view gets the same height function as sizeHint, so a change to the line's layout belongs
  // in lineHeight.
  QListView* list = makeFullHeightList(model, new CrepUdLineDelegate, &CrepUdLineDelegate::lineHeight, parent);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);
  return list;
}
