// app/event_methods.h - the thin bridge methods of the event service and the
// calendar engine's lists: each hands its params (or the one member the
// service takes) to the matching operation and answers its result.
//
// Params must be an object; the service reads and checks the members itself.
// Threads: bridge workers.
#pragma once

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

class EventService;

class EventMethods {
public:
    explicit EventMethods(EventService& events) : events_(events) {}
    static EventMethods& Instance();  // over EventService::Instance()

    using Json = nlohmann::json;

    Json List(const Json& params, const RpcContext& ctx);            // "events.list": the pre-written text
    Json Get(const Json& params, const RpcContext& ctx);             // "events.get": "id", cut at "@"
    Json Save(const Json& params, const RpcContext& ctx);            // "events.save"
    Json Delete(const Json& params, const RpcContext& ctx);          // "events.delete": true
    Json Move(const Json& params, const RpcContext& ctx);            // "events.move"
    Json Respond(const Json& params, const RpcContext& ctx);         // "events.respond"
    Json Search(const Json& params, const RpcContext& ctx);          // "events.search": "text" ("")
    Json SearchAdvanced(const Json& params, const RpcContext& ctx);  // "events.searchAdvanced"
    Json Bulk(const Json& params, const RpcContext& ctx);            // "events.bulk"
    Json LunarRange(const Json& params, const RpcContext& ctx);      // "lunar.range"
    Json TimeZones(const Json& params, const RpcContext& ctx);       // "tz.list"
    Json HolidayRegions(const Json& params, const RpcContext& ctx);  // "holidays.regions"

private:
    EventService& events_;
};

}  // namespace qv
