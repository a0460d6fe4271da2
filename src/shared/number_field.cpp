/*
 * Turns typed text into a checked number. Typing arrives in edited(), while text put in by the
 * page goes through setText() or restoreTypedText(); both paths judge the text with read() and
 * display the verdict with showMessage(), but only edited() emits valueEdited. Code that changes
 * the line edit's text on the page's behalf must also update shownText_, because edited() reads
 * the value from before the typing out of it. A typing session opens at the first edit and lasts
 * until editingFinished or clear().
 */
#include "shared/number_field.h"

#include <QApplication>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

#include "shared/form_fields.h"
#include "shared/leica_disto.h"
#include "shared/text_format.h"

namespace {

// Writes the fewest decimals that still read back as the same double, so a bound of 0.5 appears as
// "0,5" and 1000 without any decimals.
QString shown(double v, bool grouped) {
  QLocale fr(QLocale::French, QLocale::France);
  if (!grouped) fr.setNumberOptions(QLocale::OmitGroupSeparator);
  return fr.toString(v, 'f', QLocale::FloatingPointShortest);
}

}  // namespace

NumberField::Bounds NumberField::bounds(Kind kind) {
  switch (kind) {
    case Kind::Length: return {0, 1000, false};
    case Kind::CeilingHeight: return {1, 10, false};
    case Kind::Surface: return {0, 100000, false};
    case Kind::Levels: return {1, 200, true};
    case Kind::Year: return {1000, 2100, true};
    case Kind::Percent: return {0, 100, false};
    case Kind::Count: return {0, 100000, true};
    case Kind::Money: return {0, 10000000, false};
    case Kind::Thickness: return {0, 10000, false};
    case Kind::Measure: break;
  }
  return {0, 1e9, false};
}

