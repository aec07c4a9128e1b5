// foundation/widget_store.cpp - the widgets table: one JSON text per widget,
// read as a patch over a default widget. Widget windows remove their rows
// themselves.
#include "foundation/db.h"
#include "foundation/json_column.h"
#include "foundation/record_json.h"

namespace qv {

using nlohmann::json;

namespace {

Widget WidgetFromRow(const Statement& row) {
    Widget widget;
    widget.id = row.ColumnText(0);
    json data = ParseJsonColumn(row.ColumnText(1));
    if (!data.is_object()) return widget;
    // Member by member, so that one member of the wrong type reads as its
    // default instead of failing every widget.
    for (const auto& [key, value] : data.items()) {
        try {
            ApplyWidgetJson(json::object({{key, value}}), widget);
        } catch (const json::exception&) {
        }
    }
    return widget;
}

}  // namespace

std::vector<Widget> Db::ListWidgets() {
    std::lock_guard lock(mutex);
    Statement query(*this, "SELECT id,data FROM widgets");
    std::vector<Widget> widgets;
    while (query.Step()) widgets.push_back(WidgetFromRow(query));
    return widgets;
}

std::optional<Widget> Db::GetWidget(const std::string& id) {
    std::lock_guard lock(mutex);
    for (Widget& widget : ListWidgets())
        if (widget.id == id) return std::move(widget);
    return std::nullopt;
}

void Db::SaveWidget(const Widget& widget) {
    const std::string data = WidgetToJson(widget).dump();
    std::lock_guard lock(mutex);
    Statement save(*this, "INSERT OR REPLACE INTO widgets(id,data) VALUES(?,?)");
    save.BindText(1, widget.id).BindText(2, data);
    save.Step();
}

}  // namespace qv
