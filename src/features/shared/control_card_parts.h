#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "features/shared/control_help.h"
#include "features/shared/dossier_page.h"

class MicTextField;
class QWidget;

// What a control card hands back: the answer to show (none when a tap cleared it), a
// room ticked or unticked, the observations typed, a photo to add or one to remove.
struct ControlCallbacks {
  std::function<void(const std::optional<QString>&)> onStatut;
  std::function<void(const QString& room, bool on)> onTogglePiece;
  std::function<void(const QString&)> onObservations;
  std::function<void()> onAddPhoto;
  std::function<void(const QString&)> onRemovePhoto;
};

// One edit of a stored control (a record with statut, pieces, photos and observations),
// under its key in the page's edit session ("statut", "piece\x1f<room>",
// "photo\x1f<path>", "observations"). Each edit sets what the user sees, never flips or
// adds to what is stored, so that a write that failed can be run again on the way out.
template <class Control>
using ControlChange = std::function<void(const QString& key, const std::function<void(Control&)>& edit)>;

// Asks for a photo, stores it in the mission's folder and hands its path (relative to
// Documents) to onStored, which names it in a record or in heldBy's edits (the page's
// edit session when none); a file nothing names then leaves the folder (settlePhoto).
void pickDossierPhoto(DossierPage* page, const QString& prefix, std::function<void(const QString&)> onStored,
                      EditSession* heldBy = nullptr);
// Puts value in list (at its end) or takes it out; nothing when it is already so.
void setMember(QStringList& list, const QString& value, bool on);

// The callbacks over one stored control: photos are taken into the mission's folder with
// the prefix.
template <class Control>
ControlCallbacks controlCallbacks(DossierPage* page, const QString& photoPrefix, ControlChange<Control> change) {
  ControlCallbacks cb;
  cb.onStatut = [change](const std::optional<QString>& s) {
    change(QStringLiteral("statut"), [s](Control& c) { c.statut = s; });
  };
  cb.onTogglePiece = [change](const QString& room, bool on) {
    change(QStringLiteral("piece\x1f") + room, [room, on](Control& c) { setMember(c.pieces, room, on); });
  };
  cb.onObservations = [change](const QString& text) {
    change(QStringLiteral("observations"), [text](Control& c) { c.observations = text; });
  };
  cb.onAddPhoto = [page, photoPrefix, change] {
    pickDossierPhoto(page, photoPrefix, [change](const QString& path) {
      change(QStringLiteral("photo\x1f") + path, [path](Control& c) { setMember(c.photos, path, true); });
    });
  };
  cb.onRemovePhoto = [change](const QString& path) {
    change(QStringLiteral("photo\x1f") + path, [path](Control& c) { setMember(c.photos, path, false); });
  };
  return cb;
}

// The parts every survey control card is made of.
namespace control_card_parts {

// The code in bold, an optional label after it, and an information button that opens
// the control's help sheet when it has one.
QWidget* header(const QString& code, QWidget* after, const std::optional<ControlHelp>& help);
// "Pièces concernées :" and one filter chip per room, ticked when selected holds it.
QWidget* roomChips(const QStringList& rooms, const QStringList& selected,
                   std::function<void(const QString&, bool)> onToggle);
// The dictated "Observations" of a control (2 lines); every change goes to onChanged.
MicTextField* observations(const QString& code, const QString& text, std::function<void(const QString&)> onChanged);

}  // namespace control_card_parts
