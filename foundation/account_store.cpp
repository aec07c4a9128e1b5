// foundation/account_store.cpp - the accounts table. name, email and config
// are stored through the protected-value layer; the cascade that removes an
// account takes its calendars, events, task lists and tasks with it.
#include <algorithm>

#include "foundation/db.h"
#include "foundation/json_column.h"
#include "foundation/protected_value.h"

namespace qv {

using nlohmann::json;

namespace {

const std::string kSelectAccounts = "SELECT id,provider,name,email,config,ord,hidden,status,last_sync FROM accounts";

Account AccountFromRow(const Statement& row) {
    Account a;
    a.id = row.ColumnText(0);
    a.provider = row.ColumnText(1);
    // A field that cannot be decrypted reads as empty and marks the record,
    // so that nobody saves the empty text over the real secret.
    auto unprotect = [&a](const std::string& stored, std::string& member) {
        if (std::optional<std::string> plain = TryUnprotectStoredValue(stored))
            member = std::move(*plain);
        else
            a.secretsUnreadable = true;
    };
    unprotect(row.ColumnText(2), a.name);
    unprotect(row.ColumnText(3), a.email);
    std::string configText;
    unprotect(row.ColumnText(4), configText);
    json config = ParseJsonColumn(configText);
    if (config.is_object()) a.config = std::move(config);  // anything else reads as {}
    a.order = static_cast<int32_t>(row.ColumnInt64(5));
    a.hidden = row.ColumnInt64(6) != 0;
    a.status = row.ColumnText(7);
    a.lastSync = row.ColumnInt64(8);
    return a;
}

}  // namespace

std::vector<Account> Db::ListAccounts() {
    std::lock_guard lock(mutex);
    std::vector<Account> accounts;
    {
        Statement query(*this, kSelectAccounts + " ORDER BY ord, name");
        while (query.Step()) accounts.push_back(AccountFromRow(query));
    }
    // The stored names are protected texts (random); order by the plain ones.
    std::stable_sort(accounts.begin(), accounts.end(), [](const Account& a, const Account& b) {
        if (a.order != b.order) return a.order < b.order;
        return a.name < b.name;
    });
    return accounts;
}

std::optional<Account> Db::GetAccount(const std::string& id) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectAccounts + " WHERE id=?");
    query.BindText(1, id);
    if (!query.Step()) return std::nullopt;
    return AccountFromRow(query);
}

void Db::SaveAccount(const Account& account) {
    if (account.secretsUnreadable)
        throw DbError("cannot save account " + account.id + ": its stored secrets could not be read");
    // Protect before taking the statement: a failure leaves the row as it was.
    const std::string name = ProtectStoredValue(account.name);
    const std::string email = ProtectStoredValue(account.email);
    const std::string config = ProtectStoredValue(account.config.dump());
    std::lock_guard lock(mutex);
    Statement save(*this,
                   "INSERT OR REPLACE INTO accounts(id,provider,name,email,config,ord,hidden,status,last_sync) "
                   "VALUES(?,?,?,?,?,?,?,?,?)");
    save.BindText(1, account.id)
        .BindText(2, account.provider)
        .BindText(3, name)
        .BindText(4, email)
        .BindText(5, config)
        .BindInt(6, account.order)
        .BindBool(7, account.hidden)
        .BindText(8, account.status)
        .BindInt64(9, account.lastSync);
    save.Step();
}

void Db::DeleteAccount(const std::string& id) {
    Transaction tx(*this);
    for (const Calendar& calendar : ListCalendars(id)) DeleteCalendar(calendar.id);
    for (const TaskList& list : ListTaskLists(id)) DeleteTaskList(list.id);
    {
        Statement erase(*this, "DELETE FROM accounts WHERE id=?");
        erase.BindText(1, id);
        erase.Step();
    }
    tx.Commit();
}

}  // namespace qv
