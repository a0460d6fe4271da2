/*
 * Holds three ready-made French legal notices as HTML fragments, for a condominium sale, a lease
 * and the plain living area. Each constant is one string joined from adjacent literals, so a
 * source line that loses its trailing space glues two words together in the text. The strings
 * carry their own strong and br tags and bare percent signs: escaping them would show the tags,
 * and passing one as a printf format would misread the percent signs. Being inline constexpr, they
 * can be included from several source files without duplicate definitions.
 */
#pragma once

// The legal frame of the three surface attestations, restating the texts they cite.
namespace mesurage_report_texts {

// The 8 m² floor is written twice, under the scope and again under the exclusions, so a change to
// one must be made in the other. The one-twentieth rule compares the real area with the one in the
// deed: for 100 m² stated, a real 94 m² is 6 m² short and passes the 5 m² margin, while 96 m² does
// not.
inline constexpr const char* kCarrez =
    "<strong>Loi n° 96-1107 du 18 décembre 1996</strong> — Article 46 de la loi du 10 juillet 1965 fixant le statut "
    "de la copropriété des immeubles bâtis.<br/><br/>"
    "<strong>Champ d'application :</strong> toute promesse unilatérale de vente ou d'achat et tout contrat réalisant "
    "ou constatant la vente d'un lot ou d'une fraction de lot de copropriété mentionne la superficie de la partie "
    "privative de ce lot ou de cette fraction de lot. Les lots ou fractions de lots d'une superficie inférieure à "
    "8 m² ne sont pas concernés. La présente attestation est annexée à la promesse ou à l'acte de vente.<br/><br/>"
    "<strong>Méthode de calcul :</strong> la superficie de la partie privative est la superficie des planchers des "
    "locaux clos et couverts après déduction des surfaces occupées par les murs, cloisons, marches et cages "
    "d'escaliers, gaines, embrasures de portes et de fenêtres (article 4-1 du décret n° 67-223 du 17 mars 1967). "
    "Il n'est pas tenu compte des planchers des parties des locaux d'une hauteur inférieure à 1,80 mètre.<br/><br/>"
    "<strong>Ne sont pas compris :</strong> les caves, garages, emplacements de stationnement, greniers, celliers, "
    "remises, combles non aménagés, vérandas, loggias, balcons et terrasses, ni les lots ou fractions de lots "
    "d'une superficie inférieure à 8 m².<br/><br/>"
    "<strong>Durée de validité :</strong> illimitée, tant qu'aucun travaux ni changement n'affecte la superficie "
    "de la partie privative.<br/><br/>"
    "<strong>Sanction :</strong> si la superficie réelle est inférieure de plus d'un vingtième (5 %) à celle "
    "exprimée dans l'acte, le vendeur supporte, à la demande de l'acquéreur, une diminution du prix proportionnelle "
    "à la moindre mesure ; l'action en diminution du prix doit être intentée dans le délai d'un an à compter de "
    "l'acte authentique de vente.";

// The definition quoted here from article R. 111-2 is also quoted in kHabitable, so the two must
// be kept in step. This one also gives the glazing shares, 60 % and 80 %, which kHabitable leaves
// out. The margin is again one twentieth: for a lease stating 50 m² it is 2.5 m², so a real 47 m²
// opens the reduction and 48 m² does not.
inline constexpr const char* kBoutin =
    "<strong>Loi n° 89-462 du 6 juillet 1989</strong> modifiée par la loi n° 2009-323 du 25 mars 2009 (Loi Boutin), "
    "article 3-1.<br/><br/>"
    "<strong>Champ d'application :</strong> tout contrat de location d'un logement soumis à la loi du 6 juillet "
    "1989, loué nu ou meublé à titre de résidence principale ; le bailleur indique dans le bail la surface "
    "habitable de la chose louée.<br/><br/>"
    "<strong>Définition (article R. 111-2 du Code de la construction et de l'habitation) :</strong> la surface "
    "habitable d'un logement est la surface de plancher construite, après déduction des surfaces occupées par les "
    "murs, cloisons, marches et cages d'escaliers, gaines, embrasures de portes et de fenêtres.<br/><br/>"
    "<strong>Ne sont pas compris :</strong> la superficie des combles non aménagés, caves, sous-sols, remises, "
    "garages, terrasses, loggias, balcons, séchoirs extérieurs au logement, vérandas, volumes vitrés dont au moins "
    "60 % des parois sont vitrées (80 % pour les volumes d'un autre usage), locaux communs et autres dépendances des "
    "logements, ni des parties de locaux d'une hauteur inférieure à 1,80 mètre.<br/><br/>"
    "<strong>Durée de validité :</strong> illimitée, tant qu'aucun travaux ni changement n'affecte la surface "
    "habitable du logement.<br/><br/>"
    "<strong>Sanction :</strong> lorsque la surface habitable est inférieure de plus d'un vingtième (5 %) à celle "
    "exprimée dans le bail, le bailleur supporte, à la demande du locataire, une diminution du loyer "
    "proportionnelle à l'écart constaté (article 3-1 de la loi du 6 juillet 1989).";

// Unlike the other two, this text has no validity or sanction paragraph; it ends on uses and on
// how the measuring is done. Volume is area times ceiling height, which matters for the decency
// line asking for both 9 m² and 20 m³: a 9 m² room at 2.20 m gives 19.8 m³ and falls short, while
// at 2.30 m it gives 20.7 m³.
inline constexpr const char* kHabitable =
    "<strong>Article R. 111-2 du Code de la construction et de l'habitation :</strong> la surface habitable d'un "
    "logement est la surface de plancher construite, après déduction des surfaces occupées par les murs, cloisons, "
    "marches et cages d'escaliers, gaines, embrasures de portes et de fenêtres. Le volume habitable correspond au "
    "total des surfaces habitables ainsi définies multipliées par les hauteurs sous plafond.<br/><br/>"
    "<strong>Exclusions :</strong> il n'est pas tenu compte de la superficie des combles non aménagés, caves, "
    "sous-sols, remises, garages, terrasses, loggias, balcons, séchoirs extérieurs au logement, vérandas, volumes "
    "vitrés, locaux communs et autres dépendances des logements, ni des parties de locaux d'une hauteur inférieure "
    "à 1,80 mètre.<br/><br/>"
    "<strong>Usage :</strong> la surface habitable sert notamment à apprécier la décence du logement (pièce "
    "principale d'au moins 9 m² et 20 m³), à établir le diagnostic de performance énergétique, à asseoir la taxe "
    "d'habitation, à calculer les aides au logement et à instruire les demandes de permis de construire.<br/><br/>"
    "<strong>Précision :</strong> le mesurage est réalisé selon les règles de l'art ; pour les parties privatives, "
    "la norme NF X 46-020 en précise la méthode. Les surfaces sont mesurées au niveau du sol, murs nus, sans tenir "
    "compte des plinthes ni des revêtements.";

}  // namespace mesurage_report_texts
