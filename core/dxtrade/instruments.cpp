// Market-data operations of the DXtrade handle: symbol search, instrument
// reference data and the quote subscription.

#include "core/debug.h"
#include "core/dxtrade/endpoints.h"
#include "core/dxtrade/handle.h"
#include "core/dxtrade/order_body.h"
#include "core/dxtrade/types.h"
#include "core/dxtrade/wire_records.h"

namespace tavrik::dxtrade {

namespace {

// A symbol search is asked as the trader types, with trades in line behind
// it: a little past the 2 s after which the screen says "no answer", it is
// given up.
constexpr std::chrono::milliseconds kSearchTimeLimit{2500};

Error read_json_error(const Error& reader) { return Error::io("Failed to read JSON: " + reader.text()); }

SymbolSuggest to_symbol_suggest(DxTradeSuggest s) {
    SymbolSuggest out;
    if (!s.id.is_null()) out.id = value_to_string(s.id);
    out.symbol = std::move(s.name);
    out.description = std::move(s.description);
    out.type = std::move(s.type);
    return out;
}

// Text of a subscription body; the symbols came from the screen, so a
// malformed one is reported rather than thrown.
std::string body_or_empty_object(const OrderedJson& body) {
    Result<std::string> text = body_text(body);
    return text ? std::move(*text) : std::string("{}");
}

}  // namespace

Result<std::vector<SymbolSuggest>> DxTradeHandle::search_symbol(const std::string& query) {
    Result<HttpResponse> answer =
        send_checked("GET", endpoints::suggest(query), std::nullopt, Resend::Allowed, kSearchTimeLimit);
    if (!answer) return answer.error();
    Result<Json> document = parse_json(answer->body);
    if (!document) return read_json_error(document.error());
    Result<SuggestResponse> response = suggest_response_from_json(*document);
    if (!response) return read_json_error(response.error());

    std::vector<SymbolSuggest> out;
    out.reserve(response->suggests.size());
    for (DxTradeSuggest& s : response->suggests) out.push_back(to_symbol_suggest(std::move(s)));
    return out;
}

Result<Instrument> DxTradeHandle::get_instrument_info(const std::string& symbol) {
    Result<HttpResponse> answer = send_checked("GET", endpoints::instrument_info(symbol));
    if (!answer) return answer.error();
    Result<Json> document = parse_json(answer->body);
    if (!document) return read_json_error(document.error());
    Result<Instrument> instrument = instrument_from_json(*document);
    if (!instrument) return read_json_error(instrument.error());
    return std::move(*instrument);
}

Status DxTradeHandle::subscribe_quotes(const std::vector<std::string>& wanted) {
    // Two requests: the instrument subscription, then the market-data one.
    // Neither outcome matters to the caller; quotes arrive on the push channel
    // or they do not, and the log says which request went wrong. A symbol the
    // platform does not know gets one notice and is not asked for again.
    std::vector<std::string> symbols;
    for (const std::string& symbol : wanted) {
        if (!quote_notices_->is_unknown(symbol)) symbols.push_back(symbol);
    }
    const std::string instruments_body = body_or_empty_object(subscribe_instruments_body(symbols));
    debug_line("[instruments] PUT {}{} body={}", base_url_, endpoints::kSubscribeInstruments, instruments_body);
    Result<HttpResponse> first = send("PUT", endpoints::kSubscribeInstruments, instruments_body);
    if (first.ok() && !first->is_error_status())
        debug_line("[instruments] subscribe response: {:.500}", first->body);
    else
        debug_line("[instruments] subscribe failed: {}", failure_description(first));

    const std::string marketdata_body = body_or_empty_object(subscribe_marketdata_body(symbols));
    debug_line("[quotes] PUT {}{} body={}", base_url_, endpoints::kMarketData, marketdata_body);
    Result<HttpResponse> second = send("PUT", endpoints::kMarketData, marketdata_body);
    if (second.ok() && !second->is_error_status()) {
        debug_line("[quotes] marketdata subscribe response: {:.500}", second->body);
        const auto unknown = unknown_quote_symbols(symbols, second->body);
        if (!unknown) debug_line("[quotes] the answer does not list the followed symbols; unknown ones not told");
        for (const std::string& symbol : unknown.value_or(std::vector<std::string>{})) {
            debug_line("[quotes] {} is not known to the platform", symbol);
            quote_notices_->unknown(symbol);
        }
    } else
        debug_line("[quotes] marketdata subscribe failed: {}", failure_description(second));
    return {};
}

}  // namespace tavrik::dxtrade
