/*
 * Turns an instrument record into the labelled lines of the details popup, words the failure to
 * fetch one, and merges a fresh record over a known one. Missing values become "not given" instead
 * of dropping their line, so the card keeps its order. What has no member of its own (exchange,
 * time zone id, shortable) is read by name from additionalFields, which merged_instrument
 * therefore merges entry by entry.
 */
#include "tui/model/instrument_card.h"

#include <fmt/format.h>

#include "tui/model/local_time.h"
#include "tui/model/trade_steps.h"
#include "tui/model/trading_hours.h"

namespace tavrik::tui {

namespace {

// A missing map, a missing name and an empty value all give "", so callers cannot tell them apart.
std::string field(const Instrument& instrument, const char* name) {
    if (!instrument.additionalFields) return {};
    const auto found = instrument.additionalFields->find(name);
    return found == instrument.additionalFields->end() ? std::string() : found->second;
}

std::string or_not_given(const std::optional<std::string>& text) {
    return text && !text->empty() ? *text : std::string("not given");
}

std::string tick_text(const Instrument& instrument) {
    const TradeSteps steps = trade_steps(instrument);
    const int digits = price_digits(steps);
    const std::string decimals = fmt::format("{} decimal{}", digits, digits == 1 ? "" : "s");
    // The decimals are shown even without a tick, as price_digits still gives a count.
    if (!steps.tick) return "not given (" + decimals + ")";
    return fmt::format("{} ({})", quantity_text(*steps.tick), decimals);
}

std::string quantity_step_text(const Instrument& instrument) {
    // A step of zero or less is treated as absent. The lot is added on its own terms, so it can
    // follow "not given".
    std::string text = instrument.quantityIncrement && *instrument.quantityIncrement > 0
                           ? quantity_text(*instrument.quantityIncrement)
                           : std::string("not given");
    if (instrument.lotSize && *instrument.lotSize > 0) text += ", lot " + quantity_text(*instrument.lotSize);
    return text;
}

std::string shorting_text(const Instrument& instrument, const std::string& broker) {
    // Only the exact texts "true" and "false" count as the broker's word; anything else falls
    // through to what is known of the broker itself.
    const std::string shortable = field(instrument, "shortable");
    if (shortable == "true") return broker == "dxtrade" ? "shortable — locate shares first (L)" : "shortable";
    if (shortable == "false") return "not shortable: no shares to borrow";
    if (broker == "ibkr") return "IBKR locates shares itself";
    return "not said";
}

void add_hours(std::vector<CardLine>& lines, const Instrument& instrument,
               std::chrono::system_clock::time_point now, const date::time_zone* local) {
    const std::string label = "Hours " + zone_abbreviation(local, now);
    if (!instrument.tradingHours || instrument.tradingHours->empty()) {
        lines.push_back({label, "not given"});
        return;
    }
    const std::vector<std::string> hours =
        trading_hours_lines(*instrument.tradingHours, field(instrument, "timeZoneId"), now, local);
    // Only the first line carries the label; the empty ones mark the rest as its continuation.
    for (size_t i = 0; i < hours.size(); ++i) lines.push_back({i == 0 ? label : std::string(), hours[i]});
}

template <typename T>
void keep_if_absent(std::optional<T>& fetched, const std::optional<T>& known) {
    // Only presence is tested: a fetched value that is present but empty or zero still replaces
    // the known one.
    if (!fetched) fetched = known;
}

}  // namespace

std::vector<CardLine> instrument_card(const Instrument& instrument, const std::string& broker,
                                      std::chrono::system_clock::time_point now, const date::time_zone* local) {
    std::vector<CardLine> lines;
    lines.push_back({"Symbol", or_not_given(instrument.symbol)});
    lines.push_back({"Name", or_not_given(instrument.description)});
    std::string type = or_not_given(instrument.type);
    // The subtype is added even when the type is missing, which then reads "not given / " and the
    // subtype.
    if (instrument.subtype && !instrument.subtype->empty()) type += " / " + *instrument.subtype;
    lines.push_back({"Type", type});
    const std::string exchange = field(instrument, "exchange");
    lines.push_back({"Exchange", exchange.empty() ? "not given" : exchange});
    lines.push_back({"Currency", or_not_given(instrument.currency)});
    lines.push_back({"Tick", tick_text(instrument)});
    lines.push_back({"Qty step", quantity_step_text(instrument)});
    add_hours(lines, instrument, now, local);
    lines.push_back({"Shorting", shorting_text(instrument, broker)});
    return lines;
}

bool is_unknown_instrument(const Error& error) {
    // A 404 is enough whatever the kind of error; the message texts count only for a BrokerError,
    // so the same words in another kind of failure do not pass as an unknown symbol.
    if (error.http_status() == 404) return true;
    const std::string& text = error.text();
    return error.kind() == ErrorKind::BrokerError &&
           (text.starts_with("No contract found for ") || text.find("No security definition") != std::string::npos);
}

std::string instrument_failure_text(const std::string& symbol, const Error& error) {
    if (is_unknown_instrument(error)) return symbol + ": no such instrument";
    return fmt::format("Details of {}: {}", symbol, error.display());
}

// fetched is a copy that is filled in and returned; known stays untouched. Each member is carried
// over by its own line, so a member added to Instrument needs one here or its known value is lost.
Instrument merged_instrument(const Instrument& known, Instrument fetched) {
    keep_if_absent(fetched.id, known.id);
    keep_if_absent(fetched.symbol, known.symbol);
    keep_if_absent(fetched.description, known.description);
    keep_if_absent(fetched.type, known.type);
    keep_if_absent(fetched.subtype, known.subtype);
    keep_if_absent(fetched.currency, known.currency);
    keep_if_absent(fetched.currencyPrecision, known.currencyPrecision);
    keep_if_absent(fetched.precision, known.precision);
    keep_if_absent(fetched.pipsSize, known.pipsSize);
    keep_if_absent(fetched.quantityIncrement, known.quantityIncrement);
    keep_if_absent(fetched.quantityPrecision, known.quantityPrecision);
    keep_if_absent(fetched.priceIncrement, known.priceIncrement);
    keep_if_absent(fetched.lotSize, known.lotSize);
    keep_if_absent(fetched.multiplier, known.multiplier);
    keep_if_absent(fetched.open, known.open);
    keep_if_absent(fetched.tradingHours, known.tradingHours);
    if (known.additionalFields) {
        if (!fetched.additionalFields) fetched.additionalFields.emplace();
        // emplace leaves an existing name alone. If fetched says shortable "true" and known holds
        // shortable "false" and an exchange, the result keeps "true" and gains the exchange.
        for (const auto& [name, value] : *known.additionalFields) fetched.additionalFields->emplace(name, value);
    }
    return fetched;
}

}  // namespace tavrik::tui
