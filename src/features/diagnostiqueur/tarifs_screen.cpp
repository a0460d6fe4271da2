#include "features/diagnostiqueur/tarifs_screen.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "features/diagnostiqueur/tarif_editor_dialog.h"
#include "features/diagnostiqueur/tarifs_repository.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/keyed_widgets.h"
#include "shared/material_icons.h"
#include "shared/refresh_when_shown.h"
#include "shared/snack_bar.h"
#include "platform/error_text.h"

TarifsScreen::TarifsScreen(std::shared_ptr<TarifsRepository> repo, std::shared_ptr<Rows> rows, QWidget* parent)
    : PageScaffold(QStringLiteral("Tarifs & Produits"), parent), repo_(std::move(repo)), rows_(std::move(rows)) {
  QToolButton* add = addAction("add", QStringLiteral("Ajouter un tarif"));
  add->setObjectName("addTarif");
  connect(add, &QToolButton::clicked, this, [this] { openEditor(); });
  refresh_ = new RefreshWhenShown(this, [this] { rebuild(); });
  connect(rows_.get(), &LiveQueryBase::updated, refresh_, &RefreshWhenShown::request);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, &TarifsScreen::rebuild);
  rebuild();
}

void TarifsScreen::report(const std::exception& e) {
  SnackBar::showMessage(this, QStringLiteral("Enregistrement impossible : ") + userErrorText(e));
}

TarifEditorDialog* TarifsScreen::openEditor(const std::optional<Tarif>& tarif) {
  auto* dialog = new TarifEditorDialog(tarif, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString id = tarif ? tarif->id : QString();
  connect(dialog, &TarifEditorDialog::saveRequested, this, [this, id](const TarifInput& in) {
    try {
      if (id.isEmpty())
        repo_->create(in);
      else
        repo_->update(id, in);
    } catch (const std::exception& e) {
      report(e);
    }
  });
  dialog->open();
  return dialog;
}

void TarifsScreen::askDelete(const QString& id) {
  confirmAction(this, QStringLiteral("Supprimer ce tarif ?"), QStringLiteral("Supprimer"), [this, id] {
    try {
      repo_->softDelete(id);
    } catch (const std::exception& e) {
      report(e);
    }
  });
}

void TarifsScreen::rebuild() {
  refresh_->clear();
  if (rows_->hasError()) {
    setBodyMessage(QStringLiteral("Erreur : ") + rows_->error());
    return;
  }
  if (rows_->value().empty()) {
    QPushButton* add = setBodyPrompt(QStringLiteral("Aucun tarif configuré"), QStringLiteral("Ajouter un tarif"));
    add->setObjectName("addFirstTarif");
    connect(add, &QPushButton::clicked, this, [this] { openEditor(); }, Qt::QueuedConnection);
    return;
  }
  // The list is made once (again for a theme); a card is made only for a price new
  // or changed, the others stay.
  if (QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 24}, 8)) {
    ++builds_;
    cards_ = KeyedWidgets::inColumn(col, QStringLiteral("tarifCards"), 8);
    col->addStretch(1);
    setBody(content_.widget(), true);
  }
  for (const SqlRow& row : rows_->value()) {
    const QVariantMap values = row.toMap();
    const Tarif t = Tarif::fromRow(values);
    cards_->place(t.id, KeyedWidgets::shownOf(values), [&] { return card(t); });
  }
  cards_->finish();
}

QWidget* TarifsScreen::card(const Tarif& t) {
  const AppTheme& theme = appTheme();
  auto* card = new ClickableCard;
  card->setObjectName("tarifCard");
  card->setProperty("tarifId", t.id);
  auto* line = new QHBoxLayout(card);
  line->setContentsMargins(14, 10, 14, 10);
  line->setSpacing(12);
  auto* icon = new QLabel(card);
  icon->setPixmap(MaterialIcons::pixmap(t.typeDiagnostic ? "sell" : "inventory_2", 24, theme.scheme.primary));
  line->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new QLabel(t.label, card);
  title->setProperty("textStyle", "titleSmall");
  texts->addWidget(title);
  if (const QString sub = t.subtitle(); !sub.isEmpty()) {
    auto* subtitle = new QLabel(sub, card);
    subtitle->setProperty("textStyle", "bodySmall");
    texts->addWidget(subtitle);
  }
  line->addLayout(texts, 1);
  auto* prices = new QVBoxLayout();
  prices->setSpacing(2);
  auto* ht = new QLabel(t.prixHtText(), card);
  ht->setProperty("textStyle", "titleSmall");
  ht->setAlignment(Qt::AlignRight);
  auto* ttc = new QLabel(t.prixTtcText(), card);
  ttc->setProperty("textStyle", "labelSmall");
  ttc->setAlignment(Qt::AlignRight);
  prices->addWidget(ht);
  prices->addWidget(ttc);
  line->addLayout(prices);
  if (!t.isActive) {
    auto* dim = new QGraphicsOpacityEffect(card);
    dim->setOpacity(0.5);
    card->setGraphicsEffect(dim);
  }
  connect(card, &ClickableCard::clicked, this, [this, t] { openEditor(t); });
  connect(card, &ClickableCard::longPressed, this, [this, id = t.id] { askDelete(id); });
  return card;
}
