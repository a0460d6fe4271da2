#pragma once

#include <QString>

#include <vector>

#include "data/dossier/survey_table.h"
#include "services/dossier_folder_mend.h"

// The values a survey's single row is made with when the survey is first shown, before
// anything is typed: the list a new survey is answered under, the usual accompanying
// person. The repositories make their rows with them; the folder mend reads them as
// nothing typed.
const std::vector<UntypedValue>& surveyFirstValues();
// Those of one table, as a new row's columns.
ColumnValues surveyFirstValues(const QString& table);
