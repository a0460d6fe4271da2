/*
 * Shows one asbestos zone as an editable form and stores each edit as it is made. build() reads
 * the zone and the rooms, has makeContent() create the widgets without values, then showZpso()
 * puts the values in; patch() and showStored() reuse those widgets and call showZpso() alone.
 * Edits go out as column values, as single room ticks or as changes to a list, and those still
 * waiting are laid over the stored row whenever it is shown. A zone that cannot be found is
 * replaced by a message instead of the form.
 */
#include "features/amiante/amiante_zpso_screen.h"

#include "data/db/sqlite_db.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/form_fields.h"
#include "shared/provider_scope.h"
#include "features/amiante/amiante_pickers.h"
#include "features/amiante/amiante_providers.h"
#include "features/shared/control_card_parts.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/json_column_recovery.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/chips.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/mic_text_field.h"
#include "shared/scroll_area.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/keyed_widgets.h"
#include "shared/navigation/router.h"
#include "shared/stacking_row.h"

namespace {

// List A materials are graded by a score, list B ones by EP, AC1 or AC2.
const QList<std::pair<QString, QString>> kConservation{{"Score 1 — Bon état (liste A)", "Score 1"},
                                                       {"Score 2 — État intermédiaire (liste A)", "Score 2"},
                                                       {"Score 3 — Matériau dégradé (liste A)", "Score 3"},
                                                       {"EP — Évaluation périodique", "EP"},
                                                       {"AC1 — Action corrective 1er niveau", "AC1"},
                                                       {"AC2 — Action corrective 2nd niveau", "AC2"},
                                                       {"AC — Action corrective (liste B)", "AC"},
                                                       {"Non dégradé", "Non dégradé"}};


}  // namespace

AmianteZpsoScreen::AmianteZpsoScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                                     const QString& zpsoId, QWidget* parent)
    : AmiantePage(scope, missionId, typeMission, parent), zpsoId_(zpsoId) {
  setObjectName("amianteZpsoScreen");
  // Its fields, chips and photos: going back to the home would undo them all before the
  // home is painted, and opening the zone again make them again.
  Router::keepWhenClosed(this);
  // The first build starts here and not in the base constructor, where the build() override and
  // zpsoId_ are not yet in place.
  rebuild();
}

// Stores what is typed in one field. The lambda copies the zone id instead of capturing the
// screen, so a write that runs later does not depend on this object.
void AmianteZpsoScreen::writeText(const QString& column, const QString& text) {
  // The field shows it already.
  storeChange({{column, text}}, [id = zpsoId_](AmianteRepository& r, const ColumnValues& set) { r.updateZpso(id, set); },
              false);
}

// For values the form must show again once stored: a picker fills fields the user did not type in,
// and a decision shows or hides the reference field and the warning.
void AmianteZpsoScreen::writeZpso(const ColumnValues& values) {
  storeChange(values, [id = zpsoId_](AmianteRepository& r, const ColumnValues& set) { r.updateZpso(id, set); });
}

// Stores the tick of one room, not the whole list. If r1 is stored, r2 is tapped and r3 is added
// elsewhere before the write runs, the list read then holds r1 and r3, and r2 joins them.
void AmianteZpsoScreen::setRoom(const QString& room, bool on) {
  std::shared_ptr<AmianteRepository> shared = scope_.read(amianteRepoProvider, {missionId_, typeMission_});
  const QPointer<AmianteZpsoScreen> self(this);
  // The chip stays as tapped while its write waits; the list is read again at each try, so
  // that a room ticked meanwhile elsewhere stays.
  if (!edits()->storeColumns(kRooms, {{room, on}}, [shared, id = zpsoId_, self](const ColumnValues& set) {
        QStringList ids = AmianteRepository::textList(shared->zpso(id).value_or(QVariantMap{}), "pieces_concernees");
        for (const auto& [room, on] : set) setMember(ids, room, on.toBool());
        const std::optional<QString> kept = shared->saveZpsoList(id, "pieces_concernees", ids);
        // saveZpsoList returns a path when the column's old text did not read and was set aside.
        // The message needs the screen, which may be gone by the time the write runs, hence the
        // QPointer.
        if (kept && self) SnackBar::showMessage(self, JsonColumnRecovery::message(*kept));
      }))
    return;
  // Reached only when storeColumns returns true. Otherwise nothing is announced or shown again,
  // and the chip stays as tapped.
  bumpOthers();
  showStored();
}

