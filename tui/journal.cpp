#include "tui/journal.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <unordered_map>

#include <date/tz.h>
#include <fmt/format.h>

#include "core/json.h"
#include "tui/model/local_time.h"
#include "tui/model/orders.h"
#include "tui/model/trade_steps.h"

namespace tavrik::tui {
namespace {

using Millis = date::sys_time<std::chrono::milliseconds>;

// Every version of the orders whose time starts with a date in the range
// (?1, ?2 as "YYYY-MM-DD", each widened by a day for the offset; exact days
// are checked after reading). logged_at is "YYYY-MM-DD HH:MM:SS" in UTC.
constexpr const char* kSelect =
    "SELECT id, account_id, order_id, order_chain_id, version, instrument, side, order_type, status,"
    " quantity, filled_quantity, limit_price, average_price, issue_time, transaction_time, raw_json, logged_at"
    " FROM orders"
    " WHERE (?1 IS NULL OR COALESCE(issue_time, transaction_time, logged_at) >= ?1)"
    " AND (?2 IS NULL OR COALESCE(issue_time, transaction_time, logged_at) < ?2)";

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStmt {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// One row of the log.
struct Row {
    // Row id in the log; it settles ties between versions and in the final sort.
    int64_t id = 0;
    std::optional<int64_t> version;
    std::optional<std::string> transaction_time;  // as stored, UTC
    // Empty when none of the stored times could be read; such a row passes only when no days are
    // asked for.
    std::optional<Millis> time;                   // the order's time
    JournalEntry entry;
};

std::optional<std::string> column_text(sqlite3_stmt* stmt, int column) {
    // The text is fetched before its byte count, since fetching may convert the value and change
    // its length. SQL NULL gives an absent value, while empty text stays an empty string.
    const auto* text = sqlite3_column_text(stmt, column);
    if (text == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(stmt, column)));
}
std::optional<double> column_real(sqlite3_stmt* stmt, int column) {
    // SQLite returns 0.0 for a NULL read as a double, so the type is tested first to keep "no
    // price" apart from a price of zero.
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(stmt, column);
}

// "2024-05-01T13:45:07Z" (fractions of a second allowed) or SQLite's
// "2024-05-01 13:45:07", both UTC.
std::optional<Millis> parse_utc(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    for (const char* format : {"%FT%TZ", "%F %T"}) {
        // A fresh stream for each format: a failed attempt has already consumed characters and set
        // the fail bit. The peek below refuses text left over after the time.
        std::istringstream in(*text);
        Millis time;
        in >> date::parse(format, time);
        if (!in.fail() && in.peek() == std::char_traits<char>::eof()) return time;
    }
    return std::nullopt;
}

// The days asked for are the terminal's trading days.
const date::time_zone* trading_zone() { return date::locate_zone("America/New_York"); }

// The time in `zone` (the screen's; UTC when there is none) with its offset,
// whole seconds unless it has a fraction.
std::string iso_with_offset(Millis time, const date::time_zone* zone) {
    const auto seconds = date::floor<std::chrono::seconds>(time);
    if (!zone) return seconds == time ? date::format("%FT%T+00:00", seconds) : date::format("%FT%T+00:00", time);
    if (seconds == time) return date::format("%FT%T%Ez", date::make_zoned(zone, seconds));
    return date::format("%FT%T%Ez", date::make_zoned(zone, time));
}

// A stored time as printed: converted when it reads as a time, else as stored.
std::optional<std::string> printed_time(const std::optional<std::string>& stored, const date::time_zone* zone) {
    if (const std::optional<Millis> time = parse_utc(stored)) return iso_with_offset(*time, zone);
    return stored;
}

// What the journal reads from the stored JSON form of the order: its own
// account and, where the layout has one, its stop price.
struct StoredOrder {
    std::string account;
    std::optional<double> stop_price;
};

StoredOrder read_stored(const std::optional<std::string>& raw_json) {
    StoredOrder stored;
    if (!raw_json) return stored;
    Result<Json> order = parse_json(*raw_json);
    if (!order || !order->is_object()) return stored;
    if (const auto it = order->find("account"); it != order->end() && it->is_string()) {
        stored.account = it->get<std::string>();
    }
    if (const auto it = order->find("stopPrice"); it != order->end() && it->is_number()) {
        stored.stop_price = it->get<double>();
    }
    return stored;
}

// The side says which way; DXtrade writes a sell's quantity below zero.
std::optional<double> magnitude(const std::optional<double>& quantity) {
    if (!quantity) return std::nullopt;
    return std::fabs(*quantity);
}

Row read_row(sqlite3_stmt* stmt, const date::time_zone* zone) {
    Row row;
    row.id = sqlite3_column_int64(stmt, 0);
    if (sqlite3_column_type(stmt, 4) != SQLITE_NULL) row.version = sqlite3_column_int64(stmt, 4);
    const std::optional<std::string> issue_time = column_text(stmt, 13);
    row.transaction_time = column_text(stmt, 14);
    row.time = parse_utc(issue_time);
    if (!row.time) row.time = parse_utc(row.transaction_time);
    if (!row.time) row.time = parse_utc(column_text(stmt, 16));

    JournalEntry& e = row.entry;
    const StoredOrder stored = read_stored(column_text(stmt, 15));
    // The account the row was logged under, or, when the event named none
    // (the current account), the order's own.
    const std::optional<std::string> logged_under = column_text(stmt, 1);
    e.account = logged_under && !logged_under->empty() ? *logged_under : stored.account;
    e.order_id = column_text(stmt, 2);
    e.order_chain_id = column_text(stmt, 3);
    e.symbol = column_text(stmt, 5);
    e.side = column_text(stmt, 6);
    e.type = column_text(stmt, 7);
    e.status = column_text(stmt, 8);
    e.quantity = magnitude(column_real(stmt, 9));
    e.filled_quantity = magnitude(column_real(stmt, 10));
    e.limit_price = column_real(stmt, 11);
    e.stop_price = stored.stop_price;
    e.average_price = column_real(stmt, 12);
    e.issue_time = printed_time(issue_time, zone);
    e.transaction_time = printed_time(row.transaction_time, zone);
    return row;
}

// How far along its life a report puts an order: sent, working, done. An
// order never goes back, so a report of a later stage is the newer one.
int status_rank(const std::optional<std::string>& status) {
    if (!status) return 0;
    if (is_done_status(*status)) return 2;
    return *status == "PENDING" || status->empty() ? 0 : 1;
}

// Which of two versions of one order is the newer: the higher version where
// both have one (DXtrade). IBKR's reports carry none, and the order log may
// write an older one again after a reconnect: there the order of the
// broker's events decides (a later stage, more filled, a later broker time),
// and only then the one written later.
bool newer(const Row& a, const Row& b) {
    if (a.version && b.version && *a.version != *b.version) return *a.version > *b.version;
    if (const int ra = status_rank(a.entry.status), rb = status_rank(b.entry.status); ra != rb) return ra > rb;
    const double fa = a.entry.filled_quantity.value_or(0), fb = b.entry.filled_quantity.value_or(0);
    if (fa != fb) return fa > fb;
    if (a.transaction_time && b.transaction_time && *a.transaction_time != *b.transaction_time)
        return *a.transaction_time > *b.transaction_time;
    return a.id > b.id;
}

// `--account`: the id, or the name the screen shows. A DXtrade account id is
// its clearing code and its account code ("default:DX1002"); the screen
// shows the account code.
bool account_matches(const std::string& account, const std::string& wanted) {
    if (account == wanted) return true;
    const size_t colon = account.rfind(':');
    return colon != std::string::npos && account.compare(colon + 1, std::string::npos, wanted) == 0;
}

// The finest digits of each symbol's limit and stop prices, which lie on
// its tick, at least two (the screen's figure when it knows nothing more).
void set_price_digits(std::vector<Row>& rows) {
    std::unordered_map<std::string, int> digits;
    for (const Row& row : rows) {
        int& finest = digits.try_emplace(row.entry.symbol.value_or(""), 2).first->second;
        for (const std::optional<double>& price : {row.entry.limit_price, row.entry.stop_price}) {
            if (price && std::isfinite(*price)) finest = std::max(finest, decimals_of(*price));
        }
    }
    for (Row& row : rows) row.entry.price_digits = digits[row.entry.symbol.value_or("")];
}

// The screen's key (chain id, else order id) within the order's account:
// IBKR numbers orders per login, so a paper and a live account both have an
// order 1.
std::optional<std::string> order_key(const JournalEntry& e) {
    // The NUL byte keeps the two parts apart: without it account "A" with order "11" and account
    // "A1" with order "1" would both give "A11".
    const auto within_account = [&](const std::string& id) { return e.account + '\0' + id; };
    if (e.order_chain_id && !e.order_chain_id->empty()) return within_account(*e.order_chain_id);
    if (e.order_id && !e.order_id->empty()) return within_account(*e.order_id);
    return std::nullopt;
}

bool in_days(const Row& row, const JournalOptions& options) {
    if (!options.from && !options.to) return true;
    if (!row.time) return false;
    // The day is taken after conversion to New York: 2024-05-02T02:00Z is 22:00 on May 1 there and
    // counts as May 1. Both ends of the range are inclusive.
    const date::local_days day = date::floor<date::days>(trading_zone()->to_local(*row.time));
    if (options.from && day < date::local_days(*options.from)) return false;
    if (options.to && day > date::local_days(*options.to)) return false;
    return true;
}

std::optional<std::string> widened_bound(const std::optional<date::year_month_day>& day, int shift) {
    // An absent day stays absent, which leaves its SQL parameter unbound.
    if (!day) return std::nullopt;
    return date::format("%F", date::sys_days(*day) + date::days(shift));
}

// The message is copied into the error here, while the handle is still open. SQLite leaves the
// handle null when it could not allocate one.
Error log_error(const std::filesystem::path& db, sqlite3* handle) {
    return Error::io(fmt::format("Cannot read the order log {}: {}", db.string(),
                                 handle != nullptr ? sqlite3_errmsg(handle) : "out of memory"));
}

// A text cell as written: a spreadsheet takes a cell that begins with =, +,
// - or @ (or a tab or carriage return before them) for a formula, so such a
// cell starts with a ' (the standard neutralising); then RFC 4180 quoting.
// Number cells are written by format_journal itself and never touched, so a
// figure stays a figure.
std::string csv_text(std::string_view text) {
    std::string cell;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) cell = "'";
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}
std::string csv_field(const std::optional<std::string>& text) { return text ? csv_text(*text) : std::string(); }
std::string csv_field(const std::optional<double>& number) { return number ? fmt::format("{}", *number) : ""; }
std::string csv_price(const std::optional<double>& price, int digits) {
    return price && std::isfinite(*price) ? price_text(*price, digits) : csv_field(price);
}

OrderedJson json_value(const std::optional<std::string>& text) { return text ? OrderedJson(*text) : OrderedJson(); }
OrderedJson json_value(const std::optional<double>& number) { return number ? OrderedJson(*number) : OrderedJson(); }
// The price at the instrument's digits: 511.15, not 511.1499999999999.
OrderedJson json_price(const std::optional<double>& price, int digits) {
    if (!price || !std::isfinite(*price)) return json_value(price);
    TradeSteps steps;
    steps.price_decimals = digits;
    return OrderedJson(round_price(*price, steps));
}

}  // namespace

