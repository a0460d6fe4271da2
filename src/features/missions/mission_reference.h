#pragma once

#include <QString>

#include <optional>

// What a reference mask reads of the mission's client and first property.
struct ReferenceClientNames {
  QString raisonSociale;
  QString nom;
  QString prenom;
};
struct ReferenceBienAddress {
  QString adresseNumero;
  QString adresseRue;
  QString codePostal;
  QString ville;
  QString numeroLot;
};

struct Client;
struct Bien;
ReferenceClientNames referenceNamesOf(const Client& client);
ReferenceBienAddress referenceAddressOf(const Bien& bien);

struct MissionReferenceInputs {
  std::optional<ReferenceBienAddress> bien;
  std::optional<ReferenceClientNames> client;
  std::optional<QString> existing;
  std::optional<QString> manual;
  std::optional<int> numRef;
  QString numeroBonCommande;
};

// The reference of a mission: a typed reference wins, then the one it already
// has, else the mask filled from the clock, the client, the property, the
// purchase order and a number (numRef, else random from 100 to 999). Never empty.
QString resolveMissionReference(const QString& mask, const MissionReferenceInputs& inputs = {});

// The texts that replace [CLIENT] and [INITIALES] for a client.
QString referenceClientName(const ReferenceClientNames& client);
QString referenceClientInitiales(const ReferenceClientNames& client);
