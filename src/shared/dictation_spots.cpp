#include "shared/dictation_spots.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// The changed part: [from, before.size() - tail) of before became [from, after.size() - tail).
struct Change {
  int from = 0;
  int tail = 0;
};

Change changeBetween(const QString& before, const QString& after) {
  const int shortest = int(std::min(before.size(), after.size()));
  Change c;
  while (c.from < shortest && before[c.from] == after[c.from]) ++c.from;
  while (c.tail < shortest - c.from && before[before.size() - 1 - c.tail] == after[after.size() - 1 - c.tail])
    ++c.tail;
  return c;
}

bool joinsWithoutBlank(QChar c) { return c.isSpace() || QStringLiteral(".,;:!?)").contains(c); }

}  // namespace

DictationSpots::DictationSpots(QLineEdit* field, QObject* parent) : QObject(parent), line_(field) {
  known_ = field->text();
  connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Typing leaves the cursor at the end of what it inserted.
    if (!placing_ && line_) follow(text, line_->cursorPosition() - int(text.size() - known_.size()));
  });
}

DictationSpots::DictationSpots(QPlainTextEdit* field, QObject* parent) : QObject(parent), multi_(field) {
  known_ = field->toPlainText();
  connect(field->document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
    if (!placing_ && multi_) edited(position, removed, added, multi_->toPlainText());
  });
}

int DictationSpots::start() {
  if (line_) return start(line_->text(), line_->hasFocus() ? line_->cursorPosition() : int(line_->text().size()));
  if (!multi_) return start(known_, int(known_.size()));
  const QString text = multi_->toPlainText();
  return start(text, multi_->hasFocus() ? multi_->textCursor().position() : int(text.size()));
}

int DictationSpots::start(const QString& text, int cursor) {
  follow(text);
  spots_.push_back({std::clamp(cursor, 0, int(text.size())), 0});
  return int(spots_.size()) - 1;
}

void DictationSpots::edited(int position, int removed, int added, const QString& current) {
  // The document counts its closing paragraph in some changes: a count that does not
  // add up is found by comparing instead.
  if (position < 0 || position + removed > known_.size() || known_.size() - removed + added != current.size())
    return follow(current);
  follow(position, position + removed, position + added, current);
}

void DictationSpots::follow(const QString& current, int insertAt) {
  if (current == known_) return;
  const Change c = changeBetween(known_, current);
  int from = c.from;
  const int oldEnd = int(known_.size()) - c.tail;
  if (oldEnd == from && insertAt >= 0 && insertAt <= from) {
    // An insertion next to the same letters reads at several places: [first, from].
    const int n = int(current.size() - known_.size());
    int first = from;
    while (first > 0 && known_[first - 1] == current[first - 1 + n]) --first;
    if (insertAt >= first) from = insertAt;
  }
  follow(from, oldEnd - (c.from - from), int(current.size()) - c.tail - (c.from - from), current);
}

void DictationSpots::follow(int from, int oldEnd, int newEnd, const QString& current) {
  const int delta = int(current.size() - known_.size());
  for (Spot& s : spots_) {
    if (oldEnd < s.anchor || (oldEnd == s.anchor && (from < s.anchor || s.span > 0))) {
      // Changed before the words: they move along.
      s.anchor += delta;
    } else if (from >= s.anchor + s.span) {
      // Changed after them, or typed at their place before they came: nothing moves.
    } else {
      // The user edited the dictated words themselves: they are the user's now, and
      // what comes next goes after them.
      s.anchor = oldEnd > s.anchor + s.span ? newEnd : s.anchor + s.span + delta;
      s.span = 0;
    }
    s.anchor = std::clamp(s.anchor, 0, int(current.size()));
    s.span = std::clamp(s.span, 0, int(current.size()) - s.anchor);
  }
  known_ = current;
}

QString DictationSpots::place(int spot, const QString& current, const QString& words, bool final) {
  follow(current);
  if (spot < 0 || spot >= int(spots_.size())) return known_;
  Spot& s = spots_[size_t(spot)];
  const QString before = known_.left(s.anchor);
  const QString after = known_.mid(s.anchor + s.span);
  QString inserted = words.trimmed();
  if (!inserted.isEmpty()) {
    if (!before.isEmpty() && !before.back().isSpace()) inserted.prepend(' ');
    if (!after.isEmpty() && !joinsWithoutBlank(after.front())) inserted.append(' ');
  }
  const int delta = int(inserted.size()) - s.span;
  for (int other = 0; other < int(spots_.size()); ++other) {
    Spot& o = spots_[size_t(other)];
    if (other != spot && (o.anchor > s.anchor || (o.anchor == s.anchor && other > spot))) o.anchor += delta;
  }
  known_ = before + inserted + after;
  s.span = int(inserted.size());
  if (final) {
    s.anchor += s.span;
    s.span = 0;
  }
  return known_;
}

void DictationSpots::place(int spot, const QString& words, bool final) {
  if (line_) {
    const QString current = line_->text();
    const int cursor = line_->cursorPosition();
    const QString next = place(spot, current, words, final);
    if (next == current) return;
    const Change c = changeBetween(current, next);
    // The cursor stays before text put after it, and follows text put before it.
    const int oldEnd = int(current.size()) - c.tail;
    const int moved = cursor < c.from    ? cursor
                      : cursor >= oldEnd ? cursor + int(next.size() - current.size())
                                         : int(next.size()) - c.tail;
    placing_ = true;
    line_->setText(next);
    line_->setCursorPosition(moved);
    placing_ = false;
  } else if (multi_) {
    const QString current = multi_->toPlainText();
    const QString next = place(spot, current, words, final);
    if (next == current) return;
    // Only the changed part is replaced, through the document: the user's cursor, the
    // scroll and the undo history stay.
    const Change c = changeBetween(current, next);
    QTextCursor edit(multi_->document());
    edit.setPosition(c.from);
    edit.setPosition(int(current.size()) - c.tail, QTextCursor::KeepAnchor);
    placing_ = true;
    edit.beginEditBlock();
    edit.insertText(next.mid(c.from, next.size() - c.tail - c.from));
    edit.endEditBlock();
    placing_ = false;
  }
}
