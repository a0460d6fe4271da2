#include "shared/mic_text_field.h"

#include <QChildEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

#include "shared/inline_mic.h"
#include "shared/text_label.h"
#include "shared/theme.h"
#include "shared/widget_picture.h"

namespace {

// The button inside the field's right end, and the room its text leaves it.
const AppStyleRules micRules([](const AppTheme&) {
  return QStringLiteral(
      "QPlainTextEdit[micInside=\"true\"], QPlainTextEdit[micInside=\"true\"]:focus { padding-right: 36px; }\n"
      "InlineMic[micPlace=\"multi\"] { margin-top: 4px; margin-right: 4px; }\n"
      "InlineMic[micPlace=\"line\"] { margin-right: 6px; }\n");
});

// A multi-line editor painted from a picture of its text while nobody edits it: a long
// text is otherwise drawn glyph by glyph at each paint, and a page shown again is
// painted whole. Its own paint draws the picture, over the same pixels, so it looks
// the same; while it has the keyboard, a selection or a drop over it, it paints itself.
class KeptTextEdit : public QPlainTextEdit {
 public:
  KeptTextEdit(const QString& text, QWidget* parent) : QPlainTextEdit(text, parent) {}
  int draws() const { return picture_.drawn() + paintedOnTheSpot_; }

 protected:
  bool event(QEvent* event) override {
    if (WidgetPicture::changesFace(event)) picture_.forget();
    return QPlainTextEdit::event(event);
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    dropping_ = true;
    QPlainTextEdit::dragEnterEvent(event);
  }
  void dragLeaveEvent(QDragLeaveEvent* event) override {
    dropping_ = false;
    QPlainTextEdit::dragLeaveEvent(event);
  }
  void dropEvent(QDropEvent* event) override {
    dropping_ = false;
    QPlainTextEdit::dropEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    if (hasFocus() || dropping_ || textCursor().hasSelection()) {
      ++paintedOnTheSpot_;
      return QPlainTextEdit::paintEvent(event);
    }
    QWidget* area = viewport();
    const int flags = (isEnabled() ? 1 : 0) | (isReadOnly() ? 2 : 0) | (isActiveWindow() ? 4 : 0);
    const WidgetPicture::Look look{area->size(), area->devicePixelRatioF(), verticalScrollBar()->value(),
                                   horizontalScrollBar()->value(), toPlainText(), flags, {}};
    picture_.paintKept(area, look, event->region(), [this, event] { QPlainTextEdit::paintEvent(event); });
  }

 private:
  WidgetPicture picture_;
  bool dropping_ = false;
  int paintedOnTheSpot_ = 0;
};

}  // namespace

MicTextField::MicTextField(const QString& label, const QString& hint, int lines, const QString& initialText,
                           std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), label_(new TextLabel(label)), onChanged_(std::move(onChanged)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  label_->setProperty("textStyle", "labelSmall");
  column->addWidget(label_);

  // The button sits inside the field, over its right end.
  auto* box = new QGridLayout;
  box->setContentsMargins(0, 0, 0, 0);
  column->addLayout(box);
  auto report = [this](const QString& text) {
    if (onChanged_) onChanged_(text);
  };
  if (lines <= 1) {
    line_ = new QLineEdit(initialText);
    line_->setPlaceholderText(hint);
    line_->setAccessibleName(label);
    line_->setTextMargins(0, 0, 28, 0);
    box->addWidget(line_, 0, 0);
    connect(line_, &QLineEdit::textEdited, this, report);
    mic_ = new InlineMic(line_, report);
    box->addWidget(mic_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  } else {
    lines_ = lines;
    multi_ = new KeptTextEdit(initialText, this);
    multi_->setPlaceholderText(hint);
    multi_->setAccessibleName(label);
    multi_->setTabChangesFocus(true);
    multi_->setProperty("micInside", true);
    box->addWidget(multi_, 0, 0);
    // Typing and dictation both reach the document; a stored text is shown with its
    // signals blocked.
    connect(multi_, &QPlainTextEdit::textChanged, this, [this, report] { report(multi_->toPlainText()); });
    mic_ = new InlineMic(multi_);
    box->addWidget(mic_, 0, 0, Qt::AlignRight | Qt::AlignTop);
    mic_->setProperty("micPlace", "multi");
  }
  if (line_) mic_->setProperty("micPlace", "line");
}

bool MicTextField::event(QEvent* event) {
  // The height of its lines is known once the field is styled where it is shown (the style
  // sheet sets the font size); styled before it is placed, it would be styled again there.
  if (multi_ && event->type() == QEvent::ChildPolished && static_cast<QChildEvent*>(event)->child() == multi_) {
    const int lineHeight = multi_->fontMetrics().lineSpacing();
    multi_->setFixedHeight(lines_ * lineHeight + 2 * 9 + 2 * int(multi_->document()->documentMargin()));
  }
  return QWidget::event(event);
}

QString MicTextField::text() const { return line_ ? line_->text() : multi_->toPlainText(); }
void MicTextField::showStored(const QString& stored) {
  QWidget* editor = line_ ? static_cast<QWidget*>(line_) : multi_;
  if (editor->hasFocus() || text() == stored) return;
  const QSignalBlocker silent(editor);
  if (line_)
    line_->setText(stored);
  else
    multi_->setPlainText(stored);
}

int MicTextField::textDraws() const { return multi_ ? static_cast<KeptTextEdit*>(multi_)->draws() : 0; }

QString MicTextField::label() const { return label_->text(); }