NumberField::NumberField(Kind kind, const QString& name, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit), row_(new QHBoxLayout), bounds_(bounds(kind)) {
  if (!name.isEmpty()) {
    setObjectName(name + "Field");
    edit_->setObjectName(name);
  }
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  row_->setSpacing(6);
  row_->addWidget(edit_, 1);
  col->addLayout(row_);
  // A refusal shown while typing takes a line kept for it: the fields below never move.
  // The line is as high as the message's text with the spacing above it (a layout puts
  // none before an empty item), and grows as the message would.
  messageLine_ =
      new QSpacerItem(0, col->spacing() + messageLineHeight(), QSizePolicy::Preferred, QSizePolicy::Minimum);
  col->addItem(messageLine_);
  setFocusProxy(edit_);
  edit_->setInputMethodHints(bounds_.whole ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
  // textEdited fires for the user's edits but not for QLineEdit::setText(), so text set by the
  // page never reaches edited() and hands nothing on.
  connect(edit_, &QLineEdit::textEdited, this, &NumberField::edited);
  connect(edit_, &QLineEdit::editingFinished, this, [this] { session_.reset(); });
}

int NumberField::messageLineHeight() {
  // Measured on a message styled by the program's look, once per look and font.
  static QString sheet;
  static QFont font;
  static int height = -1;
  const QString nowSheet = qApp->styleSheet();
  const QFont nowFont = QApplication::font();
  if (height < 0 || sheet != nowSheet || font != nowFont) {
    // The probe is never shown, so ensurePolished() is what applies the style sheet to it before
    // its font is measured.
    QLabel probe;
    probe.setProperty("fieldError", true);
    probe.ensurePolished();
    sheet = nowSheet;
    font = nowFont;
    height = probe.fontMetrics().height();
  }
  return height;
}

bool NumberField::event(QEvent* event) {
  // The message takes the line kept for it: its height is known once it is styled where
  // it is shown (styling it before, in a field not yet placed, would style it again).
  if (event->type() == QEvent::ChildPolished && message_ && static_cast<QChildEvent*>(event)->child() == message_)
    message_->setMinimumHeight(message_->fontMetrics().height());
  return QWidget::event(event);
}

// The line edit outlives this part of the object: losing focus while the widget is torn
// down must not reach members already destroyed.
NumberField::~NumberField() { edit_->disconnect(this); }

QString NumberField::text() const { return edit_->text(); }
// Tests isHidden() rather than isVisible(): a message in a field whose window is not on screen yet
// still counts.
QString NumberField::message() const { return !message_ || message_->isHidden() ? QString() : message_->text(); }

void NumberField::setRange(double min, double max) {
  bounds_.min = min;
  bounds_.max = max;
  // The text present is judged again under the new bounds, but only the message follows: no value
  // is emitted. An empty field is left alone.
  if (!edit_->text().isEmpty()) showMessage(read(edit_->text()).message);
}

void NumberField::setWhole(bool whole) {
  bounds_.whole = whole;
  edit_->setInputMethodHints(whole ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
  if (!edit_->text().isEmpty()) showMessage(read(edit_->text()).message);
}

void NumberField::setRequired(bool required) { required_ = required; }
void NumberField::setPlaceholderText(const QString& text) {
  // An example is written as the user will type it: "2.50" shows "2,50".
  static const QRegularExpression point(QStringLiteral(R"((\d)\.(\d))"));
  edit_->setPlaceholderText(QString(text).replace(point, QStringLiteral("\\1,\\2")));
}

void NumberField::setUnit(const QString& unit) {
  if (!unit_) {
    if (unit.isEmpty()) return;
    unit_ = new QLabel(this);
    unit_->setProperty("muted", true);
    row_->addWidget(unit_);
  }
  unit_->setText(unit);
  unit_->setVisible(!unit.isEmpty());
}
void NumberField::acceptLaserReadings() { laser_ = true; }

// A missing value has two meanings, told apart by the message: without one the text is empty and
// accepted, with one it is refused. Callers that need to know whether the text is right must test
// the message, not the value.
NumberField::Reading NumberField::read(const QString& text) const {
  if (text.trimmed().isEmpty()) return {std::nullopt, required_ ? QStringLiteral("Valeur requise") : QString()};
  const std::optional<double> v = text_format::parseDecimal(text);
  if (!v) return {std::nullopt, bounds_.whole ? QStringLiteral("Nombre entier attendu")
                                              : QStringLiteral("Nombre attendu (ex. 9,5)")};
  if (bounds_.whole && std::trunc(*v) != *v) return {std::nullopt, QStringLiteral("Nombre entier attendu")};
  // Both bounds are themselves accepted.
  if (*v < bounds_.min || *v > bounds_.max) {
    // Keeps years free of separators: a maximum of 2100 gives "entre 1000 et 2100", while a
    // maximum of 100000 is written with its thousands apart.
    const bool grouped = bounds_.max > 9999;
    return {std::nullopt,
            QString("Valeur attendue entre %1 et %2").arg(shown(bounds_.min, grouped), shown(bounds_.max, grouped))};
  }
  return {v, QString()};
}

std::optional<double> NumberField::value() const { return read(edit_->text()).value; }

void NumberField::setValue(std::optional<double> value) { setText(value ? textOf(*value) : QString()); }

void NumberField::setText(const QString& stored) {
  // Shown as French users write it, whatever form the page keeps it in.
  const QString text = text_format::decimalComma(stored);
  if (edit_->hasFocus() || edit_->text() == text) return;
  edit_->setText(text);
  shownText_ = text;
  showMessage(read(text).message);
}

void NumberField::fill(const QString& text) {
  edit_->setText(text_format::decimalComma(text));
  // Called by hand since setText() emits no textEdited. shownText_ still holds the earlier text
  // here, which lets edited() open the session on the right value.
  edited();
}

void NumberField::restoreTypedText(const QString& text, int cursor) {
  // The text goes back exactly as typed, with no change to a decimal comma, so that the cursor
  // position still fits it.
  edit_->setText(text);
  edit_->setCursorPosition(cursor);
  shownText_ = text;
  showMessage(read(text).message);
}

void NumberField::clear() {
  session_.reset();
  handed_.reset();
  restoreTypedText(QString(), 0);
}

// Asks read() rather than the label, so a required field left empty counts even if no message has
// been displayed. Root itself is not examined, only its descendants.
NumberField* NumberField::firstRefused(const QWidget* root) {
  for (NumberField* field : root->findChildren<NumberField*>())
    if (!field->read(field->text()).message.isEmpty()) return field;
  return nullptr;
}

QString NumberField::textOf(double value) { return text_format::compact(value); }
QString NumberField::textOf(std::optional<double> value) { return value ? textOf(*value) : QString(); }

void NumberField::edited() {
  if (laser_ && LeicaDisto::enabled()) {
    const QString parsed = parseLeicaDistoInput(edit_->text());
    if (parsed != edit_->text()) {
      edit_->setText(parsed);
      edit_->setCursorPosition(int(parsed.size()));
    }
  }
  if (!session_) {
    // The line edit already holds the new text at this point; the value before the typing can only
    // come from shownText_.
    const Reading start = read(shownText_);
    session_ = Session{start.value, start.message.isEmpty()};
    handed_ = start.value;
  }
  shownText_ = edit_->text();
  const Reading r = read(shownText_);
  showMessage(r.message);
  if (r.message.isEmpty()) {
    handed_ = r.value;
    Q_EMIT valueEdited(r.value);
  } else if (session_->known && handed_ != session_->before) {
    handed_ = session_->before;
    Q_EMIT valueEdited(handed_);
  }
}

void NumberField::showMessage(const QString& message) {
  const bool error = !message.isEmpty();
  if (!message_ && error) {
    message_ = new QLabel(this);
    message_->setObjectName("numberMessage");
    message_->setProperty("fieldError", true);
    message_->setWordWrap(true);
    form_fields::keepSpaceWhenHidden(message_);
    auto* col = static_cast<QVBoxLayout*>(layout());
    // removeItem() gives the spacer back without destroying it, hence the delete. The label then
    // takes the same last place in the column.
    col->removeItem(messageLine_);
    delete messageLine_;
    messageLine_ = nullptr;
    col->addWidget(message_);
  }
  if (message_) {
    message_->setText(message);
    message_->setVisible(error);
  }
  // Restyling is costly and runs on a change of state only. Setting a dynamic property does not
  // make Qt apply the style sheet again; the unpolish and polish pair does.
  if (edit_->property("error").toBool() == error) return;
  edit_->setProperty("error", error);
  edit_->style()->unpolish(edit_);
  edit_->style()->polish(edit_);
}
