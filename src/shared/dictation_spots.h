#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QLineEdit;
class QPlainTextEdit;

// Where the dictations of one field put their words: each at the cursor it started from,
// beside whatever is typed or dictated there meanwhile. A recogniser sends the whole
// utterance heard so far, so a result replaces only its dictation's own earlier words; a
// final one is kept and the next utterance goes after it. Words were said before what is
// typed at their place while they are transcribed, so they go before it; of two
// dictations started at one place, the earlier one's words come first.
class DictationSpots : public QObject {
 public:
  // Follows each change made to the field.
  explicit DictationSpots(QLineEdit* field, QObject* parent = nullptr);
  explicit DictationSpots(QPlainTextEdit* field, QObject* parent = nullptr);
  // For a text held elsewhere: changes are told through edited() or found in place().
  DictationSpots() = default;

  // A dictation starting now, from the field's cursor while the user works in it, else
  // from its end; gives its number.
  int start();
  // Puts its words in place in the field, leaving the user's cursor and undo history alone.
  void place(int spot, const QString& words, bool final = false);

  int start(const QString& text, int cursor);
  // The text current becomes with the dictation's words in place; a change not told
  // through edited() is found by comparing current with the text last seen.
  QString place(int spot, const QString& current, const QString& words, bool final = false);
  // removed characters at position were replaced by added ones, giving current.
  void edited(int position, int removed, int added, const QString& current);

 private:
  struct Spot {
    int anchor = 0;  // where its words start
    int span = 0;    // how long they are, with the blanks put around them
  };
  // Moves every spot along with [from, oldEnd) of the text last seen becoming
  // [from, newEnd) of current.
  void follow(int from, int oldEnd, int newEnd, const QString& current);
  // Finds what changed since the text was last seen; insertAt, when known, is where an
  // insertion that could be read at several places was made.
  void follow(const QString& current, int insertAt = -1);

  QPointer<QLineEdit> line_;
  QPointer<QPlainTextEdit> multi_;
  bool placing_ = false;
  QString known_;  // the text as last seen or written here
  std::vector<Spot> spots_;
};
