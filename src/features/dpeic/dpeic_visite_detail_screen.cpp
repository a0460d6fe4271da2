#include "features/dpeic/dpeic_visite_detail_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/provider_scope.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_sheet_fields.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_visite.h"
#include "features/dpeic/dpeic_vocabulaire.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/form_fields.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "shared/status_badge.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

QString detailOrNull(const QVariant& v, bool decimal = false) {
  if (v.isNull()) return "?";
  return decimal ? text_format::compact(v.toDouble()) : v.toString();
}

QString detailSystemeTitle(const QString& kind) {
  if (kind == "chauffage") return "Chauffage";
  if (kind == "ecs") return "Eau chaude sanitaire";
  return "Ventilation";
}

// Catalogue entries as chip options.
ChipOptions detailOptions(const Json& entries) {
  ChipOptions options;
  for (const Json& e : entries) options << ChipOption(json::text(e, "value"), json::text(e, "label"));
  return options;
}

const QStringList kDetailEnergies{"Électricité", "Gaz", "Fioul", "Bois", "Granulés", "RCU", "Solaire", "Autre"};

}  // namespace

DpeicVisiteDetailScreen::DpeicVisiteDetailScreen(ProviderScope& scope, const QString& missionId,
                                                 const QString& logementId, QWidget* parent)
    : DossierPage(scope, missionId, parent), logementId_(logementId) {
  setObjectName("dpeicVisiteDetailScreen");
  addPageAction(new ImpressionButton(missionId));
  rebuild();
}

void DpeicVisiteDetailScreen::writeReleve(const QString& column, const QVariant& value, bool refresh) {
  if (write([&] { scope_.read(dpeicRepoProvider, missionId_)->updateReleve(logementId_, {{column, value}}); }) &&
      refresh)
    bump();
}

QWidget* DpeicVisiteDetailScreen::menuiseriesSection(const std::vector<SqlRow>& types, const SqlRow& releve) {
  const QList<MenuiseriePlacee> comptes = DpeicRepository::menuiseriesPlacees(releve.value("menuiseries_placees"));
  int total = 0;
  for (const auto& c : comptes) total += c.nb;
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  auto* header = new SectionHeader("Menuiseries présentes (" + QString::number(total) + ")");
  header->setObjectName("menuiseriesHeader");
  col->addWidget(header);
  col->addWidget(form_fields::caption("Pointe les types de la bibliothèque que tu observes ici."));
  if (types.empty()) {
    col->addWidget(new InfoBanner("Aucun type dans la bibliothèque — crée-les d'abord à l'inventaire.", BannerKind::warning));
    return box;
  }
  for (const SqlRow& t : types) {
    const QString id = t.value("id").toString();
    int nb = 0;
    for (const auto& c : comptes)
      if (c.typeId == id) nb += c.nb;
    QVBoxLayout* card = nullptr;
    QFrame* frame = survey_widgets::card("menuiserieCard", &card);
    frame->setProperty("typeId", id);
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    QLabel* code = form_fields::text(t.value("code").toString(), "titleSmall");
    texts->addWidget(code);
    texts->addWidget(form_fields::text(detailOrNull(t.value("largeur"), true) + "×" + detailOrNull(t.value("hauteur"), true) +
                                           " · " + detailOrNull(t.value("materiau")) + " · " +
                                           detailOrNull(t.value("type_vitrage")),
                                       "bodySmall"));
    row->addLayout(texts, 1);
    const bool incomplet = t.value("largeur").isNull() || t.value("hauteur").isNull() ||
                           t.value("materiau").isNull() || t.value("type_vitrage").isNull();
    if (incomplet) {
      auto* badge = new StatusBadge("À compléter", [](const AppTheme& th) { return th.semantic.danger; });
      badge->setObjectName("aCompleterBadge");
      row->addWidget(badge);
    }
    row->addWidget(dpeic_fields::counter(nb, [this, id](int delta) {
      if (write([&] {
            auto repo = scope_.read(dpeicRepoProvider, missionId_);
            DpeicVisite(*repo).compterMenuiserie(logementId_, id, delta);
          }))
        bump();
    }));
    card->addLayout(row);
    col->addWidget(frame);
  }
  return box;
}

