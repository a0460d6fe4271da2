/*
 * Edits one sample in a form that is filled from the database and writes each change straight
 * back. build() reads the sample and the rooms, lets makeContent() create the widgets when the
 * content is new, then showPrelevement() sets their values; patch() and showStored() go to
 * showPrelevement() alone. Edits travel the other way: chips and text fields through
 * storeChange(), photos through saveList(), both ending in the repository. makeContent() must have
 * run before showPrelevement(), which uses the widget pointers it sets.
 */
#include "features/amiante/amiante_prelevement_screen.h"

#include "data/db/sqlite_db.h"

#include <QLabel>
#include <QStyle>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/shared/control_card_parts.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/chips.h"
#include "shared/mic_text_field.h"
#include "shared/section_header.h"
#include "shared/theme.h"
#include "shared/keyed_widgets.h"

namespace {

// Applies while the label's "requis" property is true, which showPrelevement() switches. Both
// object names in the selector are set in this class and must change together with it.
const AppStyleRules sampleRules([](const AppTheme&) {
  return QStringLiteral("#amiantePrelevementScreen QLabel#titreEtatConservation[requis=\"true\"] { color: @danger; }\n");
});

}  // namespace

AmiantePrelevementScreen::AmiantePrelevementScreen(ProviderScope& scope, const QString& missionId,
                                                   const QString& typeMission, const QString& prelevementId,
                                                   QWidget* parent)
    : AmiantePage(scope, missionId, typeMission, parent), prelevementId_(prelevementId) {
  setObjectName("amiantePrelevementScreen");
  rebuild();
}

void AmiantePrelevementScreen::writePrelevement(const ColumnValues& values) {
  storeChange(values, [id = prelevementId_](AmianteRepository& r, const ColumnValues& set) { r.updatePrelevement(id, set); });
}

// The list is read again inside the save and edited there, so an edit applies to the photos stored
// at that moment, not to those shown when the user clicked. The key holds the path, which keeps
// saves for different photos apart.
void AmiantePrelevementScreen::writePhotos(const QString& key, std::function<QStringList(QStringList)> edit) {
  saveList("photos/" + key, [id = prelevementId_, edit = std::move(edit)](AmianteRepository& r) {
    const QStringList photos = AmianteRepository::textList(r.prelevement(id).value_or(QVariantMap{}), "photos");
    return r.savePrelevementList(id, "photos", edit(photos));
  });
}

void AmiantePrelevementScreen::build() {
  const std::optional<QVariantMap> found = repo().prelevement(prelevementId_);
  if (!found) {
    showMissing("Prélèvement introuvable");
    return;
  }
  const QList<DossierRoom> rooms = dossierRooms(*scope_.read(descriptifRepoProvider, missionId_));
  // A null layout means the existing widgets stay: they are only given new values, and the body is
  // not set again.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 10, this);
  if (col) makeContent(col);
  showPrelevement(*found, &rooms);
  // A new content is shown once whole, its values in.
  if (col) setBody(content_.widget(), true);
}

// Returning false asks for a full build. A change to the rooms needs one, since only build() reads
// them, and so does a body that is not the form, such as the message for a missing sample.
bool AmiantePrelevementScreen::patch(const TableChanges& changes) {
  if (touchesRooms(changes) || !content_.widget() || body() != content_.widget()) return false;
  const std::optional<QVariantMap> found = repo().prelevement(prelevementId_);
  // Gone: built as such.
  if (!found) return false;
  showPrelevement(*found, nullptr);
  return true;
}

// A failed read and an absent row both fall through to rebuild(), which then shows the right
// state.
void AmiantePrelevementScreen::showStored() {
  // In place while the form is shown; a sample gone or an error is built as such.
  if (content_.widget() && body() == content_.widget()) {
    std::optional<QVariantMap> p;
    if (read([&] { p = repo().prelevement(prelevementId_); }) && p) {
      showPrelevement(*p, nullptr);
      return;
    }
  }
  rebuild();
}

