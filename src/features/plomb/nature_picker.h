#pragma once

#include <QComboBox>

// The drop-down of the nature of a unit's degradation, placeholder and natures in it.
// Narrower than its text in a narrow window, it shows the text cut with "…" instead of
// clipped in the middle of a word.
class NaturePicker : public QComboBox {
 public:
  explicit NaturePicker(QWidget* parent = nullptr);
  // The text it shows at its width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString fullText() const;
};