QWidget* DpeicVisiteDetailScreen::paroisSection(const std::vector<SqlRow>& murs, const SqlRow& releve) {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  col->addWidget(new SectionHeader("Confirmation parois (depuis l'inventaire)"));
  col->addWidget(form_fields::caption("Indique pour chaque paroi ce que tu as vu dans le logement."));
  const Json confirmations = DpeicRepository::jsonMap(releve.value("confirmations_parois"));
  for (const SqlRow& m : murs) {
    const QString id = m.value("id").toString();
    QVBoxLayout* card = nullptr;
    QFrame* frame = survey_widgets::card("paroiCard", &card);
    frame->setProperty("paroiId", id);
    card->addWidget(form_fields::text(m.value("code").toString() + " · " + m.value("orientation").toString() + " " +
                                          m.value("composition").toString(),
                                      "titleSmall"));
    auto* segments = new SegmentedSelector({{"", "—"}, {"vu-isole", "Présent"}, {"absent", "Non"}});
    segments->setObjectName("confirmation");
    segments->setValue(json::text(confirmations, json::str(id).c_str()));
    connect(segments, &SegmentedSelector::chosen, this, [this, id, confirmations](const QString& value) {
      Json updated = confirmations;
      updated[json::str(id)] = json::str(value);
      writeReleve("confirmations_parois", json::dump(updated), true);
    }, Qt::QueuedConnection);
    card->addWidget(segments);
    col->addWidget(frame);
  }
  return box;
}

QWidget* DpeicVisiteDetailScreen::planchersSection(const SqlRow& logement) {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  col->addWidget(new SectionHeader("Plancher bas / Plafond du logement"));
  for (const auto& [column, title] : {std::pair<QString, QString>{"plancher_bas", "Plancher bas"},
                                      std::pair<QString, QString>{"plancher_haut", "Plafond / plancher haut"}}) {
    ChipOptions options;
    for (const auto& [key, label] : column == "plancher_bas" ? dpeic::planchersBas() : dpeic::planchersHauts())
      options << ChipOption(key, label);
    auto* chips = new FilterChips(options);
    chips->setObjectName(column);
    const QString current = logement.value(column).toString();
    chips->setSelected(current.isEmpty() ? QStringList() : QStringList{current});
    connect(chips, &FilterChips::toggled, this, [this, column = column](const QString& value, bool on) {
      if (write([&] {
            scope_.read(dpeicRepoProvider, missionId_)
                ->update(DpeicRepository::kLogements, logementId_, {{column, on ? QVariant(value) : QVariant()}});
          }))
        bump();
    }, Qt::QueuedConnection);
    col->addWidget(survey_widgets::sectionTitle(title));
    col->addWidget(chips);
  }
  return box;
}

QWidget* DpeicVisiteDetailScreen::systemesSection(const SqlRow& releve, const Json& data) {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  col->addWidget(new SectionHeader("Systèmes"));
  const QList<std::pair<QString, QString>> cards{
      {"chauffage", DpeicVisite::resumeSysteme(DpeicRepository::jsonMap(releve.value("chauffage")),
                                               DpeicVisite::catalogue(data, "GENERATEURS"))},
      {"ecs", DpeicVisite::resumeSysteme(DpeicRepository::jsonMap(releve.value("ecs")),
                                         DpeicVisite::catalogue(data, "GENERATEURS_ECS"))},
      {"ventilation", DpeicVisite::resumeVentilation(DpeicRepository::jsonMap(releve.value("ventilation")),
                                                     DpeicVisite::catalogue(data, "VENTILS"))}};
  for (const auto& [kind, resume] : cards) {
    auto* card = new ClickableCard;
    card->setObjectName("systemeCard");
    card->setProperty("kind", kind);
    auto* texts = new QVBoxLayout(card);
    texts->setContentsMargins(14, 10, 14, 10);
    texts->addWidget(form_fields::text(detailSystemeTitle(kind), "titleSmall"));
    QLabel* sub = form_fields::text(resume, "bodySmall");
    sub->setObjectName("systemeResume");
    texts->addWidget(sub);
    connect(card, &ClickableCard::clicked, this, [this, kind = kind] { openSysteme(kind); });
    col->addWidget(card);
  }
  return box;
}

QWidget* DpeicVisiteDetailScreen::photosSection(const SqlRow& releve) {
  QStringList photos;
  for (const Json& p : DpeicRepository::jsonList(releve.value("photos")))
    if (p.is_string()) photos << json::qstr(p.get<std::string>());
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  auto* ajouter = new QPushButton("Photo");
  ajouter->setObjectName("photoButton");
  ajouter->setProperty("variant", "text");
  auto* header = new SectionHeader("Photos (" + QString::number(photos.size()) + ")", {ajouter});
  header->setObjectName("photosHeader");
  col->addWidget(header);
  auto store = [this](const QStringList& list) {
    Json paths = Json::array();
    for (const QString& p : list) paths.push_back(json::str(p));
    writeReleve("photos", json::dump(paths), true);
  };
  connect(ajouter, &QPushButton::clicked, this, [this, photos, store] {
    pickPhoto(scope_.read(dossierDbProvider, missionId_)->dir(), "dpeic_logement",
              [photos, store](const QString& path) { store(QStringList(photos) << path); });
  });
  if (QWidget* strip = survey_widgets::photoStrip(photos, [photos, store](const QString& path) {
        QStringList kept = photos;
        kept.removeOne(path);
        store(kept);
      }))
    col->addWidget(strip);
  return box;
}

