#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <memory>

#include "features/gaz/gaz_control_card.h"
#include "shared/cards_in_view.h"
#include "shared/keyed_widgets.h"


// The controls of a gas page (an installation scope, an appliance), section by section,
// following the dossier in place: a control's card is made again only when what it
// shows changed, the other cards keep their state and the page its scroll position.
// The cards are made as they come into view.
class GazControlCards {
 public:
  struct Section {
    QString id;
    QString nom;
    QList<GazControlCard::Data> controls;
  };
  using CallbacksFor = std::function<ControlCallbacks(const QString& code, const QString& sectionId)>;

  GazControlCards();
  ~GazControlCards();

  // Shows the sections on the page. Returns the body when it was made (the first time,
  // after the theme changed or when the page shows another body), where the page's next
  // scrolled body goes: the caller shows it; null otherwise.
  QWidget* show(PageScaffold* page, const QList<Section>& sections, const CallbacksFor& callbacks);
  // A control changed by its own card: the card shows it in place; a card gone (a photo
  // taken while it was made again) is made again alone, at its place. False when the page
  // does not show the control (the caller refreshes the page instead).
  bool changed(const QString& code, const std::optional<QString>& statut, const QStringList& pieces,
               const QStringList& photos, const QString& observations);
  // What the page shows of that control, null when it does not show it.
  const GazControlCard::Data* shown(const QString& code) const;
  // Makes every card now (those past the view are made as they come into it).
  void makeAll();

 private:
  // Places the cards of sections_: those whose values changed, or gone, are made.
  void placeCards();

  static QString shownOf(const GazControlCard::Data& data);
  // The card being typed in shows data in place; false when more than its control changed.
  static bool showControl(GazControlCard* card, const GazControlCard::Data& data);

  InPlaceContent content_;
  std::unique_ptr<CardsInView> cards_;
  QList<Section> sections_;
  CallbacksFor callbacks_;
  QHash<QString, GazControlCard::Data> shown_;
};
