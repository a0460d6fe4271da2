/*
 * Holds the fixed French paragraphs of the lead report as compile-time constants, inline so that
 * several source files can include them without clashing definitions. Some carry HTML markup and
 * others are plain sentences, and their accents and symbols lie outside ASCII, so whatever inserts
 * them must keep both markup and encoding intact.
 */
#pragma once

// Fixed texts of the lead exposure report (NF X 46-030 of April 2008, order of
// 19 August 2011, public health code).
namespace crep_report_texts {

// True only of a report that found at least one degradation factor, since it states that the
// author sends that report to the prefect.
inline constexpr const char* kFacteursPrefet =
    "⚠️ En présence d'au moins un facteur de dégradation du bâti, le présent constat est transmis par l'auteur au "
    "préfet du département (directeur général de l'agence régionale de santé), conformément à l'article L. 1334-10 "
    "du Code de la santé publique.";

// The zone letters are set in bold by inline markup: escaping this text before it goes into a page
// would show the tags themselves.
inline constexpr const char* kConvention =
    "Convention de localisation des zones (NF X 46-030 §6) : la zone <strong>A</strong> est le mur comportant la "
    "porte ou la fenêtre donnant sur l'extérieur ; les zones <strong>B</strong>, <strong>C</strong> et "
    "<strong>D</strong> suivent dans le sens des aiguilles d'une montre ; <strong>Pl</strong> désigne le plafond "
    "et <strong>So</strong> le sol. « NC » = unité non mesurée, non classée.";

// Worded for class 3 alone. Classes 1 and 2 have their own, milder text in kSurveillance.
inline constexpr const char* kClasse3Avertissement =
    "⚠️ La présence de revêtements dégradés contenant du plomb (classe 3) impose au propriétaire de réaliser des "
    "travaux de suppression du risque d'exposition au plomb (article L. 1334-9 du CSP). Le propriétaire transmet "
    "une copie du présent constat aux occupants de l'immeuble ou de la partie d'immeuble concernée et à toute "
    "personne physique ou morale appelée à effectuer des travaux dans cet immeuble ou cette partie d'immeuble.";

inline constexpr const char* kArticleL1334_9 =
    "Article L. 1334-9 du Code de la santé publique : si le constat établi dans les conditions mentionnées aux "
    "articles L. 1334-6 à L. 1334-8 met en évidence la présence de revêtements dégradés contenant du plomb à des "
    "concentrations supérieures aux seuils définis par arrêté, le propriétaire ou l'exploitant du local "
    "d'hébergement doit en informer les occupants et les personnes amenées à faire des travaux dans l'immeuble ou "
    "la partie d'immeuble concerné. Il procède aux travaux appropriés pour supprimer le risque d'exposition au plomb, "
    "tout en garantissant la sécurité des occupants.";

// Names classes 1 and 2 explicitly, so a change in how units are classed has to be carried over
// here by hand.
inline constexpr const char* kSurveillance =
    "Les revêtements contenant du plomb (classes 1 et 2) doivent faire l'objet d'une surveillance régulière et d'un "
    "entretien adapté afin d'éviter leur dégradation.";

// Equality counts as reaching the threshold: 1.0 mg/cm² contains lead, 0.9 does not. One unit of
// class 1, 2 or 3 is enough to replace the unlimited validity by one year for a sale and six for a
// rental.
inline constexpr const char* kMentionLegale =
    "<strong>Mention légale :</strong> Ce constat est établi conformément à la norme NF X 46-030 (avril 2008) et à "
    "l'arrêté du 19 août 2011. Le seuil réglementaire de concentration en plomb est fixé à 1 mg/cm² ; un "
    "revêtement dont la concentration est égale ou supérieure à ce seuil contient du plomb. Le constat est prévu "
    "aux articles L. 1334-5 et L. 1334-6 du Code de la santé publique. Sa durée de validité est illimitée lorsqu'aucune "
    "unité de diagnostic n'est classée en classe 1, 2 ou 3 ; dans le cas contraire, il est valable un an pour une "
    "vente et six ans pour une location.";

// Opens with bold markup like kMentionLegale, so it is inserted as HTML and not as plain text.
inline constexpr const char* kNotice =
    "<strong>Notice d'information (article L. 1334-5 du CSP) :</strong> le plomb contenu dans les peintures "
    "anciennes présente un risque pour la santé, en particulier pour les jeunes enfants et les femmes enceintes : "
    "l'ingestion ou l'inhalation de poussières ou d'écailles de peinture au plomb peut provoquer une intoxication "
    "(saturnisme). Pour éviter ce risque, maintenez les revêtements en bon état, nettoyez régulièrement les sols "
    "avec une serpillière humide et, avant tous travaux susceptibles de libérer des poussières de plomb (ponçage, "
    "grattage, décapage), consultez un professionnel.";

}  // namespace crep_report_texts