QWidget* DpeicVisiteDetailScreen::conformiteSection(const SqlRow& releve) {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  col->addWidget(new SectionHeader("Conformité avec déclaration syndic"));
  auto* chips = new ChoiceChips(
      ChipOptions{{"non-applicable", "Non applicable"}, {"conforme", "Conforme"}, {"anomalie", "Anomalie"}});
  chips->setObjectName("conformite");
  const QString current = releve.value("conformite_syndic").toString();
  chips->setSelected(current);
  connect(chips, &ChoiceChips::chosen, this,
          [this](const QString& value) { writeReleve("conformite_syndic", value, true); }, Qt::QueuedConnection);
  col->addWidget(chips);
  if (current == "anomalie") {
    col->addWidget(new InfoBanner("Anomalie détectée → l'arrêté §17.1.1.2 impose la visite de 2 logements "
                                  "supplémentaires de même typologie.",
                                  BannerKind::warning));
    auto* notes = new QPlainTextEdit(releve.value("notes").toString());
    notes->setObjectName("notesConformite");
    notes->setPlaceholderText("Notes");
    notes->setFixedHeight(64);
    connect(notes, &QPlainTextEdit::textChanged, this,
            [this, notes] { writeReleve("notes", notes->toPlainText(), false); });
    col->addWidget(form_fields::labelled("Notes", notes));
  }
  return box;
}

void DpeicVisiteDetailScreen::build() {
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  std::optional<SqlRow> logement;
  for (const SqlRow& l : repo->logements())
    if (l.value("id").toString() == logementId_) logement = l;
  if (!logement) {
    setTitle({});
    setBodyMessage(kIntrouvable);
    return;
  }
  const SqlRow releve = repo->releve(logementId_);
  const std::vector<SqlRow> types = repo->list(DpeicRepository::kMenuiseriesTypes);
  const std::vector<SqlRow> murs =
      repo->list(DpeicRepository::kParoisTypes, "type_paroi IN (?, ?, ?)", {"mur-exterieur", "mur-lnc", "mitoyen"});
  const Json data = *scope_.read(dpeicDataProvider);
  const bool visite = DpeicRepository::wholeNumber(logement->value("visite")).value_or(0) == 1;
  setTitle(DpeicVisite::titre(*logement));
  setSubtitle("Étage " + detailOrNull(logement->value("etage")) + " · " + detailOrNull(logement->value("surface"), true) +
              " m²");

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(16, 16, 16, 32);
  col->setSpacing(14);
  if (visite) {
    auto* badge = new StatusBadge("Visité", [](const AppTheme& t) { return t.semantic.success; });
    badge->setObjectName("visiteBadge");
    auto* line = new QHBoxLayout;
    line->addWidget(badge);
    line->addStretch(1);
    col->addLayout(line);
  }
  col->addWidget(menuiseriesSection(types, releve));
  col->addWidget(paroisSection(murs, releve));
  col->addWidget(planchersSection(*logement));
  col->addWidget(systemesSection(releve, data));
  col->addWidget(photosSection(releve));
  col->addWidget(conformiteSection(releve));

  const QStringList incomplets =
      DpeicVisite::typesIncomplets(types, DpeicRepository::menuiseriesPlacees(releve.value("menuiseries_placees")));
  if (!incomplets.isEmpty()) {
    auto* warning = new InfoBanner("Dimensions de menuiseries manquantes : complète " + incomplets.join(", ") +
                                       " à l'inventaire avant de valider.",
                                   BannerKind::warning);
    warning->setObjectName("dimensionsManquantes");
    col->addWidget(warning);
  }
  auto* final = new QPushButton(visite ? "Visite mise à jour" : "Marquer comme visité");
  final->setObjectName("finalButton");
  final->setProperty("variant", "filled");
  final->setEnabled(incomplets.isEmpty());
  connect(final, &QPushButton::clicked, this, &DpeicVisiteDetailScreen::marquerVisite, Qt::QueuedConnection);
  col->addWidget(final);
  col->addStretch(1);
  setBody(page, true);
}

void DpeicVisiteDetailScreen::marquerVisite() {
  if (!write([&] {
        auto repo = scope_.read(dpeicRepoProvider, missionId_);
        DpeicVisite(*repo).marquerVisite(logementId_);
      }))
    return;
  QPointer<DpeicVisiteDetailScreen> self(this);
  bump();
  if (self) close();
}

