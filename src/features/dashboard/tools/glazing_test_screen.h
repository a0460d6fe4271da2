#pragma once

#include <QString>

#include <optional>

#include "shared/page_scaffold.h"

class QVBoxLayout;

// What the reflections of a flame on a window tell about its glazing.
struct GlazingResult {
  QString explication;
  QString type;
  int reflets = 0;
  bool lowE = false;
  std::optional<QString> face;  // "Face 2"
};

// "Test de vitrage": the reflections counted and the coloured one give the glazing type.
// Nothing is stored.
class GlazingTestScreen : public PageScaffold {
  Q_OBJECT
 public:
  explicit GlazingTestScreen(QWidget* parent = nullptr);

  static GlazingResult deduce(int reflets, std::optional<int> face);

  void setReflets(int reflets);
  void setFace(std::optional<int> face);
  std::optional<int> reflets() const { return reflets_; }
  std::optional<int> face() const { return face_; }

 private:
  void rebuild();

  std::optional<int> reflets_;
  std::optional<int> face_;
  QVBoxLayout* content_;
};
