/*
 * Holds the pieces that survey control cards share: a list edit, the photo intake and builders for
 * the header, room chips and observations. The builders keep no state; they return widgets whose
 * changes go straight to the callbacks given. Photo intake spans the page's picker and an edit
 * session, either of which may disappear before the photo arrives.
 */
#include "features/shared/control_card_parts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/shared/control_help_sheet.h"
#include "features/shared/dossier_page.h"
#include "features/termites/termites_providers.h"
#include "features/shared/survey_widgets.h"
#include "shared/chips.h"
#include "shared/edit_session.h"
#include "shared/mic_text_field.h"
#include "shared/theme.h"
#include "shared/text_label.h"

// Gives the same list however often it runs with the same arguments, which lets a failed edit be
// replayed. Removal takes out duplicates too.
void setMember(QStringList& list, const QString& value, bool on) {
  if (!on) list.removeAll(value);
  else if (!list.contains(value)) list << value;
}

void pickDossierPhoto(DossierPage* page, const QString& prefix, std::function<void(const QString&)> onStored,
                      EditSession* heldBy) {
  QString dir;
  // The folder is read first; when read returns false no photo is asked for and onStored never
  // runs.
  if (!page->read([&] { dir = page->scope().read(dossierDbProvider, page->missionId())->dir(); })) return;
  // A form gone by the time the photo comes names it nowhere: it goes at once.
  QPointer<EditSession> held(heldBy ? heldBy : page->edits());
  QPointer<DossierPage> guard(page);
  // onStored must run before settlePhoto, which would otherwise judge the file before anything
  // names it. It runs even if the page has gone, so it can't count on the page being there;
  // settlePhoto is then skipped.
  page->pickPhoto(dir, prefix, [guard, held, onStored = std::move(onStored)](const QString& path) {
    onStored(path);
    if (guard) guard->settlePhoto(path, held);
  });
}

namespace control_card_parts {

QWidget* header(const QString& code, QWidget* after, const std::optional<ControlHelp>& help) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* label = new TextLabel(code);
  label->setObjectName("controlCode");
  label->setProperty("bold", true);
  row->addWidget(label);
  if (after) row->addWidget(after);
  if (help) {
    QToolButton* info = survey_widgets::iconButton("info_outline", "Aide", appTheme().scheme.primary, 20);
    info->setObjectName("helpButton");
    // The help is copied into the lambda because the reference may not last until the click; box
    // as context ends the connection with the header.
    QObject::connect(info, &QToolButton::clicked, box,
                     [box, code, help = *help] { openControlHelpSheet(box, code, help); });
    row->addWidget(info);
  }
  row->addStretch(1);
  return box;
}

QWidget* roomChips(const QStringList& rooms, const QStringList& selected,
                   std::function<void(const QString&, bool)> onToggle) {
  auto* box = new QWidget;
  box->setObjectName("roomChips");
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto* title = new TextLabel("Pièces concernées :");
  title->setProperty("muted", true);
  col->addWidget(title);
  auto* chips = new FilterChips(rooms);
  chips->setObjectName("roomFilter");
  chips->setSelected(selected);
  // Connected after setSelected, so the initial ticks can't reach onToggle as if the user had
  // tapped them.
  QObject::connect(chips, &FilterChips::toggled, chips, [onToggle](const QString& room, bool on) { onToggle(room, on); });
  col->addWidget(chips);
  return box;
}

// The code goes into the inner editor's name, "obs_" plus code, which tells apart the fields of
// several cards that share the outer name.
MicTextField* observations(const QString& code, const QString& text, std::function<void(const QString&)> onChanged) {
  auto* field = new MicTextField("Observations", "Commentaires supplémentaires...", 2, text, std::move(onChanged));
  field->setObjectName("observations");
  field->textEdit()->setObjectName("obs_" + code);
  return field;
}

}  // namespace control_card_parts
