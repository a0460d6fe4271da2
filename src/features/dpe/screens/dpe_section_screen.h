#pragma once

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

#include "features/dpe/dpe_section_model.h"
#include "features/shared/dossier_page.h"
#include "shared/keyed_widgets.h"

class DpeRepository;
class EditSession;
class QLabel;
class QPushButton;
class SectionHeader;

// The components of one DPE section (walls, ceilings, floors, windows, doors, thermal bridges,
// ventilation, heating, hot water, cooling, renewable production): their list and one form
// that adds a row or updates the one being edited. The form edits through one edit session:
// leaving it (back, another row's card, the window closing, the page going away) stores the
// edits of a stored row, and asks "Abandonner ce nouvel élément ?" before dropping a new one,
// which only "Ajouter" makes; a delete asks first.
// It follows its data in place: a row card is made again only when its row changed, and a
// field only when what it offers changed (a choice shows or hides the fields it governs).
class DpeSectionScreen : public DossierPage {
  Q_OBJECT
 public:
  DpeSectionScreen(ProviderScope& scope, const QString& missionId, const QString& section, QWidget* parent = nullptr);
  ~DpeSectionScreen() override;

  const DpeSectionDef& section() const { return def_; }
  const Json& editMap() const { return edit_; }
  const std::optional<QString>& editedId() const { return editedId_; }
  // Starts editing a listed row, once the form has been left as every way out leaves it.
  void editRow(const Json& row);
  // "Ajouter" / "Mettre à jour".
  void save();
  // The back arrow: asks "Abandonner ce nouvel élément ?" when one is typed but not added.
  void leave();
  // The form holds input for a row not added yet.
  bool holdsNewElement() const;
  // The form holds input not stored yet.
  bool holdsEdits() const;

 protected:
  void build() override;
  bool concerns(const TableChanges& changes) const override;
  // A write elsewhere: the general row read again when written, the section's rows by the
  // rowids the writes name; the walls or heaters the form offers are read as it shows them.
  bool patch(const TableChanges& changes) override;
  // The page's own writes: the rows they name read again, the others kept.
  void wroteHere(const TableChanges& changes) override;

 private:
  void set(const char* column, Json value, bool refresh);
  // The form shows a stored row or what was typed (touched), or is a new row's as the page
  // opens on it.
  void formTouched(bool touched);
  // The general row read again, before the form is shown.
  void readDiag(DpeRepository& repo);
  // The stored rows and the form, read and shown in place.
  void showStored();
  // stored_ and diag_ as they are, and the form, shown in place.
  void showRows();
  // After the page's own writes: the other screens told, then shown from the rows they name.
  void showOwnWrites();
  // The row of that id as stored now; none when it is gone.
  std::optional<Json> storedNow(const QString& id);
  // A row's card, its texts shown by showRows().
  QWidget* rowCard(const QString& id);
  // The form for edit_, shown in place.
  void showForm();
  void addFields(const Json& catalogues, const Json& diag);
  void clearForm();
  void leaveFields();
  // The section's deleted rows, which can be brought back.
  void openTrash();
  // "Supprimer" on a row's card: asks, then removes.
  void askRemove(const QString& id, const QString& title);
  void remove(const QString& id);
  void store();
  void showArea();
  // The flat's share of a collective generator's power, under the power field, as typed.
  void showPowerShare();

  DpeSectionDef def_;
  std::optional<QString> editedId_;
  Json edit_ = Json::object();
  bool untouched_ = true;
  EditSession* session_;
  Json diag_;
  // The section's live rows with their rowids as last read, oldest write first.
  std::vector<std::pair<qint64, Json>> stored_;
  InPlaceContent content_;
  QPointer<QWidget> listBox_;
  QPointer<SectionHeader> listHeader_;
  std::unique_ptr<KeyedWidgets> rows_;
  // The row each card shows, by id.
  std::map<QString, Json> shownRows_;
  QPointer<QLabel> formHeader_;  // a new element's
  QPointer<QLabel> editHeader_;
  QPointer<QPushButton> cancel_;
  std::unique_ptr<KeyedWidgets> fields_;
  QPointer<QPushButton> button_;
  // The line that shows the area of the form's two dimensions, when it has them.
  QPointer<QLabel> powerShare_;
  struct AreaLine {
    const char* first = nullptr;
    const char* second = nullptr;
    double factor = 1;
    QPointer<QWidget> line;
  } area_;
};
