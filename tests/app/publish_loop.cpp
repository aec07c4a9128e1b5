// tests/app/publish_loop.cpp - runs forced publishing passes of one calendar
// until it is killed, switching the mode each time so that every pass
// replaces the file with a different document. Writes one byte to standard
// output once the database is open. Arguments: the database file and the
// calendar id.
#include <unistd.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "app/publishing.h"
#include "calendar/event_service.h"
#include "foundation/db.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    qv::Db db;
    db.Open(argv[1]);
    qv::EventService events(db);
    std::recursive_mutex lock;
    qv::Publishing publishing(db, events, lock);
    if (write(1, "r", 1) != 1) return 3;
    for (bool busy = true;; busy = !busy)
        publishing.SetPublishConfig(argv[2], nlohmann::json{{"mode", busy ? "busy" : "full"}});
}
