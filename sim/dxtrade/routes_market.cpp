// Instrument and market-data endpoints of the simulated platform: symbol
// suggestions, instrument details, and the subscriptions that decide which
// quotes a session's push channels receive.

#include <fmt/format.h>

#include "sim/dxtrade/platform.h"
#include "sim/dxtrade/wire.h"

namespace tavrik::sim {

namespace {

using Json = nlohmann::json;

// A member that must be an array of strings when present.
std::optional<std::vector<std::string>> string_list(const Json& body, const char* key) {
    // A missing key counts as an empty list, while an explicit null is refused as not an array.
    // The body must be an object, because value() throws on anything else; callers test that
    // first.
    const auto value = body.value(key, Json::array());
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : value) {
        // One item of another type refuses the whole list, so no request is carried out in part.
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

SimResponse Platform::suggest(Session&, const SimRequest& request) {
    const auto query = request.query();
    // A missing text is searched for as an empty string and is not an error.
    const auto text = query.contains("text") ? query.at("text") : std::string{};
    return market_->with([&](Book& book) {
        wire::Json suggests = wire::Json::array();
        for (const auto& i : book.search(text)) {
            wire::Json s;
            s["id"] = i.id;
            s["name"] = i.symbol;
            s["description"] = i.description;
            s["type"] = i.type;
            suggests.push_back(std::move(s));
        }
        wire::Json answer;
        answer["suggests"] = std::move(suggests);
        return json_response(200, answer);
    });
}

SimResponse Platform::instrument_info(Session&, const SimRequest& request) {
    const auto query = request.query();
    const auto symbol = query.contains("symbol") ? query.at("symbol") : std::string{};
    if (symbol.empty()) return error_response(400, "INVALID_REQUEST", "symbol is required");
    return market_->with([&](Book& book) {
        const auto* instrument = book.find_instrument(symbol);
        if (!instrument) return error_response(404, "NOT_FOUND", fmt::format("Unknown instrument {}", symbol));
        return json_response(200, wire::instrument(*instrument));
    });
}

// The HTTP answer holds only the names; the instrument details travel over the session's push
// channels. Unknown symbols are left out of both without an error, and the session's market-data
// subscriptions are not touched.
SimResponse Platform::subscribe_instruments(Session& session, const SimRequest& request) {
    // With exceptions turned off, broken JSON yields a discarded value, which is not an object and
    // so ends in the 400 below.
    const auto body = Json::parse(request.body, nullptr, false);
    const auto symbols = body.is_object() ? string_list(body, "instruments") : std::nullopt;
    if (!symbols) return error_response(400, "INVALID_REQUEST", "Expected {\"instruments\": [symbols]}");
    return market_->with([&](Book& book) {
        wire::Json known = wire::Json::array();
        wire::Json names = wire::Json::array();
        for (const auto& symbol : *symbols) {
            if (const auto* i = book.find_instrument(symbol)) {
                known.push_back(wire::instrument(*i));
                names.push_back(i->symbol);
            }
        }
        if (!known.empty()) push(session, wire::envelope("INSTRUMENTS", "", known));
        wire::Json answer;
        answer["instruments"] = std::move(names);
        return json_response(200, answer);
    });
}

// Changes the session's symbol set, which push_changes() uses to filter quotes and trades, and
// pushes the present state of each added symbol.
SimResponse Platform::subscribe_market_data(Session& session, const SimRequest& request) {
    const auto body = Json::parse(request.body, nullptr, false);
    const auto add = body.is_object() ? string_list(body, "symbolsToAdd") : std::nullopt;
    const auto remove = body.is_object() ? string_list(body, "symbolsToRemove") : std::nullopt;
    // Both lists are checked before the session is touched, so a bad request leaves the
    // subscriptions as they were.
    if (!add || !remove)
        return error_response(400, "INVALID_REQUEST", "Expected {\"symbolsToAdd\": [...], \"symbolsToRemove\": [...]}");
    return market_->with([&](Book& book) {
        // Removals come first, so a symbol named in both lists ends up subscribed.
        for (const auto& symbol : *remove) session.symbols.erase(symbol);
        // New subscribers see the market at once instead of at the next move.
        wire::Json quotes = wire::Json::array();
        wire::Json trades = wire::Json::array();
        wire::Json summaries = wire::Json::array();
        for (const auto& symbol : *add) {
            // A symbol without a quote is skipped entirely: it is not subscribed and does not
            // appear in the answer.
            const auto q = book.quote(symbol);
            if (!q) continue;
            if (const InstrumentSpec* listed = book.find_instrument(symbol))
                summaries.push_back(wire::summary(*listed, day_volume_[symbol]));
            session.symbols.insert(symbol);
            // push_quote_burst() picks its symbol from here. After adding A and then B, both
            // quoted, the burst is for B.
            session.last_subscribed = symbol;
            quotes.push_back(wire::quote(*q));
            // Without a last price there is no trade to show. The day's volume is only read here,
            // since this entry repeats a known price and is no new trade; a symbol not traded yet
            // starts at 0.
            if (q->last)
                trades.push_back(wire::trade({symbol, *q->last, 0, 0, q->time_ms}, day_volume_[symbol]));
        }
        if (!quotes.empty()) push(session, wire::envelope("QUOTE", "", quotes));
        if (!trades.empty()) push(session, wire::envelope("TRADE", "", trades));
        // The day's figures, as the platform sends them to a new subscriber.
        if (!summaries.empty()) push(session, wire::envelope("SUMMARY", "", summaries));
        wire::Json answer;
        // Returns the whole set after the change, not just the symbols added by this request.
        answer["symbols"] = session.symbols;
        return json_response(200, answer);
    });
}

}  // namespace tavrik::sim
