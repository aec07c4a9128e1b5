// app/event_methods.cpp - the thin event-service methods.
#include "app/event_methods.h"

#include <string>

#include "calendar/event_service.h"
#include "calendar/holidays_regions.h"
#include "calendar/time_zone.h"
#include "foundation/json_text.h"

namespace qv {

using nlohmann::json;

namespace {

// The library's type error for params that are no object.
const json& Object(const json& params) {
    (void)params.get_ref<const json::object_t&>();
    // Hands back the caller's own object without a copy, so the check can be chained in front of
    // at, value or a service call.
    return params;
}

}  // namespace

// Built on the first call and never deleted, so the reference stays valid for threads still
// running while the process exits.
EventMethods& EventMethods::Instance() {
    static auto* methods = new EventMethods(EventService::Instance());
    return *methods;
}

// Written straight to text: a month of a busy calendar is thousands of objects.
json EventMethods::List(const json& params, const RpcContext&) {
    return events_.ListEventsPrewritten(Object(params));
}

json EventMethods::Get(const json& params, const RpcContext&) {
    std::string id = Object(params).at("id").get<std::string>();
    // Turns an occurrence id such as "abc@20240101" into "abc", so the answer describes the
    // series; an id without "@" passes unchanged. A missing or non-string "id" has already thrown
    // above.
    if (const std::size_t at = id.find('@'); at != std::string::npos) id.resize(at);
    return events_.GetEvent(id);
}

json EventMethods::Save(const json& params, const RpcContext&) { return events_.SaveEvent(Object(params)); }

// The true says only that DeleteEvent returned; a failure leaves as an exception.
json EventMethods::Delete(const json& params, const RpcContext&) {
    events_.DeleteEvent(Object(params));
    return true;
}

json EventMethods::Move(const json& params, const RpcContext&) { return events_.MoveEvent(Object(params)); }

json EventMethods::Respond(const json& params, const RpcContext&) { return events_.RespondToEvent(Object(params)); }

// A missing "text" searches for the empty string, but one of another type throws.
json EventMethods::Search(const json& params, const RpcContext&) {
    return events_.SearchText(Object(params).value("text", std::string()));
}

json EventMethods::SearchAdvanced(const json& params, const RpcContext&) {
    return events_.SearchAdvanced(Object(params));
}

json EventMethods::Bulk(const json& params, const RpcContext&) { return events_.BulkAction(Object(params)); }

json EventMethods::LunarRange(const json& params, const RpcContext&) { return events_.LunarRange(Object(params)); }

// The params are ignored and not checked, so this method and HolidayRegions accept even null.
json EventMethods::TimeZones(const json&, const RpcContext&) { return ListTimeZones(); }

json EventMethods::HolidayRegions(const json&, const RpcContext&) { return HolidayRegionsJson(); }

}  // namespace qv