std::optional<date::year_month_day> parse_journal_date(const std::string& text) {
    // The length test demands the zero-padded form, as the parser alone would also take
    // "2024-5-1".
    if (text.size() != 10) return std::nullopt;
    std::istringstream in(text);
    date::year_month_day day{};
    in >> date::parse("%F", day);
    if (in.fail() || in.peek() != std::char_traits<char>::eof() || !day.ok()) return std::nullopt;
    return day;
}

Result<std::vector<JournalEntry>> read_journal(const std::filesystem::path& db, const JournalOptions& options) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(db, ec)) {
        return Error::io(fmt::format("No order log at {}", db.string()));
    }
    sqlite3* raw = nullptr;
    // Read-only: the terminal may be writing the log meanwhile (the
    // write-ahead log lets both go on).
    const int open_rc = sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, CloseDb> handle(raw);
    if (open_rc != SQLITE_OK) return log_error(db, handle.get());
    sqlite3_busy_timeout(handle.get(), 5000);

    sqlite3_stmt* raw_stmt = nullptr;
    if (sqlite3_prepare_v2(handle.get(), kSelect, -1, &raw_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw_stmt);
        return log_error(db, handle.get());
    }
    std::unique_ptr<sqlite3_stmt, FinalizeStmt> stmt(raw_stmt);
    const std::optional<std::string> lower = widened_bound(options.from, -1);
    const std::optional<std::string> upper = widened_bound(options.to, 2);
    if (lower) sqlite3_bind_text(stmt.get(), 1, lower->c_str(), -1, SQLITE_TRANSIENT);
    if (upper) sqlite3_bind_text(stmt.get(), 2, upper->c_str(), -1, SQLITE_TRANSIENT);

    const date::time_zone* zone = display_zone();
    std::unordered_map<std::string, Row> newest;
    std::vector<Row> rows;  // orders without any id: each row stands alone
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        Row row = read_row(stmt.get(), zone);
        if (!in_days(row, options)) continue;
        if (options.account && !account_matches(row.entry.account, *options.account)) continue;
        const std::optional<std::string> key = order_key(row.entry);
        if (!key) {
            rows.push_back(std::move(row));
            continue;
        }
        auto [it, inserted] = newest.try_emplace(*key, row);
        if (!inserted && newer(row, it->second)) it->second = std::move(row);
    }
    if (rc != SQLITE_DONE) return log_error(db, handle.get());

    for (auto& [key, row] : newest) rows.push_back(std::move(row));
    set_price_digits(rows);
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.time != b.time) return a.time < b.time;  // timeless rows first
        return a.id < b.id;
    });
    std::vector<JournalEntry> entries;
    entries.reserve(rows.size());
    for (Row& row : rows) entries.push_back(std::move(row.entry));
    return entries;
}

