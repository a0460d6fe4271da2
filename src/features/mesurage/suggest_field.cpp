/*
 * Pairs a line edit with a strip of chips filtered by its text. Typing and chip taps both run
 * refresh(), which recomputes shown_, rebuilds the chips and sets the strip's visibility, and then
 * emit changed(). setSuggestions() refreshes without emitting. Focus changes only show or hide the
 * strip, through an event filter on the line edit.
 */
#include "features/mesurage/suggest_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "features/mesurage/descriptif_materiaux.h"
#include "shared/chips.h"
#include "shared/form_fields.h"

SuggestField::SuggestField(const QString& hint, const QStringList& suggestions, const QString& text,
                           QWidget* parent)
    : QWidget(parent), suggestions_(suggestions) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  line_ = new QLineEdit(text);
  line_->setPlaceholderText(hint);
  line_->installEventFilter(this);
  col->addWidget(line_);
  strip_ = new QScrollArea;
  strip_->setObjectName("suggestions");
  strip_->setFrameShape(QFrame::NoFrame);
  strip_->setWidgetResizable(true);
  strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setMinimumHeight(36);
  strip_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  chips_ = new QWidget;
  row_ = new QHBoxLayout(chips_);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(6);
  strip_->setWidget(chips_);
  strip_->hide();
  col->addWidget(strip_);
  // textEdited is not emitted by setText(), so a chip tap does not pass through here and its
  // handler has to refresh and emit by itself.
  connect(line_, &QLineEdit::textEdited, this, [this](const QString& t) {
    refresh();
    Q_EMIT changed(t);
  });
  refresh();
}

QString SuggestField::text() const { return line_->text(); }

// Tells the strip's own hidden flag; isVisible() would also be false whenever a parent is not
// shown.
bool SuggestField::stripVisible() const { return !strip_->isHidden(); }

void SuggestField::setSuggestions(const QStringList& suggestions) {
  suggestions_ = suggestions;
  refresh();
}

QStringList SuggestField::shownSuggestions() const { return shown_; }

void SuggestField::refresh() {
  // Later: the chip tapped may be the one still running its click.
  form_fields::clearLater(row_);
  shown_ = descriptif::filterSuggestions(suggestions_, line_->text());
  for (const QString& s : shown_) {
    auto* chip = new Chip(Chip::Kind::Action, s);
    chip->setFocusPolicy(Qt::NoFocus);  // a tap must not take the keyboard from the field
    // Holds its own copy of s, since refresh() replaces shown_. The refresh precedes the signal,
    // so a listener that asks for shownSuggestions() gets the list for the new text.
    connect(chip, &Chip::clicked, this, [this, s] {
      line_->setText(s);
      refresh();
      Q_EMIT changed(s);
    });
    row_->addWidget(chip);
  }
  row_->addStretch(1);
  strip_->setFixedHeight(chips_->sizeHint().height() + 4);
  strip_->setVisible(line_->hasFocus() && !shown_.isEmpty());
}

bool SuggestField::eventFilter(QObject* watched, QEvent* event) {
  // Only observes: the event still goes on to the line edit, which needs it for its cursor.
  if (watched == line_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    const bool focused = event->type() == QEvent::FocusIn;
    strip_->setVisible(focused && !shownSuggestions().isEmpty());
  }
  return QWidget::eventFilter(watched, event);
}
