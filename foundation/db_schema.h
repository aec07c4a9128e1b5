// foundation/db_schema.h - the schema script: every table and index of the
// data file. Idempotent (IF NOT EXISTS throughout): it runs at every open and
// after every restore, so a file from an older build gains what it lacks.
// There is no schema version and no ALTER.
#pragma once

namespace qv {

const char* SchemaScript();
// The indexes on the derived column series_end, which the events table of an
// older file gains only after the script has run.
const char* SeriesEndSchemaScript();

}  // namespace qv
