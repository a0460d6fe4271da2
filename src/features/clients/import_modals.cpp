/*
 * Runs both JSON imports from a bottom sheet: the sheet's request opens the file picker, the
 * chosen file is read and decoded, the import service is run on the database, and a dialog shows
 * the summary or the error. The estate import checks the file and asks for confirmation first; the
 * client import goes straight on. The steps run as callbacks after the opening function has
 * returned, so the sheet and the scope are watched through QPointer and tested again before use.
 */
#include "features/clients/import_modals.h"

#include <QApplication>
#include <QPointer>

#include <memory>

#include "services/providers.h"
#include "shared/theme.h"
#include "features/clients/biens_import_preview.h"
#include "features/clients/import_file.h"
#include "features/clients/import_message_dialog.h"
#include "features/clients/import_service.h"
#include "features/clients/import_sheet.h"
#include "platform/file_picker.h"
#include "platform/platform.h"
#include "shared/bottom_sheet.h"

namespace {

// errorText joins these directly to the message, so the trailing space is the separator.
const QString kUnreadable = QString::fromUtf8("Fichier illisible : ");
const QString kImportFailed = QString::fromUtf8("Import impossible : ");

// A busy cursor for the time of a write the user waits for.
class BusyCursor {
 public:
  // Qt stacks override cursors, so each one set needs one restore; the destructor keeps the pair
  // matched even when the import throws.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Asks for a JSON file on behalf of the sheet; nothing happens on cancel or once
// the sheet is gone.
void pickJson(ImportSheet* sheet, std::function<void(const QString& path)> then) {
  const QPointer<ImportSheet> alive(sheet);
  Platform::filePicker().pickFile(sheet, "JSON", {"json"}, [alive, then](std::optional<QString> path) {
    // Testing the sheet right before the call lets both importers use their plain content pointer
    // inside then.
    if (alive && path) then(*path);
  });
}

ImportSheet::Texts biensTexts() {
  // Designated initialisers must follow the order of the fields in ImportSheet::Texts. The banner,
  // which only the client import sets, keeps its default here.
  return {.icon = "domain_add",
          .title = "Import Patrimoine",
          .heading = "Champs attendus",
          .help = QString::fromUtf8(
              "• Adresse : N° rue · Rue · Code postal · Ville\n"
              "• Identification : Type de bien · Résidence · N° lot · Étage · N° porte · Module · Groupe\n"
              "• Caractéristiques : Année construction · Surface habitable · Surface totale · Nb pièces · Nb étages\n"
              "• Énergie : Type chauffage · Énergie chauffage · Type ECS · Énergie ECS\n"
              "• Cadastre : Réf. cadastrale · Section cadastrale\n"
              "• Divers : Nommage fichier · Description")};
}

ImportSheet::Texts clientsTexts() {
  return {.icon = "group_add",
          .title = "Import Clients",
          .banner = QString::fromUtf8("Importez vos clients depuis un fichier Excel : la page web d'import Tarvelinko "
                                      "fait le mappage des colonnes et renvoie les données à l'application."),
          .heading = "Champs attendus dans le fichier Excel",
          .help = QString::fromUtf8("• Identité : Civilité · Nom · Prénom · Raison sociale\n"
                                    "• Type : Type de client (Particulier, Professionnel, Agence, Notaire…)\n"
                                    "• Coordonnées : Téléphone · Email\n"
                                    "• Adresse : N° rue · Rue · Code postal · Ville\n"
                                    "• Entreprise : SIRET\n"
                                    "• Divers : Notes / Commentaire")};
}

}  // namespace

BottomSheet* showImportBiensModal(QWidget* context, ProviderScope& scope, const QString& clientId) {
  auto* content = new ImportSheet(biensTexts(), ImportSheet::Accent::primary);
  content->setObjectName("importBiensSheet");
  BottomSheet* sheet = BottomSheet::open(context, content);
  const QPointer<ProviderScope> scopeAlive(&scope);

  // The sheet is both sender and context of this connection, so the lambda cannot run once the
  // sheet is destroyed.
  QObject::connect(content, &ImportSheet::importRequested, content, [content, scopeAlive, clientId] {
    pickJson(content, [content, scopeAlive, clientId](const QString& path) {
      // Shared because the document must outlive this callback: confirm returns at once and its
      // lambda needs the data when the user answers. A std::function also copies its captures, and
      // sharing avoids duplicating a large document.
      auto file = std::make_shared<Json>();
      try {
        *file = ImportFile::read(path);
        // Checked before the preview is built, so a refused file ends with the error dialog and
        // the user is never asked to confirm it.
        ImportService::checkBiensFile(*file);
      } catch (const std::exception& e) {
        ImportMessageDialog::error(content, ImportMessageDialog::errorText(e, kUnreadable));
        return;
      }
      const BiensImportPreview preview = BiensImportPreview::of(*file);
      const QPointer<ImportSheet> alive(content);
      ImportMessageDialog::confirm(content, preview.text(), preview.confirmLabel(), [alive, scopeAlive, clientId, file] {
        // The answer can come long after the file was picked, so the sheet and the scope are both
        // tested again before the database is reached.
        if (!alive || !scopeAlive) return;
        try {
          BiensImportResult result;
          {
            // The inner block ends the busy cursor before the summary opens. If importBiens
            // throws, unwinding restores it before the error dialog.
            BusyCursor busy;
            result = ImportService(*scopeAlive->read(driftDbProvider)).importBiens(clientId, *file);
          }
          ImportMessageDialog::done(alive, result.resume());
        } catch (const std::exception& e) {
          // The file was already read and checked by now, hence the other prefix.
          ImportMessageDialog::error(alive, ImportMessageDialog::errorText(e, kImportFailed));
        }
      });
    });
  });
  return sheet;
}

BottomSheet* showImportClientsModal(QWidget* context, ProviderScope& scope) {
  auto* content = new ImportSheet(clientsTexts(), ImportSheet::Accent::tertiary);
  content->setObjectName("importClientsSheet");
  BottomSheet* sheet = BottomSheet::open(context, content);
  const QPointer<ProviderScope> scopeAlive(&scope);

  QObject::connect(content, &ImportSheet::importRequested, content, [content, scopeAlive] {
    pickJson(content, [content, scopeAlive](const QString& path) {
      // pickJson vouches only for the sheet, so the scope is tested here. Reading the file does
      // not return to the event loop, so this one test still holds when the scope is used below.
      if (!scopeAlive) return;
      try {
        // A local value is enough, unlike in the estate import: no question is asked, and the
        // import finishes within this callback.
        const Json file = ImportFile::read(path);
        ClientsImportResult result;
        {
          BusyCursor busy;
          result = ImportService(*scopeAlive->read(driftDbProvider)).importClients(file);
        }
        ImportMessageDialog::done(content, result.resume());
      } catch (const std::exception& e) {
        ImportMessageDialog::error(content, ImportMessageDialog::errorText(e, kUnreadable));
      }
    });
  });
  return sheet;
}