// The edit is a function applied to the list as read when the write runs, not a finished list, so
// photos added since the form was shown are kept. The key tells edits of one column apart: adding
// and removing the photo p give "photos/ajout/p" and "photos/retrait/p".
void AmianteZpsoScreen::writeList(const QString& column, const QString& key,
                                  std::function<QStringList(QStringList)> edit) {
  saveList(column + "/" + key, [id = zpsoId_, column, edit = std::move(edit)](AmianteRepository& r) {
    return r.saveZpsoList(id, column, edit(AmianteRepository::textList(r.zpso(id).value_or(QVariantMap{}), column)));
  });
}

void AmianteZpsoScreen::build() {
  const std::optional<QVariantMap> found = repo().zpso(zpsoId_);
  if (!found) {
    showMissing("ZPSO introuvable");
    return;
  }
  // Only a full build reads the building tree; the in-place updates pass no rooms and leave the
  // chips on offer as they are.
  const QList<DossierRoom> rooms = dossierRooms(*scope_.read(descriptifRepoProvider, missionId_));
  // A null layout means the present content is kept: its widgets are not made again, only set to
  // the values just read.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 10, this);
  if (col) {
    makeContent(col);
    // It draws no more than a plain background: the reference field shown or hidden under
    // the decision resizes it, and only what moved is painted again, not the form above.
    content_.widget()->setAttribute(Qt::WA_StaticContents);
  }
  showZpso(*found, &rooms);
  // A new content is shown once whole, its values in.
  if (col) setBody(content_.widget(), true);
}

// Returns false when the form cannot simply be updated: rooms may have changed, which needs the
// building tree, or the form is not what the page shows, as when the zone was missing.
bool AmianteZpsoScreen::patch(const TableChanges& changes) {
  if (touchesRooms(changes) || !content_.widget() || body() != content_.widget()) return false;
  const std::optional<QVariantMap> found = repo().zpso(zpsoId_);
  // Gone: built as such.
  if (!found) return false;
  showZpso(*found, nullptr);
  return true;
}

void AmianteZpsoScreen::showStored() {
  // In place while the form is shown; a zone gone or an error is built as such.
  if (content_.widget() && body() == content_.widget()) {
    std::optional<QVariantMap> zpso;
    // Both conditions are needed: read() tells whether the query went through, and zpso may still
    // be empty if the row is gone. Either failure ends in rebuild().
    if (read([&] { zpso = repo().zpso(zpsoId_); }) && zpso) {
      showZpso(*zpso, nullptr);
      return;
    }
  }
  rebuild();
}

