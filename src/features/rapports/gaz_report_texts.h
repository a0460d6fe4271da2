#pragma once

// Fixed texts of the gas report (NF P 45-500 of July 2022, order of 23 February 2018).
namespace gaz_report_texts {

inline constexpr const char* kAlerteDgi =
    "Conformément à l'article 7.1 de la NF P 45-500 (juillet 2022), une anomalie de type DGI a été détectée. "
    "L'opérateur de diagnostic en informe sans délai le distributeur de gaz et conseille au donneur d'ordre la mise "
    "en sécurité de l'installation : l'alimentation en gaz de la partie concernée doit rester interrompue jusqu'à "
    "la suppression du danger.";

inline constexpr const char* kAlerte32c =
    "Un défaut de type 32c a été relevé. L'opérateur de diagnostic en informe le distributeur de gaz et remet la "
    "fiche informative de l'annexe F.2 au syndic ou au bailleur social, qui fait procéder à la correction du défaut "
    "sur les parties communes de l'immeuble.";

inline constexpr const char* kConstatationsIntro =
    "Conformément à la NF P 45-500 (§7), l'opérateur relève le cas échéant :";

inline constexpr const char* kConstatations[] = {
    "Attestation de vacuité du conduit de fumée datant de moins d'un an non présentée.",
    "Justificatif d'entretien de la chaudière datant de moins d'un an non présenté.",
    "Conduit de raccordement non visitable sur toute sa longueur.",
    "Raccord mécanique réalisé avec un ruban d'étanchéité (type PTFE) au lieu d'un joint adapté.",
};

inline constexpr const char* kClassification =
    "<strong>Classification des anomalies :</strong><br>"
    "<strong>DGI</strong> (Danger Grave et Immédiat) : la fermeture du robinet de coupure de la partie concernée est "
    "recommandée et l'information du distributeur de gaz est obligatoire ; l'installation ne doit pas être remise en "
    "service avant la suppression du danger.<br>"
    "<strong>A2</strong> : l'anomalie présente un danger pour les personnes et les biens et nécessite une "
    "intervention rapide.<br>"
    "<strong>A1</strong> : l'anomalie est à corriger lors d'une intervention ultérieure sur l'installation.<br>"
    "<strong>32c</strong> : défaut relevant des parties communes de l'immeuble ; le distributeur de gaz est informé et "
    "la fiche informative F.2 est remise au syndic ou au bailleur social.<br>"
    "Ce diagnostic est valable 3 ans (vente) ou 6 ans (location).<br>"
    "<em>Tous les travaux réalisés sur l'installation intérieure de gaz doivent faire l'objet d'un certificat de "
    "conformité (modèle 2) établi par l'installateur, conformément à l'arrêté du 23 février 2018 relatif aux règles "
    "techniques et de sécurité applicables aux installations de gaz combustible des bâtiments d'habitation.</em>";

}  // namespace gaz_report_texts
