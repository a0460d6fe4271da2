/*
 * Shows the checks of one gas appliance as cards and stores the answers given on them. build()
 * pairs the controls defined for the appliance's type with the stored checks, lays waiting edits
 * over them and hands the result to cards_. An edit on a card comes back through change(), which
 * stores it and updates that card without reading the checks again. The bulk action runs from
 * askRas(), which counts and asks, to validerRas(), which writes and closes the page; both submit
 * waiting edits first.
 */
#include "features/gaz/gaz_appareil_controle_screen.h"

#include "data/db/sqlite_db.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/gaz/gaz_control_cards.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_survey.h"
#include "features/shared/bulk_answer.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/json_column_recovery.h"
#include "features/termites/termites_providers.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/navigation/router.h"

namespace {

// Finds the check of a code, or adds an unanswered one. The reference points into the list and
// holds only until the next append, so use it before calling this again.
ControleAppareilGaz& checkFor(QList<ControleAppareilGaz>& checks, const QString& code) {
  for (ControleAppareilGaz& c : checks)
    if (c.code == code) return c;
  checks.append(ControleAppareilGaz{code, std::nullopt, {}, {}, {}});
  return checks.last();
}

}  // namespace

GazAppareilControleScreen::GazAppareilControleScreen(ProviderScope& scope, const QString& missionId,
                                                     const QString& appareilId, QWidget* parent)
    : DossierPage(scope, missionId, parent), appareilId_(appareilId) {
  setObjectName("gazAppareilControleScreen");
  // The button has to exist before rebuild(), since build() shows or hides it.
  ras_ = new QPushButton("Tout Conforme");
  ras_->setObjectName("toutConforme");
  ras_->setProperty("variant", "text");
  ras_->setIcon(MaterialIcons::icon("check", 18, semanticColors().success));
  connect(ras_, &QPushButton::clicked, this, &GazAppareilControleScreen::askRas);
  addPageAction(ras_);
  rebuild();
}

void GazAppareilControleScreen::build() {
  auto repo = scope_.read(gazRepoProvider, missionId_);
  const GazAppareilDefs defs = *scope_.read(gazAppareilsDefsProvider);
  const QVariantMap row = repo->appareil(appareilId_).value_or(QVariantMap{});
  const GazAppareilDef* def = findAppareilDef(defs, row.value("type_appareil").toString());
  if (!def) {
    // Reached when the row is gone or its type has no definition. Title and button are reset
    // because an earlier build may have set them; the show() below undoes the hiding once the type
    // is known again.
    setTitle({});
    setSubtitle({});
    ras_->hide();
    setBodyMessage("Type d'appareil inconnu");
    return;
  }
  ras_->show();
  const ControlHelpSheets help = *scope_.read(gazHelpProvider);
  const QStringList rooms = roomNames(dossierRooms(*scope_.read(descriptifRepoProvider, missionId_)));
  const QList<ControleAppareilGaz> checks = repo->controlesAppareil(appareilId_);
  // trimmed() removes the blanks that an empty make and model leave after the type.
  setTitle(QStringList{row.value("type_appareil").toString(), row.value("marque").toString(),
                       row.value("modele").toString()}
               .join(' ')
               .trimmed());
  setSubtitle("Annexe D — NF P 45-500");

  QList<GazControlCards::Section> sections;
  for (const GazSection& section : def->sections) {
    GazControlCards::Section shown{section.id, section.nom, {}};
    for (const GazControleDef& c : section.controles) {
      // Starts from an unanswered check, so a control that was never stored still gets its card.
      // The loop runs over the definition: a stored check whose code is not in it is not shown.
      ControleAppareilGaz check{c.code, std::nullopt, {}, {}, {}};
      for (const ControleAppareilGaz& stored : checks)
        if (stored.code == c.code) {
          check = stored;
          break;
        }
      // Goes after the stored check is copied in. The other way round, the stored values would
      // overwrite an answer still waiting to be written.
      edits()->layOver<ControleAppareilGaz>(c.code, check);
      const auto sheet = help.constFind(c.code);
      shown.controls.append({c.code, c.titre, c.gravite, c.sensAnomalie, check.statut, check.pieces, check.photos,
                             check.observations, rooms,
                             sheet == help.constEnd() ? std::nullopt : std::optional<ControlHelp>(*sheet), c.unite,
                             c.seuil});
    }
    sections.append(shown);
  }
  QWidget* page = cards_.show(this, sections, [this](const QString& code, const QString&) {
    // The name sent with the callbacks keeps only letters and digits of the code: "D.1-a" becomes
    // "gaz_app_D_1_a".
    return controlCallbacks<ControleAppareilGaz>(
        this, "gaz_app_" + QString(code).replace(QRegularExpression("[^A-Za-z0-9]"), "_"),
        [this, code](const QString& key, const std::function<void(ControleAppareilGaz&)>& edit) {
          change(code, key, edit);
        });
  });
  // A new page is shown once whole, its cards in.
  if (page) setBody(page, true);
}

