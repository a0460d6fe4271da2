#pragma once

#include <QString>
#include <QStringList>

#include "shared/json.h"

// The twelve summary tiles of a risk report, one per risk family, each with a
// traffic-light status: {key, title, status, value[, detail]}, status one of
// "ok", "moderate", "concerned", "unknown". The rules here are the whole decision:
// a tile never asks a service itself.
namespace erp {

// avis: the per-parcel notice (object or null); mvtCount: ground-movement events
// within 1 km; old: the brush-clearing map; pprsWms: plans read from the map server;
// rapport: the risk report (object or null); rga: the clay exposure class (integer
// or null); sismiciteFallback: the commune's seismic zone map (or null); failed: the
// sources that did not answer (ErpSources keys). A tile one of whose sources failed
// shows "—" unless what did answer finds the risk.
Json buildSynthesis(const Json& avis, int mvtCount, const Json& old, const Json& pprsWms, const Json& rapport,
                    const Json& rga, const Json& sismiciteFallback, const QStringList& failed = {});

// 1 "Très faible" … 5 "Forte"; any other zone "—".
QString sismiciteLabel(int zone);

// Every distinct label of a notice plan (name, procedure, family, hazards) joined by
// blanks, in the order first seen.
QString pprTextAll(const Json& plan);

}  // namespace erp