void AmiantePrelevementScreen::makeContent(QVBoxLayout* col) {
  const AppTheme& theme = appTheme();
  fields_.clear();
  col->addWidget(survey_widgets::sectionTitle("Localisation (Pièce) *"));
  noRooms_ = survey_widgets::noRoomsHint();
  col->addWidget(noRooms_);
  rooms_ = new ChoiceChips;
  rooms_->setObjectName("pieceChips");
  // The new chips start without options. If the old list were kept, unchanged rooms would compare
  // equal in showPrelevement() and the chips would stay empty.
  roomsShown_.clear();
  connect(rooms_, &ChoiceChips::chosen, this, [this](const QString& id) { writePrelevement({{"piece_id", id}}); });
  col->addWidget(rooms_);

  // The column name serves as the written column, the line edit's object name and the key in
  // fields_, by which showPrelevement() finds the value. The inner handler copies it because it
  // outlives this call.
  auto text = [&](const QString& label, const QString& hint, const QString& column) {
    auto* field = new MicTextField(label, hint, 1, {}, [this, column](const QString& t) {
      // The field shows it already.
      storeChange({{column, t}},
                  [id = prelevementId_](AmianteRepository& r, const ColumnValues& set) { r.updatePrelevement(id, set); },
                  false);
    });
    field->setObjectName("field_" + column);
    field->lineEdit()->setObjectName(column);
    col->addWidget(field);
    fields_.insert(column, field);
  };
  text("Composant / Élément *", "Ex: Faux plafond", "composant");
  text("Nature du Matériau", "Ex: Fibre de verre et plâtre", "nature_materiau");
  text("Localisation du prélèvement", "Ex: Chambre 1, plafond, angle nord", "localisation");

  col->addWidget(survey_widgets::sectionTitle("Liste Amiante (A, B, C)"));
  listes_ = new ChoiceChips(QStringList{"A", "B", "C", "AC", "BC"});
  listes_->setObjectName("listeChips");
  connect(listes_, &ChoiceChips::chosen, this, [this](const QString& v) { writePrelevement({{"liste", v}}); });
  col->addWidget(listes_);

  col->addWidget(survey_widgets::sectionTitle("Résultat Labo / Évaluation"));
  resultats_ = new ChoiceChips(QStringList{amiante::kPositif, amiante::kNegatif, amiante::kEnAttente});
  resultats_->setObjectName("resultatChips");
  const QList<std::pair<QString, ThemeColor>> colors{
      {amiante::kPositif, ThemeColor([](const AppTheme& t) { return t.semantic.danger; })},
      {amiante::kNegatif, ThemeColor([](const AppTheme& t) { return t.semantic.success; })},
      {amiante::kEnAttente, ThemeColor(QColor("#757575"))}};
  for (const auto& [value, color] : colors) {
    Chip* chip = resultats_->chipFor(value);
    chip->setColor(color);
    chip->setSolid(true);
  }
  connect(resultats_, &ChoiceChips::chosen, this,
          [this](const QString& v) { writePrelevement({{"resultat_labo", v}}); });
  col->addWidget(resultats_);

  text("État de Conservation", "Ex: Bon état", "etat_conservation");
  // Named: the sheet's rule for a required state is tried on this label only.
  fields_.value("etat_conservation")->labelWidget()->setObjectName("titreEtatConservation");
  text("Accessibilité", "Ex: Directement accessible", "accessibilite");

  QToolButton* addPhoto = survey_widgets::iconButton("add_a_photo", "Ajouter une photo", theme.scheme.primary);
  addPhoto->setObjectName("ajouterPhoto");
  connect(addPhoto, &QToolButton::clicked, this, [this] {
    pickDossierPhoto(this, "amiante_prelev",
                     [this](const QString& path) {
                       writePhotos("ajout/" + path, [path](QStringList photos) { return photos << path; });
                     });
  });
  col->addWidget(new SectionHeader("Photos du Prélèvement", {addPhoto}));
  photos_ = new survey_widgets::PhotoStripSlot({}, [this](const QString& path) {
    // removeAll() also drops repeats of the same path, so one removal clears the photo from the
    // list.
    writePhotos("retrait/" + path, [path](QStringList photos) {
      photos.removeAll(path);
      return photos;
    });
  });
  col->addWidget(photos_);
  col->addStretch(1);
}

void AmiantePrelevementScreen::showPrelevement(const QVariantMap& read, const QList<DossierRoom>* rooms) {
  const QVariantMap p = withWaiting(read);
  setTitle(p.value("numero_echantillon").toString());
  // Null rooms leave the chips as they are. Otherwise they are remade only when an id, a name or
  // the order differs, so a renamed room is shown while an unchanged list costs nothing.
  if (rooms) {
    QList<std::pair<QString, QString>> shown;
    for (const DossierRoom& room : *rooms) shown.append({room.id, room.nom});
    if (shown != roomsShown_) {
      ChipOptions options;
      for (const auto& [id, nom] : shown) options.append(ChipOption(id, nom));
      rooms_->setOptions(options);
      roomsShown_ = shown;
    }
    noRooms_->setVisible(shown.isEmpty());
    rooms_->setVisible(!shown.isEmpty());
  }
  // Selected after the options are set, so that the choice applies to the chips now offered.
  rooms_->setSelected(p.value("piece_id").toString());
  for (auto it = fields_.begin(); it != fields_.end(); ++it) (*it)->showStored(p.value(it.key()).toString());
  listes_->setSelected(p.value("liste").toString());
  const QString resultat = p.value("resultat_labo").toString();
  resultats_->setSelected(resultat);

  // Shown, not enforced: a positive material of a sale or a DTA needs its state.
  const bool requis = resultat == amiante::kPositif &&
                      (typeMission_ == QLatin1String("Vente") || typeMission_ == QLatin1String("DTA"));
  QLabel* etat = fields_.value("etat_conservation")->labelWidget();
  etat->setText(requis ? "État de Conservation (Requis)" : "État de Conservation");
  // Qt does not match a style sheet again when a dynamic property changes, so the label is
  // unpolished and polished to take or lose the colour. A label not yet polished needs neither:
  // its first polish reads the property. An unset property reads as false, so a first showing
  // without the requirement does nothing.
  if (etat->property("requis").toBool() != requis) {
    etat->setProperty("requis", requis);
    if (etat->testAttribute(Qt::WA_WState_Polished)) {
      etat->style()->unpolish(etat);
      etat->style()->polish(etat);
    }
  }
  photos_->setPhotos(AmianteRepository::textList(p, "photos"));
}

// The room chips come from other tables than the sample, so their changes count too; patch()
// refuses those and leaves them to a build.
bool AmiantePrelevementScreen::concerns(const TableChanges& changes) const {
  return changes.mayTouch(QStringLiteral("prelevement_amiante"), prelevementId_) || touchesRooms(changes);
}