// Creates the widgets and their connections but sets no stored value; showZpso() must follow
// before the content is displayed.
void AmianteZpsoScreen::makeContent(QVBoxLayout* col) {
  const AppTheme& theme = appTheme();
  // The previous fields go with the previous content, so their entries must not stay in the map
  // that showZpso() walks.
  fields_.clear();
  col->addWidget(survey_widgets::sectionTitle("Désignation"));
  auto* pickers = new StackingRow;
  auto* norme = new QPushButton("Norme NF X 46-020 (Tableau A.1)");
  norme->setObjectName("normeButton");
  connect(norme, &QPushButton::clicked, this, &AmianteZpsoScreen::normeSelector);
  auto* presets = new QPushButton("Matériaux enregistrés");
  presets->setObjectName("presetsButton");
  connect(presets, &QPushButton::clicked, this, &AmianteZpsoScreen::presetSelector);
  pickers->addWidget(norme, 1);
  pickers->addWidget(presets, 1);
  col->addLayout(pickers);

  // The column name ties a field together: it is the column written, the key in fields_, and the
  // key showZpso() reads from the row. One more text field therefore takes one more call here with
  // a valid column name.
  auto text = [&](const QString& label, const QString& hint, int lines, const QString& column) {
    auto* field = new MicTextField(label, hint, lines, {}, [this, column](const QString& t) { writeText(column, t); });
    field->setObjectName("field_" + column);
    (lines == 1 ? static_cast<QWidget*>(field->lineEdit()) : field->textEdit())->setObjectName(column);
    col->addWidget(field);
    fields_.insert(column, field);
    return field;
  };
  text("Partie / composant inspecté", "Ex: Dalles de faux plafond", 1, "nom");
  text("Matériau Suspect / Ouvrage", {}, 1, "materiau");
  text("Caractéristiques", "Ex: 60x60 cm, aspect perforé", 2, "caracteristiques");

  // The banner and the close button share cell 0,0, so the button lies over the banner's top right
  // corner. It is added second to be drawn above it.
  aideHolder_ = new QWidget;
  auto* grid = new QGridLayout(aideHolder_);
  grid->setContentsMargins(0, 0, 0, 0);
  aideBanner_ = new InfoBanner({}, BannerKind::info);
  aideBanner_->setObjectName("aideNorme");
  grid->addWidget(aideBanner_, 0, 0);
  QToolButton* fermer = survey_widgets::iconButton("close", "Fermer", theme.scheme.onSurfaceVariant, 18);
  fermer->setObjectName("fermerAide");
  connect(fermer, &QToolButton::clicked, this, [this] {
    // Clearing aide_ comes first because showZpso() derives the holder's visibility from it.
    // Without guidance the form can be kept on closing again, which undoes the exception
    // pickNorme() made.
    aide_.reset();
    Router::keepWhenClosed(this);
    if (aideHolder_) aideHolder_->hide();
  });
  grid->addWidget(fermer, 0, 0, Qt::AlignTop | Qt::AlignRight);
  col->addWidget(aideHolder_);

  text("Description (Optionnelle)", {}, 2, "description");
  text("Localisation (pièce, niveau, repère)", {}, 1, "localisation");

  auto* conservationLabel = new QLabel("État de conservation (NF X 46-020)");
  conservationLabel->setProperty("textStyle", "labelSmall");
  col->addWidget(conservationLabel);
  conservation_ = new QComboBox;
  conservation_->setObjectName("statut_conservation");
  for (const auto& [label, value] : kConservation) conservation_->addItem(label, value);
  conservation_->setPlaceholderText("Choisir");
  // activated is emitted for a user's choice only, not for setCurrentIndex, so showing a stored
  // value in showZpso() does not write it back. The item's data is stored, not its label: the
  // first entry stores "Score 1".
  connect(conservation_, &QComboBox::activated, this, [this, box = conservation_](int index) {
    writeZpso({{"statut_conservation", box->itemData(index).toString()}});
  });
  col->addWidget(conservation_);

  col->addWidget(survey_widgets::sectionTitle("Locaux Associés"));
  noRooms_ = survey_widgets::noRoomsHint();
  col->addWidget(noRooms_);
  rooms_ = new FilterChips;
  rooms_->setObjectName("piecesChips");
  // The new chips have no options yet. With the old list left here, showZpso() would find the
  // rooms unchanged and never fill them.
  roomsShown_.clear();
  connect(rooms_, &FilterChips::toggled, this, &AmianteZpsoScreen::setRoom);
  col->addWidget(rooms_);

  QToolButton* addPhoto = survey_widgets::iconButton("add_a_photo", "Ajouter une photo", theme.scheme.primary);
  addPhoto->setObjectName("ajouterPhoto");
  connect(addPhoto, &QToolButton::clicked, this, [this] {
    pickDossierPhoto(this, "amiante_zpso", [this](const QString& path) {
      writeList("photos", "ajout/" + path, [path](QStringList photos) { return photos << path; });
    });
  });
  col->addWidget(new SectionHeader("Photos de la ZPSO", {addPhoto}));
  photos_ = new survey_widgets::PhotoStripSlot({}, [this](const QString& path) {
    // removeAll drops every occurrence of the path, and a path already gone leaves the list as it
    // was.
    writeList("photos", "retrait/" + path, [path](QStringList photos) {
      photos.removeAll(path);
      return photos;
    });
  });
  col->addWidget(photos_);

  col->addWidget(survey_widgets::sectionTitle("Décision & Justification"));
  auto* consigne = new QLabel("Veuillez statuer sur l'amiante dans cette zone");
  consigne->setWordWrap(true);
  col->addWidget(consigne);
  // The former banner died with the former content. The pointer stays null for mission types other
  // than RAAT and DAAT, which is why showZpso() tests it.
  jugement_ = nullptr;
  if (typeMission_ == QLatin1String("RAAT") || typeMission_ == QLatin1String("DAAT")) {
    auto* info = new InfoBanner(
        "Repérage avant travaux/démolition : la conclusion doit reposer sur une analyse, un document ou une "
        "ancienne analyse — jamais sur le seul jugement de l'opérateur.",
        BannerKind::info);
    info->setObjectName("avantTravaux");
    col->addWidget(info);
    jugement_ = new InfoBanner(
        "Décision « jugement de l'opérateur » non conforme pour cette mission — choisissez une autre "
        "justification.",
        BannerKind::warning);
    jugement_->setObjectName("jugementNonConforme");
    // Above the chips that show it: its place is kept so that they never move under the pointer.
    form_fields::keepSpaceWhenHidden(jugement_);
    col->addWidget(jugement_);
  }
  decisions_ = new ChoiceChips(decisionsForMission(typeMission_));
  decisions_->setObjectName("decisionChips");
  connect(decisions_, &ChoiceChips::chosen, this,
          [this](const QString& value) { writeZpso({{"decision_amiante", value}}); });
  col->addWidget(decisions_);
  text("Référence du document / analyse *", {}, 1, "justification_decision");
  col->addStretch(1);
}

