/*
 * Shows the rooms found in a dictation as editable cards and inserts them into the mission's
 * repository on request. The JSON list pieces_ is the working copy: typing writes straight into
 * it, while adding, removing or a theme change rebuilds the cards from it. Each card addresses its
 * room by index, so the cards must be rebuilt whenever the list changes size. Creation checks the
 * names first, then inserts room by room, and keeps in the list only what is left if an insertion
 * fails. An edit session follows the corrections until the rooms are stored.
 */
#include "features/voice/voice_result_preview_screen.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "shared/edit_session.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/alert_dialog.h"
#include "shared/empty_state.h"
#include "platform/error_text.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/theme.h"

namespace {

const AppStyleRules previewRules([](const AppTheme&) {
  return QStringLiteral("#voiceResultPreviewScreen QLabel#notes { font-style: italic; }\n");
});

// Pairs a key of the room's "descriptif" object with the label shown beside its field.
struct DescriptifField {
  const char* key;
  const char* label;
};

// The one list of text fields, read by both pieceCard and descriptifForStorage: an entry added
// here is shown and stored alike, and a text key left out of it is neither.
const QList<DescriptifField>& descriptifFields() {
  static const QList<DescriptifField> fields = {
      {"sol", "Sol"},         {"mur", "Murs"},         {"plafond", "Plafond"},
      {"plinthes", "Plinthes"}, {"portes", "Portes"}, {"fenetres", "Fenêtres"},
      {"volets", "Volets"},   {"garde_corps", "Garde-corps"}, {"embrasures", "Embrasures"},
  };
  return fields;
}

// Counts that the cards do not show but descriptifForStorage keeps when they are numbers.
const char* const kCounters[] = {"nb_murs", "nb_plinthes", "nb_portes", "nb_fenetres"};

// The editable copy of a room: its description always an object of its own.
Json editableRoom(const Json& room) {
  // Gives the shape the rest of the screen relies on. A room that is not an object becomes an
  // empty one, and a "descriptif" that is absent or, say, a plain string is replaced by {}.
  // pieceCard can then index the key on a const room, which requires it to exist.
  Json copy = room.is_object() ? room : Json::object();
  if (!copy.contains("descriptif") || !copy["descriptif"].is_object()) copy["descriptif"] = Json::object();
  return copy;
}

QLineEdit* roomField(const QString& objectName, const QString& value, std::function<void(const QString&)> onEdit) {
  auto* field = new QLineEdit(value);
  field->setObjectName(objectName);
  // textEdited fires for the user's typing and not for text set by code, so filling a field never
  // counts as a correction. The field is also the context object, so the connection ends with it.
  QObject::connect(field, &QLineEdit::textEdited, field, std::move(onEdit));
  return field;
}

}  // namespace

VoiceResultPreviewScreen::VoiceResultPreviewScreen(ProviderScope& scope, QString missionId, QList<Json> pieces,
                                                   QWidget* parent)
    : PageScaffold({}, parent), scope_(scope), missionId_(std::move(missionId)) {
  setObjectName("voiceResultPreviewScreen");
  for (const Json& room : pieces) pieces_ << editableRoom(room);
  auto* add = addAction("add", "Ajouter une pièce");
  add->setObjectName("ajouterPiece");
  connect(add, &QToolButton::clicked, this, &VoiceResultPreviewScreen::addPiece);

  auto* body = new QWidget(scrolledBodyParent());
  list_ = new QVBoxLayout(body);
  list_->setContentsMargins(16, 16, 16, 16);
  list_->setSpacing(12);
  setBody(body, true);

  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 8, 16, 8);
  auto* back = new QPushButton("Retour");
  back->setObjectName("retour");
  connect(back, &QPushButton::clicked, this, [this] {
    if (Router* router = Router::of(this)) router->pop(this);
  });
  createButton_ = new QPushButton;
  createButton_->setObjectName("creer");
  createButton_->setProperty("variant", "filled");
  connect(createButton_, &QPushButton::clicked, this, &VoiceResultPreviewScreen::create);
  row->addWidget(back, 1);
  row->addWidget(createButton_, 2);
  setBottomBar(bar);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &VoiceResultPreviewScreen::rebuild);
  // The rooms are made only by "Créer": corrected, added or removed, they are asked about
  // on every way out before they are dropped (untouched, the dictation below still has them).
  edits_ = new EditSession(this);
  edits_->begin(true);
  // Comes last because the cards connect their fields to edits_, and rebuild also needs list_ and
  // createButton_.
  rebuild();
}

