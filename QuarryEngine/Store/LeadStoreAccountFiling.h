#pragma once

// Shared by LeadStoreDatabase.cpp and LeadStoreAccountRows.cpp only: the upkeep of the accounts'
// kept rows.

#include <memory>
#include <set>
#include <string>
#include <string_view>

struct sqlite3;

namespace quarry::accountfiling {

// What fails while the kept rows are filed is thrown as a StoreError.

// Schema 4: the kept rows' tables, filled for every account the database holds.
void addTables(sqlite3* db);
// Files every account the database holds afresh.
void refileAll(sqlite3* db);
// Files afresh every account named in the one column of `table` (named as SQL names it).
void refileListed(sqlite3* db, std::string_view table);

// Notes the accounts a write moves, row by row, and refiles them once the rows are written: a
// row whose account columns did not change (a seen mark, a hide) moves none.
class Filing {
public:
    explicit Filing(sqlite3* db);
    ~Filing();
    Filing(const Filing&) = delete;
    Filing& operator=(const Filing&) = delete;

    // Around the change of the row of `table` under `key`, its account columns filed.
    void before(std::string_view table, std::string_view key);
    void after(std::string_view table, std::string_view key);
    // Refiles every account moved.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quarry::accountfiling
