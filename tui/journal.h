#pragma once
// The trade journal: `tavrik-tui journal` prints the orders of the order log,
// the newest version of each, for spreadsheets and journaling tools. It reads
// the log read-only, so it runs beside a terminal that is writing it.
//
// Days are calendar days in America/New_York, as the terminal's "today";
// times are printed in the zone the screen shows them in (TZ, else the
// system's), in ISO 8601 with their UTC offset. Quantities are positive (the
// side says which way), prices have the instrument's digits, and a CSV text
// cell that a spreadsheet would take for a formula starts with a '.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>

#include "core/result.h"

namespace tavrik::tui {

enum class JournalFormat { Csv, Json };

struct JournalOptions {
    std::optional<date::year_month_day> from;  // first day, inclusive
    std::optional<date::year_month_day> to;    // last day, inclusive
    // The account's id or the name the screen shows for it (a DXtrade id's
    // account code: "DX1002" for "default:DX1002").
    std::optional<std::string> account;
    JournalFormat format = JournalFormat::Csv;
};

// One order as the journal prints it; absent fields print empty (CSV) or
// null (JSON).
struct JournalEntry {
    std::string account;  // the account it was logged under, else its own
    std::optional<std::string> order_id;
    std::optional<std::string> order_chain_id;
    std::optional<std::string> symbol;
    std::optional<std::string> side;
    std::optional<std::string> type;
    std::optional<double> quantity;         // never negative
    std::optional<double> filled_quantity;  // never negative
    std::optional<double> limit_price;
    // A stop order's trigger, when the stored order carries one (the order
    // log's JSON layout has no stop price today, so it is empty).
    std::optional<double> stop_price;
    std::optional<double> average_price;
    std::optional<std::string> status;
    std::optional<std::string> issue_time;        // ISO 8601 with offset
    std::optional<std::string> transaction_time;  // ISO 8601 with offset
    // Decimals of this instrument's prices: the finest of its limit and stop
    // prices in the log (they lie on its tick), at least two as on screen.
    int price_digits = 2;

    bool operator==(const JournalEntry&) const = default;
};

// "YYYY-MM-DD", a real date; absent otherwise.
std::optional<date::year_month_day> parse_journal_date(const std::string& text);

// The newest version of each order (by order key: chain id, else id; the
// higher version, else the report further on in the order's life: status,
// filled quantity, time) whose
// time (issue time, else transaction time, else when it was logged) falls in
// the days asked for, oldest first. Fails with a clear text when the log is
// missing or is not an order log.
Result<std::vector<JournalEntry>> read_journal(const std::filesystem::path& db, const JournalOptions& options);

// CSV with a header line (RFC 4180 quoting), or a JSON array of objects.
std::string format_journal(const std::vector<JournalEntry>& entries, JournalFormat format);

// The subcommand: the journal of `db` on `out`, or one error line on `err`.
// Exit status 0, or 1 when the log cannot be read.
int run_journal(const std::filesystem::path& db, const JournalOptions& options, std::FILE* out, std::FILE* err);

}  // namespace tavrik::tui