void VoiceResultPreviewScreen::addPiece() {
  // The name takes the next position, so with two rooms present the new one is "Pièce 3". The
  // empty "descriptif" keeps the same shape as editableRoom gives.
  pieces_ << Json{{"nom", ("Pièce " + QString::number(pieces_.size() + 1)).toStdString()},
                  {"niveau", "RDC"},
                  {"descriptif", Json::object()}};
  edits_->changed();
  rebuild();
}

void VoiceResultPreviewScreen::removePiece(int index) {
  if (index < 0 || index >= pieces_.size()) return;
  pieces_.removeAt(index);
  edits_->changed();
  // The rebuild is required, not cosmetic: the cards captured their index. After removing room 1
  // of 0, 1, 2, the old card of room 2 would still write to index 2, now past the end.
  rebuild();
}

// Empties the layout and builds it again from pieces_, with the title and button count. Nothing
// typed is lost, since the fields have already written to pieces_. Plain typing does not come
// through here, so the field being edited keeps its focus and cursor.
void VoiceResultPreviewScreen::rebuild() {
  form_fields::clear(list_);
  setTitle(QString::number(pieces_.size()) + " pièce(s) détectée(s)");
  setSubtitle("Vérifiez et modifiez si nécessaire");
  if (pieces_.isEmpty()) {
    list_->addWidget(new EmptyState("meeting_room", "Aucune pièce", "Ajoutez au moins une pièce avec le bouton +."));
  } else {
    for (int i = 0; i < pieces_.size(); ++i) list_->addWidget(pieceCard(i));
  }
  list_->addStretch(1);
  createButton_->setText(creating_ ? "Création..." : "Créer " + QString::number(pieces_.size()) + " pièce(s)");
  createButton_->setEnabled(!creating_);
}

// Builds the card of one room. Its handlers keep the index rather than a reference to the room,
// and look the room up at each keystroke; the index holds until pieces_ changes size.
QWidget* VoiceResultPreviewScreen::pieceCard(int index) {
  const AppTheme& theme = AppThemeController::instance().theme();
  const Json& room = pieces_[index];
  QVBoxLayout* col = nullptr;
  QFrame* card = survey_widgets::card("pieceCard", &col);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  head->addWidget(form_fields::labelled("Nom", roomField("nom", json::text(room, "nom"), [this, index](const QString& t) {
                                          pieces_[index]["nom"] = t.toStdString();
                                        })),
                  2);
  head->addWidget(
      form_fields::labelled("Niveau", roomField("niveau", json::text(room, "niveau"), [this, index](const QString& t) {
                              pieces_[index]["niveau"] = t.toStdString();
                            })),
      1);
  auto* remove = new QToolButton;
  remove->setObjectName("supprimerPiece");
  remove->setToolTip("Supprimer la pièce");
  remove->setIcon(MaterialIcons::icon("delete_outline", 22, theme.semantic.danger));
  remove->setAutoRaise(true);
  connect(remove, &QToolButton::clicked, this, [this, index] { removePiece(index); });
  head->addWidget(remove, 0, Qt::AlignBottom);
  col->addLayout(head);

  const Json& descriptif = room["descriptif"];
  for (const DescriptifField& f : descriptifFields()) {
    const QString value = json::text(descriptif, f.key);
    // Only the filled descriptions get a field. One that the user empties stays on screen until
    // the next rebuild, then disappears.
    if (value.isEmpty()) continue;
    const std::string key = f.key;
    col->addWidget(form_fields::labelled(f.label, roomField(QString("descriptif_") + f.key, value,
                                                            [this, index, key](const QString& t) {
                                                              pieces_[index]["descriptif"][key] = t.toStdString();
                                                            })));
  }
  // The extras are shown as read-only lines; descriptifForStorage later takes them from the same
  // JSON.
  if (descriptif.contains("extras") && descriptif["extras"].is_array()) {
    for (const Json& extra : descriptif["extras"]) {
      auto* line = new QLabel("• " + json::text(extra, "label") + " : " + json::text(extra, "value"));
      line->setObjectName("extra");
      line->setTextFormat(Qt::PlainText);  // the model's words, never markup
      line->setWordWrap(true);
      col->addWidget(line);
    }
  }
  const QString notes = json::text(room, "notes");
  if (!notes.isEmpty()) {
    auto* line = new QLabel("Notes : " + notes);
    line->setObjectName("notes");
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    col->addWidget(line);
  }
  // Runs after the fields are in the card, so one loop covers name, level and descriptions. An
  // input added below it, or one that is not a QLineEdit, would not mark the session changed.
  for (QLineEdit* field : card->findChildren<QLineEdit*>())
    connect(field, &QLineEdit::textEdited, edits_, &EditSession::changed);
  return card;
}