void GazAppareilControleScreen::change(const QString& code, const QString& key,
                                       const std::function<void(ControleAppareilGaz&)>& edit) {
  std::shared_ptr<GazRepository> repo;
  if (!read(this, [&] { repo = scope_.read(gazRepoProvider, missionId_); })) return;
  // The closure below may run after the page is gone. It therefore takes the repository and the
  // appliance's id by value and touches the page only through this pointer.
  QPointer<GazAppareilControleScreen> self(this);
  edits()->storeEdit<ControleAppareilGaz>(
      code, key,
      [repo, self, id = appareilId_, code, edit] {
        // The edit is applied to the repository's own list, not to a copy held by the page, so the
        // other checks of the appliance stay as stored. A code without an entry gets one from
        // checkFor.
        const auto kept =
            repo->editControlesAppareil(id, [&](QList<ControleAppareilGaz>& checks) { edit(checkFor(checks, code)); });
        if (kept && self) SnackBar::showMessage(self, JsonColumnRecovery::message(*kept));
      },
      edit);
  // The card shows the check as the user set it, stored or waiting to be: what it showed
  // with this edit made, the checks not read again.
  const GazControlCard::Data* card = cards_.shown(code);
  if (!card) return bump();
  // Mind the order: the struct takes observations before pieces and photos, while cards_.changed()
  // below takes them last.
  ControleAppareilGaz shown{code, card->statut, card->observations, card->pieces, card->photos};
  // The same edit runs a second time, here on what the card shows, so it must depend on nothing
  // but the check it is given.
  edit(shown);
  if (!cards_.changed(code, shown.statut, shown.pieces, shown.photos, shown.observations)) bump();
}

void GazAppareilControleScreen::askRas() {
  // The question counts what is stored, the answers still waiting included.
  if (edits()->isDirty() && !edits()->submit()) return;
  auto repo = scope_.read(gazRepoProvider, missionId_);
  const GazAppareilDef* def =
      findAppareilDef(*scope_.read(gazAppareilsDefsProvider), repo->appareil(appareilId_).value_or(QVariantMap{}).value("type_appareil").toString());
  QStringList codes;
  if (def)
    for (const GazSection& section : def->sections)
      for (const GazControleDef& c : section.controles) codes << c.code;
  // Only codes of the current definition are passed. An unknown type gives an empty list of codes.
  const auto r = bulk_answer::remplissage(repo->controlesAppareil(appareilId_), codes);
  if (r.aRemplir == 0) {
    SnackBar::showMessage(this, bulk_answer::rienARemplir(QStringLiteral("contrôles")));
    return;
  }
  confirmAction(this, "Validation Rapide", "Tout Conforme", [this] { validerRas(); },
                bulk_answer::question(r, QStringLiteral("contrôles")));
}

void GazAppareilControleScreen::validerRas() {
  // The answers set before and still waiting go first, or they would come after these.
  if (edits()->isDirty() && !edits()->submit()) return;
  std::shared_ptr<GazRepository> repo;
  std::shared_ptr<GazAppareilDefs> defs;
  if (!read([&] {
        repo = scope_.read(gazRepoProvider, missionId_);
        defs = scope_.read(gazAppareilsDefsProvider);
      }))
    return;
  // Only what has no answer when it is written: tried again later, the same comes out.
  const QPointer<GazAppareilControleScreen> self(this);
  // Checks are read inside the closure, at the time of writing, so an answer stored while the
  // question was open is kept. The closure holds defs itself and does not need the page to run.
  save("validerRas", [repo, defs, id = appareilId_] {
    const QVariantMap row = repo->appareil(id).value_or(QVariantMap{});
    const GazAppareilDef* def = findAppareilDef(*defs, row.value("type_appareil").toString());
    // Starts from the whole stored list, so answered checks and codes outside the definition are
    // written back as they were.
    QList<ControleAppareilGaz> checks = repo->controlesAppareil(id);
    if (def)
      for (const GazSection& section : def->sections)
        for (const GazControleDef& c : section.controles)
          if (ControleAppareilGaz& check = checkFor(checks, c.code); bulk_answer::sansReponse(check))
            check.statut = gazStatutConforme(c.sensAnomalie);
    return repo->saveControlesAppareil(id, checks);
  }, [self] {
    if (self) self->closeFollowing(QStringLiteral("gaz_appareils"));
  });
}

bool GazAppareilControleScreen::concerns(const TableChanges& changes) const {
  // The checks live in a column of the appliance's row, so watching that row covers them. Rooms
  // count as well because the cards offer their names.
  return changes.mayTouch(QStringLiteral("gaz_appareils"), appareilId_) || touchesRooms(changes);
}
