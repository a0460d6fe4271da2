/*
 * Builds the rows of a main database by plain arithmetic on a row index, so two runs give the same
 * content except for mission dates, which follow the current day. The id builders link the tables:
 * a client's id is recomputed wherever a property or mission refers to it, with no lookup. The
 * busy firm is written clients first, then properties, then missions, since later rows name
 * earlier ones. The planned missions use their own shorter ids and fixed dates. Both fillers
 * expect the tables to exist already.
 */
#pragma once

// A busy firm after a few years, written straight into a main database at the
// last version: 10,000 clients, 10,000 properties and 10,000 missions, with the
// kind of content the screens show and search; or only planned missions, for the
// benchmarks that make the missions' files themselves.

#include <QDate>
#include <QString>
#include <QStringList>

#include "data/db/sqlite_db.h"

namespace firm_data {

inline constexpr int kClients = 10'000;
// With equal counts, mission i and its property share client i. Were kBiens not a multiple of
// kClients, a mission past kBiens could name a client other than its property's owner.
inline constexpr int kBiens = 10'000;
inline constexpr int kMissions = 10'000;

// Twenty rows share a day and the index fills the microseconds, so stamps differ below a million
// rows. Row 25 gives 2023-01-02T13:25:00.000025Z. Stamps don't rise with i within a day: row 9 is
// at 17:09, row 10 at 08:10.
inline QString stamp(int i) {
  return QDate(2023, 1, 1).addDays(i / 20).toString(Qt::ISODate) +
         QStringLiteral("T%1:%2:00.%3Z")
             .arg(8 + i % 10, 2, 10, QChar('0'))
             .arg(i % 60, 2, 10, QChar('0'))
             .arg(i % 1000000, 6, 10, QChar('0'));
}

inline QString clientId(int i) { return QStringLiteral("client-%1").arg(i); }
inline QString bienId(int i) { return QStringLiteral("bien-%1").arg(i); }
inline QString missionId(int i) { return QStringLiteral("mission-%1").arg(i); }

// Fills the tables of an open database at the last version, in one transaction.
// Missions are spread over three years ending today, a few of them today.
inline void fill(SqliteDb& db) {
  const QStringList villes{"Lyon", "Saint-Étienne", "Villeurbanne", "Grenoble", "Annecy", "Valence", "Vienne"};
  // "Terminée" stands twice so that a third of the missions get it.
  const QStringList statuts{"Brouillon", "Planifiée", "En cours", "Terminée", "Terminée", "Annulée"};
  const QStringList diags{"DPE", "Gaz", "Électricité", "Amiante DAPP", "Plomb (CREP)", "Termites", "ERP"};
  const QDate today = QDate::currentDate();
  // Outside a transaction SQLite commits each insert on its own, which would make 30,000 rows far
  // slower.
  SqliteTransaction tx(db);
  {
    SqliteStatement st(db,
                       "INSERT INTO clients (id, updated_at, type_client, nom, prenom, raison_sociale, siret, "
                       "adresse_facturation_numero, adresse_facturation_rue, code_postal, ville, telephones, emails, "
                       "notes, statut) VALUES (?, ?, ?, ?, 'Jean-Pierre', ?, ?, '12', 'rue de la République', "
                       "'69002', ?, ?, ?, ?, ?)");
    for (int i = 0; i < kClients; ++i) {
      const bool pro = i % 4 == 0;
      // SQLite refuses new bindings on a statement that has run and not been reset.
      st.reset();
      // Values follow the order of the question marks; the first name, street and postcode are
      // literals in the SQL. Client 8 is professional, with the 14-digit siret 12345678900008.
      st.bindAll({clientId(i), stamp(i), pro ? "Professionnel" : "Particulier", QStringLiteral("DURAND%1").arg(i),
                  pro ? QStringLiteral("Agence Immobilière du Rhône %1").arg(i) : QString(),
                  pro ? QStringLiteral("123456789%1").arg(i % 100000, 5, 10, QChar('0')) : QString(),
                  villes[i % villes.size()],
                  R"([{"type":"Mobile","valeur":"06 12 34 56 78","principal":true}])",
                  R"([{"type":"Pro","valeur":"jp.durand@example.fr","principal":true}])",
                  i % 3 ? QString() : QStringLiteral("Préfère être appelé le matin."),
                  i % 10 ? "Actif" : "Inactif"});
      st.run();
    }
  }
  {
    SqliteStatement st(db,
                       "INSERT INTO biens (id, updated_at, client_id, type_bien, adresse_numero, adresse_rue, "
                       "code_postal, ville, annee_construction, surface_habitable, nb_pieces, reference_cadastrale, "
                       "numero_lot, niveau, numero_porte, nom_residence, latitude, longitude, bdnb_data, typologie) "
                       "VALUES (?, ?, ?, ?, ?, ?, '69003', ?, ?, ?, ?, ?, ?, ?, ?, ?, 45.75, 4.85, ?, 'T3')");
    for (int i = 0; i < kBiens; ++i) {
      st.reset();
      // Every fourth property carries the JSON. Its year stays 1965 whatever the column says:
      // property 8 has 1908 there, 38 for its surface and 68 in the JSON.
      st.bindAll({bienId(i), stamp(i), clientId(i % kClients), i % 3 ? "Appartement" : "Maison",
                  QString::number(1 + i % 90), QStringLiteral("rue Victor Hugo %1").arg(i % 300),
                  villes[i % villes.size()], 1900 + i % 120, 30.0 + i % 150, 1 + i % 7,
                  QStringLiteral("AB %1").arg(i), QString::number(i % 200), QString::number(i % 8),
                  QString::number(i % 40), QStringLiteral("Résidence des Pins %1").arg(i % 20),
                  i % 4 ? QVariant() : QVariant(QStringLiteral(R"({"batiment_groupe_id":"bdnb-%1","annee_construction":1965,)"
                                                               R"("classe_dpe":"D","surface":%2,"materiaux":"béton"})")
                                                    .arg(i)
                                                    .arg(60 + i % 90))});
      st.run();
    }
  }
  {
    SqliteStatement st(db,
                       "INSERT INTO missions (id, sync_status, updated_at, client_id, reference, statut, date_rdv, "
                       "heure_rdv, biens, prix_ht_total, notes, donneur_ordre, transferred_at, owner_device_name, "
                       "deleted_at) VALUES (?, 'pending_sync', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kMissions; ++i) {
      const int b = i % kBiens;
      // An offset of 3 in a list of 7 keeps the two diagnostics different: mission 5 gets Termites
      // and Gaz.
      const QString biens = QStringLiteral(R"([{"bien_id":"%1","diagnostics":["%2","%3"],"prix_ht":250.0,)"
                                           R"("notes":"","photo_principale":null}])")
                                .arg(bienId(b), diags[i % diags.size()], diags[(i + 3) % diags.size()]);
      // Runs from 30 days ahead to 1,069 days back. Ten rows fall on today (30, 1130, up to 9930),
      // of which 5530 is stored without its date, being a multiple of 7.
      const QDate rdv = today.addDays(-(i % 1100) + 30);
      st.reset();
      // Date and hour are left out independently: mission 7 has no date, yet 15:30 as its hour and
      // the computed year in its reference.
      st.bindAll({missionId(i), stamp(i), clientId(i % kClients),
                  QStringLiteral("MIS-%1-%2").arg(rdv.year()).arg(i, 5, 10, QChar('0')), statuts[i % statuts.size()],
                  i % 7 ? QVariant(rdv.toString(Qt::ISODate)) : QVariant(),
                  i % 3 ? QVariant(QStringLiteral("%1:30").arg(8 + i % 10, 2, 10, QChar('0'))) : QVariant(), biens,
                  250.0 + i % 5 * 50, i % 3 ? QStringLiteral("Clé chez le gardien, code %1").arg(i * 7) : QString(),
                  i % 5 ? QString() : QStringLiteral("Notaire Maître Lefèvre"),
                  i % 50 ? QVariant() : QVariant(stamp(i)), i % 50 ? QString() : QStringLiteral("iPad bureau"),
                  i % 40 ? QVariant() : QVariant(stamp(i))});
      st.run();
    }
  }
  // Each statement was destroyed at the end of its block, before this commit.
  tx.commit();
}

// A diagnostician and count clients with one planned mission each ("c<i>", "m<i>",
// reference "M-<i>"), in one transaction: the missions of a firm whose files are made
// apart.
inline void fillPlannedMissions(SqliteDb& db, int count) {
  SqliteTransaction tx(db);
  db.execute("INSERT INTO diagnostiqueur (id, updated_at, nom) VALUES ('d1', '2026-01-01T08:00:00', 'Durand')");
  for (int i = 0; i < count; ++i) {
    const QString n = QString::number(i);
    db.execute("INSERT INTO clients (id, updated_at, nom) VALUES (?, '2026-01-01T08:00:00', ?)", {"c" + n, "Client " + n});
    // The client goes in first because this row names it. Only the reference is padded: mission 42
    // is "m42" with "M-00042".
    db.execute("INSERT INTO missions (id, updated_at, client_id, reference, statut, date_rdv) VALUES "
               "(?, '2026-01-01T08:00:00', ?, ?, 'Planifiée', '2026-03-01')",
               {"m" + n, "c" + n, QString("M-%1").arg(i, 5, 10, QChar('0'))});
  }
  tx.commit();
}

}  // namespace firm_data
