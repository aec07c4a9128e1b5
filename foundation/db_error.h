// foundation/db_error.h - DbError: a failed database operation. Carries only
// its message: the SQLite error text, or one of the database layer's fixed
// texts ("backup failed", "cannot open backup file", ...).
#pragma once

#include <stdexcept>

namespace qv {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace qv