std::string format_journal(const std::vector<JournalEntry>& entries, JournalFormat format) {
    if (format == JournalFormat::Json) {
        OrderedJson list = OrderedJson::array();
        for (const JournalEntry& e : entries) {
            list.push_back(OrderedJson{
                {"account", e.account},
                {"orderId", json_value(e.order_id)},
                {"orderChainId", json_value(e.order_chain_id)},
                {"symbol", json_value(e.symbol)},
                {"side", json_value(e.side)},
                {"type", json_value(e.type)},
                {"quantity", json_value(e.quantity)},
                {"filledQuantity", json_value(e.filled_quantity)},
                {"limitPrice", json_price(e.limit_price, e.price_digits)},
                {"stopPrice", json_price(e.stop_price, e.price_digits)},
                {"averagePrice", json_price(e.average_price, e.price_digits)},
                {"status", json_value(e.status)},
                {"issueTime", json_value(e.issue_time)},
                {"transactionTime", json_value(e.transaction_time)},
            });
        }
        return list.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
    }
    std::string out =
        "account,order_id,order_chain_id,symbol,side,type,quantity,filled_quantity,limit_price,stop_price,"
        "average_price,status,issue_time,transaction_time\n";
    for (const JournalEntry& e : entries) {
        out += fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n", csv_text(e.account), csv_field(e.order_id),
                           csv_field(e.order_chain_id), csv_field(e.symbol), csv_field(e.side), csv_field(e.type),
                           csv_field(e.quantity), csv_field(e.filled_quantity), csv_price(e.limit_price, e.price_digits),
                           csv_price(e.stop_price, e.price_digits), csv_price(e.average_price, e.price_digits),
                           csv_field(e.status), csv_field(e.issue_time), csv_field(e.transaction_time));
    }
    return out;
}

int run_journal(const std::filesystem::path& db, const JournalOptions& options, std::FILE* out, std::FILE* err) {
    // Starts out as the time-zone error, which stands if the read below throws before assigning.
    Result<std::vector<JournalEntry>> entries = Error::io("no time-zone data for America/New_York");
    try {
        entries = read_journal(db, options);
    } catch (const std::exception&) {
        // date's zone lookup throws when the machine has no time-zone data;
        // the entries keep the error above.
    }
    if (!entries) {
        fmt::print(err, "Journal error: {}\n", entries.error().text());
        return 1;
    }
    const std::string text = format_journal(*entries, options.format);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return 0;
}

}  // namespace tavrik::tui
