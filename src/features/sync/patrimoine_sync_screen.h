#pragma once

#include <memory>

#include "shared/page_scaffold.h"

class DriftDb;
class QPushButton;

// "Synchroniser le patrimoine": the register of clients and properties exported as one
// JSON file handed to the share layer, and a received file merged into it.
class PatrimoineSyncScreen : public PageScaffold {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Synchroniser le patrimoine";
  explicit PatrimoineSyncScreen(std::shared_ptr<DriftDb> db, QWidget* parent = nullptr);

  QPushButton* exportButton() const { return export_; }
  QPushButton* importButton() const { return import_; }
  void exportRegister();
  void importFile();

 private:
  void setBusy(bool busy, QPushButton* running = nullptr);
  std::shared_ptr<DriftDb> db_;
  QPushButton* export_;
  QPushButton* import_;
};
