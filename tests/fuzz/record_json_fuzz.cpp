// tests/fuzz/record_json_fuzz.cpp - the record JSON appliers on any JSON the
// page could send, then each record written back as JSON. An event's end
// always comes after its start.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/json_column.h"
#include "foundation/record_json.h"
#include "foundation/records.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    const nlohmann::json value = ParseOutsideJson(fuzz::Text(data, size));
    if (value.is_discarded()) return 0;
    // Ill-typed members fail with the JSON library's own errors, as handlers do.
    Event e;
    try {
        ApplyEventJson(value, e);
        if (e.end <= e.start) fuzz::Fail("event ends before it starts", value.dump());
    } catch (const std::exception&) {
    }
    EventToJson(e).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    Task t;
    try {
        ApplyTaskJson(value, t);
    } catch (const std::exception&) {
    }
    TaskToJson(t).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    Calendar c;
    try {
        ApplyCalendarJson(value, c);
    } catch (const std::exception&) {
    }
    CalendarToJson(c).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    Widget w;
    try {
        ApplyWidgetJson(value, w);
    } catch (const std::exception&) {
    }
    WidgetToJson(w).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
