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
#include "shared/material_icons.h"
#include "shared/snack_bar.h"

TarifsScreen::TarifsScreen(std::shared_ptr<TarifsRepository> repo, std::shared_ptr<Rows> rows, QWidget* parent)
    : PageScaffold(QStringLiteral("Tarifs & Produits"), parent), repo_(std::move(repo)), rows_(std::move(rows)) {
  QToolButton* add = addAction("add", QStringLiteral("Ajouter un tarif"));
  add->setObjectName("addTarif");
  connect(add, &QToolButton::clicked, this, [this] { openEditor(); });
  connect(rows_.get(), &LiveQueryBase::updated, this, &TarifsScreen::rebuild);
  rebuild();
}

void TarifsScreen::report(const std::exception& e) {
  SnackBar::showMessage(this, QStringLiteral("Enregistrement impossible : ") + QString::fromUtf8(e.what()));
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
  if (rows_->hasError()) {
    setBodyMessage(QStringLiteral("Erreur : ") + rows_->error());
    return;
  }
  const AppTheme& theme = appTheme();
  if (rows_->value().empty()) {
    QPushButton* add = setBodyPrompt(QStringLiteral("Aucun tarif configuré"), QStringLiteral("Ajouter un tarif"));
    add->setObjectName("addFirstTarif");
    connect(add, &QPushButton::clicked, this, [this] { openEditor(); }, Qt::QueuedConnection);
    return;
  }

  auto* list = new QWidget;
  auto* col = new QVBoxLayout(list);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(8);
  for (const SqlRow& row : rows_->value()) {
    const Tarif t = Tarif::fromRow(row.toMap());
    auto* card = new ClickableCard(list);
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
    col->addWidget(card);
  }
  col->addStretch(1);
  setBody(list, true);
}
