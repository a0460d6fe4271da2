#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "features/shared/control_help.h"

class DossierPage;
class MicTextField;
class QWidget;

// What a control card hands back: an answer tapped, a room ticked or unticked, the
// observations typed, a photo to add or one to remove.
struct ControlCallbacks {
  std::function<void(const QString&)> onStatut;
  std::function<void(const QString&)> onTogglePiece;
  std::function<void(const QString&)> onObservations;
  std::function<void()> onAddPhoto;
  std::function<void(const QString&)> onRemovePhoto;
};

// The callbacks over one stored control (a record with statut, pieces, photos and
// observations): change applies an edit to the freshly read control, saves it and,
// when asked, refreshes the dossier screens. A tap on the current answer clears it;
// photos are taken into the mission's folder with the prefix. The observations typed go
// to observe, which stores them through the page's edit session.
template <class Control>
using ControlChange = std::function<void(const std::function<void(Control&)>& edit, bool bump)>;

std::optional<QString> toggledStatut(const std::optional<QString>& current, const QString& tapped);
void pickDossierPhoto(DossierPage* page, const QString& prefix, std::function<void(const QString&)> onStored);

template <class Control>
ControlCallbacks controlCallbacks(DossierPage* page, const QString& photoPrefix, ControlChange<Control> change,
                                  std::function<void(const QString&)> observe) {
  ControlCallbacks cb;
  cb.onStatut = [change](const QString& s) {
    change([s](Control& c) { c.statut = toggledStatut(c.statut, s); }, true);
  };
  cb.onTogglePiece = [change](const QString& room) {
    change([room](Control& c) {
      if (!c.pieces.removeOne(room)) c.pieces << room;
    }, true);
  };
  cb.onObservations = std::move(observe);
  cb.onAddPhoto = [page, photoPrefix, change] {
    pickDossierPhoto(page, photoPrefix, [change](const QString& path) {
      change([path](Control& c) { c.photos << path; }, true);
    });
  };
  cb.onRemovePhoto = [change](const QString& path) {
    change([path](Control& c) { c.photos.removeAll(path); }, true);
  };
  return cb;
}

// The parts every survey control card is made of.
namespace control_card_parts {

// The code in bold, an optional label after it, and an information button that opens
// the control's help sheet when it has one.
QWidget* header(const QString& code, QWidget* after, const std::optional<ControlHelp>& help);
// "Pièces concernées :" and one filter chip per room, ticked when selected holds it.
QWidget* roomChips(const QStringList& rooms, const QStringList& selected, std::function<void(const QString&)> onToggle);
// The dictated "Observations" of a control (2 lines); every change goes to onChanged.
MicTextField* observations(const QString& code, const QString& text, std::function<void(const QString&)> onChanged);

}  // namespace control_card_parts