void DpeicVisiteDetailScreen::openSysteme(const QString& kind) {
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  Json data;
  QVariant stored;
  if (!write([&] {
        data = *scope_.read(dpeicDataProvider);
        stored = repo->releve(logementId_).value(kind);
      }))
    return;
  // The object is read once and written whole after each change.
  auto systeme = std::make_shared<Json>(DpeicRepository::jsonMap(stored));
  auto* content = new QWidget;
  content->setObjectName("systemeSheet");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(16, 8, 16, 16);
  col->setSpacing(8);
  col->addWidget(form_fields::text(detailSystemeTitle(kind), "titleMedium"));
  QPointer<DpeicVisiteDetailScreen> self(this);
  auto set = [self, kind, systeme](const char* key, const QString& value) {
    if (!self) return;
    (*systeme)[key] = json::str(value);
    self->writeReleve(kind, json::dump(*systeme), false);
  };
  auto chipsSys = [&](const QString& label, const ChipOptions& options, const char* key) {
    auto* chips = new ChoiceChips(options);
    chips->setObjectName(key);
    chips->setSelected(json::text(*systeme, key));
    connect(chips, &ChoiceChips::chosen, content, [set, key](const QString& v) { set(key, v); });
    col->addWidget(survey_widgets::sectionTitle(label));
    col->addWidget(chips);
  };
  auto dropdown = [&](const QString& label, const QString& name, const Json& entries, const char* key) {
    QComboBox* box =
        dpeic_fields::dropdown(name, entries, json::text(*systeme, key), [set, key](const QString& v) { set(key, v); });
    col->addWidget(form_fields::labelled(label, box));
    return box;
  };
  auto textField = [&](const QString& label, const char* key, const QString& hint) {
    auto* edit = new QLineEdit(json::text(*systeme, key));
    edit->setObjectName(key);
    edit->setPlaceholderText(hint);
    connect(edit, &QLineEdit::textEdited, content, [set, key](const QString& t) { set(key, t); });
    col->addWidget(form_fields::labelled(label, edit));
  };

  if (kind == "ventilation") {
    chipsSys("Type", detailOptions(DpeicVisite::catalogue(data, "VENTILS")), "type");
  } else {
    const bool chauffage = kind == "chauffage";
    chipsSys("Énergie", chipOptions(kDetailEnergies), "energie");
    QComboBox* generateur =
        dropdown(chauffage ? "Générateur" : "Production ECS", "generateur",
                 DpeicVisite::catalogue(data, chauffage ? "GENERATEURS" : "GENERATEURS_ECS"), "generateur");
    // Emitters and brands follow the generator chosen.
    auto* depCol = new QVBoxLayout;
    depCol->setSpacing(8);
    col->addLayout(depCol);
    auto fill = [depCol, data, systeme, set, chauffage, kind] {
      form_fields::clear(depCol);
      const QString gen = json::text(*systeme, "generateur");
      auto add = [&](const QString& label, const QString& name, const Json& entries, const char* key) {
        QComboBox* box = dpeic_fields::dropdown(name, entries, json::text(*systeme, key),
                                                [set, key](const QString& v) { set(key, v); });
        depCol->addWidget(form_fields::labelled(label, box));
      };
      if (chauffage) {
        add("Émetteur", "emetteur", DpeicVisite::emetteursPour(data, gen), "emetteur");
        add("Régulation", "regulation", DpeicVisite::catalogue(data, "REGULATIONS"), "regulation");
      }
      const Json marques = DpeicVisite::marquesPour(data, kind, gen);
      if (!marques.empty()) add("Marque", "marque", marques, "marque");
    };
    fill();
    connect(generateur, &QComboBox::activated, content, [fill](int) { fill(); });
    if (!chauffage) textField("Volume (L)", "volume", "ex: 200");
    textField("Année", "annee", chauffage ? "ex: 2018" : "ex: 2015");
    textField("Modèle (libre)", "modele", "ex: ThemaPlus 24, Ecodense F25…");
  }
  textField("Notes", "notes", QString());
  auto* enregistrer = new QPushButton("Enregistrer");
  enregistrer->setObjectName("enregistrerButton");
  enregistrer->setProperty("variant", "filled");
  col->addWidget(enregistrer);
  col->addStretch(1);
  // Opened once its content is whole, so that the layout measures every field.
  BottomSheet* sheet = BottomSheet::open(this, content);
  sheet->setDraggableHeight(0.85, 0.25, 0.95);
  connect(enregistrer, &QPushButton::clicked, sheet, [sheet] { sheet->done(0); });
  connect(sheet, &BottomSheet::finished, this, [self](int) {
    if (self) self->bump();
  });
}