// Sets every widget from the row, with the edits still waiting laid over it so that a refresh does
// not put back an older value. Without that step, a change not yet written would seem undone.
void AmianteZpsoScreen::showZpso(const QVariantMap& read, const QList<DossierRoom>* rooms) {
  const QVariantMap zpso = withWaiting(read);
  setTitle(zpso.value("numero_zpso").toString());
  for (auto it = fields_.begin(); it != fields_.end(); ++it) (*it)->showStored(zpso.value(it.key()).toString());
  if (aide_) aideBanner_->setText("Aide NF X 46-020 (non imprimée) : " + *aide_);
  aideHolder_->setVisible(aide_.has_value());
  // findData gives -1 for a value that is not in the list, an empty one included. The box then has
  // no selection and shows "Choisir".
  conservation_->setCurrentIndex(conservation_->findData(zpso.value("statut_conservation").toString()));

  if (rooms) {
    QList<std::pair<QString, QString>> shown;
    for (const DossierRoom& room : *rooms) shown.append({room.id, room.nom});
    // Chips are made again only when an id or a name differs, so an ordinary refresh leaves them
    // in place.
    if (shown != roomsShown_) {
      ChipOptions options;
      for (const auto& [id, nom] : shown) options.append(ChipOption(id, nom));
      rooms_->setOptions(options);
      roomsShown_ = shown;
    }
    noRooms_->setVisible(shown.isEmpty());
    rooms_->setVisible(!shown.isEmpty());
  }
  QStringList selected = AmianteRepository::textList(zpso, "pieces_concernees");
  // Room ticks wait under their own key, one entry per room, and are applied over the stored list.
  // With r1 and r2 stored, and r2 off and r3 on still waiting, r1 and r3 appear selected.
  const QVariantMap waiting = edits()->over(kRooms, {});
  for (auto it = waiting.begin(); it != waiting.end(); ++it) setMember(selected, it.key(), it.value().toBool());
  rooms_->setSelected(selected);
  photos_->setPhotos(AmianteRepository::textList(zpso, "photos"));

  const QString decision = zpso.value("decision_amiante").toString();
  if (jugement_) jugement_->setVisible(decision == amiante::kParJugement);
  decisions_->setSelected(decision);
  // The reference is asked for only when the decision rests on a document or an earlier analysis.
  // For any other decision the field is hidden, but its stored text is not erased.
  ScrollArea::setPartShown(fields_.value("justification_decision"),
                           decision == amiante::kSurDocument || decision == amiante::kAncienneAnalyse);
}

void AmianteZpsoScreen::normeSelector() {
  std::shared_ptr<NormeAmiante> norme;
  // A failed load ends here, so the selector never opens on a null pointer.
  if (!read([&] { norme = scope_.read(amianteNormeProvider); })) return;
  showNormeSelector(this, *norme, [this](const OuvrageNorme& item) { pickNorme(item); });
}

void AmianteZpsoScreen::pickNorme(const OuvrageNorme& item) {
  // The guidance belongs to the item just picked: an item without any leaves none.
  const QString aide = item.aideDecision.trimmed();
  // Set before writeZpso(), whose refresh displays the guidance through showZpso(). Text made of
  // blanks only counts as none.
  aide_ = aide.isEmpty() ? std::nullopt : std::optional<QString>(aide);
  // A form made anew shows no guidance: one that does is not kept.
  Router::keepWhenClosed(this, !aide_);
  writeZpso({{"nom", item.partie}, {"materiau", item.ouvrage}});
}

void AmianteZpsoScreen::presetSelector() {
  std::shared_ptr<PresetsAmiante> presets;
  if (!read([&] { presets = scope_.read(amiantePresetsProvider); })) return;
  showPresetSelector(this, *presets, [this](const PresetAmiante& p) {
    // Replaces all three columns at once, characteristics included, whereas a pick from the
    // standard leaves the characteristics alone.
    writeZpso({{"nom", p.nomZpso}, {"materiau", p.materiauSuspect}, {"caracteristiques", p.caracteristiques}});
  });
}

// True for a change to this zone's row or to the rooms. patch() then handles the first in place
// and refuses the second, which needs a full build.
bool AmianteZpsoScreen::concerns(const TableChanges& changes) const {
  return changes.mayTouch(QStringLiteral("zpso_amiante"), zpsoId_) || touchesRooms(changes);
}
