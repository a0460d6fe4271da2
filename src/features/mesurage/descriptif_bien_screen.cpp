#include "features/mesurage/descriptif_bien_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/provider_scope.h"
#include "features/mesurage/descriptif_element_sheet.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/empty_state.h"
#include "shared/form_fields.h"
#include "shared/material_icons.h"
#include "shared/theme.h"

using descriptif::Element;

namespace {

// One line of a room's table: number, type and description side by side.
void fillLine(QHBoxLayout* row, const QString& n, const QString& type, const QString& value, bool header) {
  row->setSpacing(8);
  auto cell = [&](const QString& text, int width) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    if (header) l->setStyleSheet("font-weight: 600; font-size: 12px;");
    if (width > 0) l->setFixedWidth(width);
    row->addWidget(l, width > 0 ? 0 : 1);
    return l;
  };
  cell(n, 32);
  cell(type, 130)->setObjectName(header ? QString() : QStringLiteral("elementType"));
  cell(value, 0)->setObjectName(header ? QString() : QStringLiteral("elementValue"));
}

}  // namespace

DescriptifBienScreen::DescriptifBienScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("descriptifBienScreen");
  rebuild();
}

void DescriptifBienScreen::openSheet(const QString& pieceId, const std::optional<Element>& element) {
  std::shared_ptr<MesurageRepository> repo;
  if (!write([&] { repo = scope_.read(mesurageRepoProvider, missionId_); })) return;
  auto tick = scope_.read(dossierTickProvider);
  DescriptifElementSheet::open(this, repo, pieceId, element, [tick] { tick->bump(); });
}

void DescriptifBienScreen::askRemove(const QString& pieceId, const Element& element) {
  confirmAction(
      this, "Supprimer cet élément ?", "Supprimer",
      [this, pieceId, element] {
        const bool done = write([&] {
          auto repo = scope_.read(mesurageRepoProvider, missionId_);
          const std::optional<SqlRow> room = repo->byId(pieceId);
          if (!room) return;
          Json d = descriptif::parseDescriptif(room->value("descriptif_json"));
          descriptif::removeElement(d, element);
          repo->update(pieceId, {{"descriptif_json", json::dump(d)}});
        });
        if (done) bump();
      },
      "« " + element.typeLabel + " : " + element.value + " »", true);
}

void DescriptifBienScreen::build() {
  std::vector<SqlRow> rooms = scope_.read(mesurageRepoProvider, missionId_)->pieces();
  std::stable_sort(rooms.begin(), rooms.end(), [](const SqlRow& a, const SqlRow& b) {
    const QString na = a.value("niveau").toString(), nb = b.value("niveau").toString();
    if (na != nb) return na < nb;
    return a.value("nom").toString() < b.value("nom").toString();
  });
  const AppTheme& theme = appTheme();
  setTitle("Descriptif du bien");
  if (rooms.empty()) {
    auto* empty = new EmptyState("texture", "Aucune pièce mesurée pour ce bien.",
                                 "Créez d'abord des pièces depuis le Mesurage.");
    empty->setObjectName("aucunePiece");
    setBody(empty);
    return;
  }

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(12);
  for (const SqlRow& room : rooms) {
    const QString pieceId = room.value("id").toString();
    const QList<Element> elements =
        descriptif::buildRows(descriptif::parseDescriptif(room.value("descriptif_json")));
    QVBoxLayout* card = nullptr;
    QFrame* frame = survey_widgets::card("pieceDescriptifCard", &card);
    card->setSpacing(6);
    frame->setProperty("pieceId", pieceId);
    auto* head = new QHBoxLayout;
    auto* nom = new QLabel(room.value("nom").toString());
    nom->setStyleSheet("font-weight: 700;");
    head->addWidget(nom);
    const QString niveau = room.value("niveau").toString();
    if (!niveau.isEmpty()) head->addWidget(form_fields::caption(niveau));
    head->addStretch(1);
    auto* count = form_fields::caption(QString::number(elements.size()) + " élément" + (elements.size() > 1 ? "s" : ""));
    count->setObjectName("elementsCount");
    head->addWidget(count);
    card->addLayout(head);

    if (elements.isEmpty()) {
      auto* none = form_fields::text("Aucun élément. Appuyez sur + pour en ajouter.", "bodySmall");
      none->setStyleSheet("font-style: italic;");
      card->addWidget(none);
    } else {
      auto* header = new QHBoxLayout;
      header->setContentsMargins(8, 0, 40, 0);
      fillLine(header, "N°", "Type", "Description", true);
      card->addLayout(header);
    }
    for (int i = 0; i < elements.size(); ++i) {
      const Element& e = elements[i];
      auto* line = new ClickableCard;
      line->setObjectName("elementLine");
      line->setProperty("typeLabel", e.typeLabel);
      auto* row = new QHBoxLayout(line);
      row->setContentsMargins(8, 0, 4, 0);
      fillLine(row, QString::number(i + 1), e.typeLabel, e.value.isEmpty() ? QStringLiteral("—") : e.value, false);
      QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
      del->setObjectName("supprimerElement");
      connect(del, &QToolButton::clicked, this, [this, pieceId, e] { askRemove(pieceId, e); });
      row->addWidget(del);
      connect(line, &ClickableCard::clicked, this, [this, pieceId, e] { openSheet(pieceId, e); });
      card->addWidget(line);
    }
    auto* ajouter = new QPushButton("Ajouter un élément");
    ajouter->setObjectName("ajouterElement");
    ajouter->setProperty("variant", "outlined");
    ajouter->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
    connect(ajouter, &QPushButton::clicked, this, [this, pieceId] { openSheet(pieceId, std::nullopt); });
    card->addWidget(ajouter);
    col->addWidget(frame);
  }
  col->addStretch(1);
  setBody(page, true);
}
