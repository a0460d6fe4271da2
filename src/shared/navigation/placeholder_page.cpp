/*
 * Builds the page shown when a screen has none of its own: a scaffold with a title and a single
 * message as its body. The constructor picks the title, turning to titleFor() only when the caller
 * gives none, and keeps the screen's name for screen() to return. Router::buildScreen() makes one
 * when the registry has no builder for a screen or when the builder returns null.
 */
#include "shared/navigation/placeholder_page.h"

#include <QHash>

// The title is chosen in the initialiser because PageScaffold takes it at construction. The name
// is stored as given, even when a caller's title is shown instead.
PlaceholderPage::PlaceholderPage(const QString& screen, const QString& title, QWidget* parent)
    : PageScaffold(title.isEmpty() ? titleFor(screen) : title, parent), screen_(screen) {
  setObjectName("placeholderPage");
  setBodyMessage(QString::fromUtf8(kMessage));
}

QString PlaceholderPage::titleFor(const QString& screen) {
  // Filled at the first call and shared by the later ones, keyed by the exact, case-sensitive
  // screen name that the route table uses.
  static const QHash<QString, QString> titles{
      {"AmianteConclusionScreen", "Conclusion amiante"},
      {"AmianteDashboardScreen", "Amiante"},
      {"AmiantePrelevementScreen", "Prélèvement amiante"},
      {"AmianteZpsoScreen", "Zone amiante"},
      {"AuditScreen", "Audit énergétique"},
      {"BackupScreen", "Sauvegarde & Restauration"},
      {"CrepDashboardScreen", "Plomb (CREP)"},
      {"CrepPieceScreen", "Pièce — plomb"},
      {"CroquisEditorScreen", "Croquis"},
      {"CroquisListScreen", "Croquis"},
      {"DescriptifBienScreen", "Descriptif du bien"},
      {"DpeDashboardScreen", "DPE"},
      {"DpeGeneralitesScreen", "DPE — Généralités"},
      {"DpeQuickScreen", "DPE — Saisie rapide"},
      {"DpeResultatsScreen", "DPE — Résultats"},
      {"DpeSectionScreen", "DPE"},
      {"DpeicCreationScreen", "DPE immeuble"},
      {"DpeicInventaireScreen", "Inventaire de l'immeuble"},
      {"DpeicValidationScreen", "Validation du DPE immeuble"},
      {"DpeicVisiteDetailScreen", "Visite du logement"},
      {"DpeicVisitesScreen", "Visites des logements"},
      {"ElecDashboardScreen", "Électricité"},
      {"ElecSectionScreen", "Électricité"},
      {"EmailTemplatesScreen", "Templates Email"},
      {"ErpScreen", "État des risques (ERP)"},
      {"GazAppareilControleScreen", "Contrôle de l'appareil"},
      {"GazAppareilScreen", "Appareil gaz"},
      {"GazDashboardScreen", "Gaz"},
      {"GazSectionScreen", "Gaz"},
      {"HapDashboardScreen", "HAP"},
      {"HapMapScreen", "Carte HAP"},
      {"IaSettingsScreen", "Configuration IA"},
      {"LidarResultScreen", "Résultat du scan"},
      {"LocalSendScreen", "Transfert local (LocalSend)"},
      {"MesurageDashboardScreen", "Mesurage"},
      {"MesuragePieceDetailScreen", "Pièce"},
      {"MesurageSimpleScreen", "Mesure d'une pièce"},
      {"MesurageTriangulationScreen", "Triangulation"},
      {"MetreLaserArchiScreen", "Plan architectural"},
      {"MetreLaserAssemblyScreen", "Assemblage du niveau"},
      {"MetreLaserPlanScreen", "Métré laser"},
      {"MetreLaserTapScreen", "Relevé d'une pièce"},
      {"PatrimoineSyncScreen", "Synchroniser le patrimoine"},
      {"PieceDescriptifScreen", "Descriptif de la pièce"},
      {"SmtpSettingsScreen", "Email SMTP"},
      {"TermitesConstatsScreen", "Constats termites"},
      {"TermitesHomeScreen", "Termites"},
      {"VoiceInputScreen", "Dictée vocale"},
      {"VoiceResultPreviewScreen", "Aperçu de la dictée"},
  };
  // A name without an entry still gets a title: "ClientsScreen" is not in the table above, so it
  // gives "Écran à venir".
  return titles.value(screen, QStringLiteral("Écran à venir"));
}
