#pragma once

#include <QWidget>

class ClientFormModel;
struct ClientTarif;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The client's own price lines in the client form, with their import from a
// workbook. Every change goes to the form, which saves it.
class ClientTarifsSection : public QWidget {
  Q_OBJECT
 public:
  explicit ClientTarifsSection(ClientFormModel& model, QWidget* parent = nullptr);

  QPushButton* addButton() const { return add_; }
  QPushButton* importButton() const { return import_; }
  // Asks for a workbook and appends its lines; says what happened.
  void importWorkbook();
  // Redraws the line cards from the form.
  void rebuild();

 private:
  void applyTheme();
  QWidget* lineCard(int index);
  // Shows line in a card made for its place, changing only what differs; false when the
  // card must be made again.
  bool patchCard(QWidget* card, const ClientTarif& line);

  ClientFormModel& model_;
  QPushButton* add_;
  QPushButton* import_;
  QLabel* empty_;
  QVBoxLayout* lines_;
};
