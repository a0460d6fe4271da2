/*
 * Holds the French wording that buildGazPdf decodes with QString::fromUtf8 and inserts into the
 * report without escaping. The texts must therefore be valid HTML, and the file must stay in
 * UTF-8. Adjacent literals join with nothing between them, so each piece carries its own trailing
 * space.
 */
#pragma once

// Fixed texts of the gas report (NF P 45-500 of July 2022, order of 23 February 2018).
namespace gaz_report_texts {

// Printed only when at least one DGI was counted; the sentence from fermetureDgi follows it in the
// same box.
inline constexpr const char* kAlerteDgi =
    "Conformément à la NF P 45-500 (juillet 2022), une anomalie de type DGI a été relevée. L'alimentation ne doit "
    "pas être rétablie avant la suppression du danger.";

// Printed when a 32c anomaly was counted, and can appear together with the DGI text.
inline constexpr const char* kAlerte32c =
    "Une anomalie 32c a été relevée. L'opérateur de diagnostic en informe le distributeur de gaz et remet la "
    "fiche informative de l'annexe F.2 au syndic ou au bailleur social, qui fait procéder à la correction du défaut "
    "sur les parties communes de l'immeuble.";

// Printed in every gas report, just before the conclusion, whichever classes were found. It
// carries its own tags, so a literal "&" or "<" has to be written as an entity.
inline constexpr const char* kClassification =
    "<strong>Classification des anomalies :</strong><br>"
    "<strong>DGI</strong> (Danger Grave et Immédiat) : l'opérateur de diagnostic interrompt l'alimentation en gaz de "
    "tout ou partie de l'installation, la signale par une étiquette, en informe l'occupant et le distributeur de gaz ; "
    "l'anomalie devra être réparée avant remise en service.<br>"
    "<strong>A2</strong> : l'anomalie présente un danger suffisamment important pour être réparée dans les meilleurs "
    "délais.<br>"
    "<strong>A1</strong> : l'anomalie devra être réparée ultérieurement, lors d'une intervention sur "
    "l'installation.<br>"
    "<strong>32c</strong> : anomalie relevant des parties communes de l'immeuble (dispositif de sécurité collective "
    "d'une VMC gaz) ; le distributeur de gaz est informé et la fiche informative F.2 est remise au syndic ou au "
    "bailleur social.<br>"
    "Ce diagnostic ne constitue pas un contrôle de conformité de l'installation vis-à-vis de la réglementation en "
    "vigueur. Il est valable 3 ans (vente) ou 6 ans (location).<br>"
    "<em>Tous les travaux réalisés sur l'installation intérieure de gaz doivent faire l'objet d'un certificat de "
    "conformité (modèle 2) établi par l'installateur, conformément à l'arrêté du 23 février 2018 relatif aux règles "
    "techniques et de sécurité applicables aux installations de gaz combustible des bâtiments d'habitation.</em>";

}  // namespace gaz_report_texts