// Builds a new object from known keys, so anything else in the description is dropped. For example
// {"sol": "Parquet", "mur": "", "nb_portes": 2, "nb_murs": "4"} gives "sol" and "nb_portes" only:
// the empty text is skipped, and "nb_murs" is a string, not a number.
Json VoiceResultPreviewScreen::descriptifForStorage(const Json& descriptif) {
  Json out = Json::object();
  for (const DescriptifField& f : descriptifFields()) {
    const QString value = json::text(descriptif, f.key);
    if (!value.isEmpty()) out[f.key] = value.toStdString();
  }
  for (const char* counter : kCounters)
    if (descriptif.is_object() && descriptif.contains(counter) && descriptif[counter].is_number())
      out[counter] = descriptif[counter];
  Json extras = Json::array();
  if (descriptif.is_object() && descriptif.contains("extras") && descriptif["extras"].is_array()) {
    // An extra needs both a label and a value to be kept. When none qualifies, the "extras" key is
    // left out rather than stored as an empty array.
    for (const Json& extra : descriptif["extras"])
      if (extra.is_object() && !json::text(extra, "label").isEmpty() && !json::text(extra, "value").isEmpty())
        extras.push_back(extra);
  }
  if (!extras.empty()) out["extras"] = extras;
  return out;
}

void VoiceResultPreviewScreen::create() {
  if (pieces_.isEmpty()) {
    showAlert(this, "Aucune pièce", "Ajoutez au moins une pièce.");
    return;
  }
  // The names are all checked before the first insertion, so a blank one in the last room cannot
  // leave the earlier rooms half created. A name made only of spaces counts as blank.
  for (const Json& room : pieces_) {
    if (json::text(room, "nom").trimmed().isEmpty()) {
      showAlert(this, "Nom manquant", "Chaque pièce doit avoir un nom.");
      return;
    }
  }
  creating_ = true;
  rebuild();
  int created = 0;
  try {
    // Read inside the try, so a failure to obtain the repository is reported like a failed
    // insertion, with no room created.
    std::shared_ptr<MesurageRepository> repo = scope_.read(mesurageRepoProvider, missionId_);
    for (const Json& room : pieces_) {
      const QString niveau = json::text(room, "niveau");
      // Name, level, notes and descriptions come from the reviewed room; "description" is passed
      // on although the card does not show it. An emptied level falls back to "RDC", the same
      // default as addPiece. The areas start at 0 and the remaining settings are fixed values,
      // equal for each room.
      repo->insert({{"nom", json::text(room, "nom").trimmed()},
                    {"description", json::text(room, "description")},
                    {"niveau", niveau.isEmpty() ? QString("RDC") : niveau},
                    {"notes", json::text(room, "notes")},
                    {"non_visite", 0},
                    {"motif_non_visite", QString()},
                    {"methode", "simple"},
                    {"surface_brute", 0},
                    {"mode_calcul", "ajouter"},
                    {"retranchement", 0},
                    {"surface_nette", 0},
                    {"inclure_habitable", 1},
                    {"inclure_carrez", 1},
                    {"inclure_reference", 1},
                    {"inclure_au_sol", 1},
                    {"descriptif_json", json::dump(descriptifForStorage(room["descriptif"]))}});
      // Counted only once insert has returned, so it is exactly the number of leading rooms
      // already stored. If the third of five fails, created is 2: the first two leave the list and
      // the next press starts with the third.
      ++created;
    }
  } catch (const std::exception&) {
    const QString cause = errorText(std::current_exception());
    // The rooms made stay made: only the others are left to create, never twice.
    pieces_.erase(pieces_.begin(), pieces_.begin() + created);
    // Reset before the rebuild, which reads it to enable the button and restore its label with the
    // remaining count.
    creating_ = false;
    rebuild();
    showAlert(this, "Erreur",
              "Impossible de créer les pièces : " + cause +
                  (created ? "\n" + QString::number(created) + " pièce(s) déjà créée(s), retirée(s) de la liste."
                           : QString()));
    return;
  }
  creating_ = false;
  // The rooms are stored now, so the session is reverted before the screen closes and leaving has
  // nothing to ask about.
  edits_->revert();
  rebuild();
  QDialog* done = showAlert(this, "Pièces créées",
                            QString::number(created) + " pièce(s) ont été créées avec succès.");
  const QPointer<VoiceResultPreviewScreen> self(this);
  // The screen closes only when the message is dismissed. finished is emitted for an accepted or a
  // rejected dialog, so Escape leads to the same exit as the button.
  connect(done, &QDialog::finished, this, [self] {
    if (!self) return;
    if (Router* router = Router::of(self)) router->pop(self);
  });
}
