/*
 * Answers the platform's HTTP requests and keeps the login sessions behind them. A request passes
 * through forced answers, the login page and the login call, then the route table, where a
 * logged-in session and usually a CSRF token are required before the handler runs. The login page
 * creates the session and carries its token; login moves that session to a new id. One mutex
 * guards the sessions, the options that can be changed and the outbox. Messages for push channels
 * are queued during a call and leave through take_outbox, so the caller has to collect them
 * afterwards.
 */
#include "sim/dxtrade/platform.h"

#include <chrono>
#include <exception>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "sim/dxtrade/wire.h"

namespace tavrik::sim {

namespace {

constexpr const char* kSessionCookie = "JSESSIONID";

// Session ids and CSRF tokens must not be guessable: 128 bits from the
// system's random source, as hexadecimal.
std::string random_token() {
    // One generator per thread, so it is not set up anew for each token and threads do not share
    // its state.
    thread_local boost::uuids::random_generator generator;
    const auto id = generator();
    std::string out;
    // Two digits per byte with a leading zero: a byte of 10 becomes "0a", so the 16 bytes give 32
    // characters.
    for (const auto byte : id) out += fmt::format("{:02x}", byte);
    return out;
}

// The token is inserted without HTML escaping, which fits the hexadecimal text of random_token but
// not arbitrary text. The page is a format string, so a literal brace added to it has to be
// doubled.
std::string login_page_html(const std::string& csrf) {
    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>DXtrade paper platform</title>\n<meta name=\"csrf\" content=\"{}\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n</head>\n"
        "<body><div id=\"app\">Loading&hellip;</div></body>\n</html>\n",
        csrf);
}

}  // namespace

// Wall-clock time, so it can jump when the system clock is adjusted; it is not suited to measuring
// durations.
int64_t system_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// An empty clock function stands for the system time, so clock_ can be called without a check.
Platform::Platform(std::shared_ptr<Market> market, PlatformOptions options, Clock clock)
    : market_(std::move(market)), options_(std::move(options)), clock_(clock ? std::move(clock) : Clock(system_now_ms)) {}

// Handlers in this table run with mutex_ held, a logged-in session and, except for GET, a checked
// CSRF token when the options require one. They must not call the public methods that lock mutex_
// again, as it is not recursive. The table is built once, at first use.
const std::vector<Platform::Route>& Platform::routes() {
    static const std::vector<Route> table = {
        {"POST", "/api/accounts/switch", &Platform::switch_account},
        {"POST", "/api/prospectiveMetrics/orders/single", &Platform::precheck_order},
        {"POST", "/api/orders/single", &Platform::place_order},
        {"DELETE", "/api/orders/cancel", &Platform::cancel_order},
        {"POST", "/api/positions/close", &Platform::close_position},
        {"POST", "/api/orders/historyToOrders", &Platform::order_history},
        {"GET", "/api/suggest", &Platform::suggest},
        {"GET", "/api/instruments/info", &Platform::instrument_info},
        {"PUT", "/api/instruments/subscribeInstrumentSymbols", &Platform::subscribe_instruments},
        {"PUT", "/api/marketdata", &Platform::subscribe_market_data},
        {"POST", "/api/shortlocate/issue", &Platform::issue_locate},
        {"POST", "/api/shortlocate/accept", &Platform::accept_locate},
        {"POST", "/api/shortlocate/decline", &Platform::decline_locate},
    };
    return table;
}

SimResponse Platform::handle(const SimRequest& request) {
    // Held until the answer is complete, so requests are handled one at a time and a session
    // reference stays valid while its handler runs.
    std::lock_guard lock(mutex_);
    const auto path = request.path();
    // Looked up before the method, the session and the token, so a forced path answers the same to
    // anyone, even for "/" and the login. The content type stays the JSON default.
    if (const auto forced = forced_.find(path); forced != forced_.end()) {
        SimResponse r;
        r.status = forced->second.first;
        r.body = forced->second.second;
        return r;
    }
    try {
        if (path == "/") {
            if (request.method != "GET") return error_response(405, "METHOD_NOT_ALLOWED", "Use GET");
            return login_page(request);
        }
        if (path == "/api/auth/login") {
            if (request.method != "POST") return error_response(405, "METHOD_NOT_ALLOWED", "Use POST");
            return login(request);
        }
        // The two results are kept apart to tell the errors apart: GET on /api/orders/single finds
        // the path but no route and gets 405, while a path that is not in the table gets 404.
        const Route* route = nullptr;
        bool path_known = false;
        for (const auto& r : routes()) {
            if (path != r.path) continue;
            path_known = true;
            if (request.method == r.method) route = &r;
        }
        if (!path_known) return error_response(404, "NOT_FOUND", fmt::format("No endpoint {}", path));
        if (!route) return error_response(405, "METHOD_NOT_ALLOWED", fmt::format("{} does not take {}", path, request.method));

        // The session comes first because the token is compared with the one stored in it. A
        // session that has merely loaded the login page exists but is not logged in, and gets 401
        // too.
        Session* session = session_of(request);
        if (!session || !session->logged_in) return error_response(401, "UNAUTHORIZED", "Not logged in");
        // A missing header is an empty optional, which is unequal to any string, so it is refused
        // just like a wrong token.
        if (options_.require_csrf && request.method != "GET" && request.header("X-CSRF-Token") != session->csrf)
            return error_response(403, "CSRF_TOKEN_INVALID", "Missing or wrong CSRF token");
        return (this->*route->handler)(*session, request);
    } catch (const nlohmann::json::exception& e) {
        // JSON errors derive from std::exception, so this handler has to stand before the general
        // one, or a malformed body would be reported as 500. Changes a handler made before it
        // threw are not undone.
        return error_response(400, "INVALID_REQUEST", fmt::format("Malformed request: {}", e.what()));
    } catch (const std::exception& e) {
        return error_response(500, "INTERNAL_ERROR", e.what());
    }
}

// A cookie with an unknown id counts as no session. The pointer leads into the map and stays good
// when other sessions are added, but not once login erases the entry.
Platform::Session* Platform::session_of(const SimRequest& request) {
    const auto id = request.cookie(kSessionCookie);
    if (!id) return nullptr;
    const auto it = sessions_.find(*id);
    return it == sessions_.end() ? nullptr : &it->second;
}

Platform::Session& Platform::new_session() {
    Session s;
    s.id = random_token();
    s.csrf = random_token();
    // The key is copied out first, because the session holding it is moved in the same call.
    auto id = s.id;
    return sessions_.emplace(std::move(id), std::move(s)).first->second;
}

// HttpOnly keeps the id from the page's scripts, which get the CSRF token from the page's meta tag
// instead. With no expiry given, a browser keeps the cookie for its own session.
std::string Platform::session_cookie(const Session& session) const {
    return fmt::format("{}={}; Path=/; HttpOnly; SameSite=Lax", kSessionCookie, session.id);
}

bool Platform::owns(const std::string& account_id) const {
    // The one user of the platform holds every account of the book.
    return market_->with([&](Book& book) { return book.find_account(account_id) != nullptr; });
}

// An empty result means failure, with the answer to send in error. An empty accountId in the
// request is itself refused, so the two cannot be confused and callers need to test just the
// result.
std::string Platform::account_param(const Session& session, const SimRequest& request, SimResponse& error) const {
    const auto query = request.query();
    const auto it = query.find("accountId");
    if (it == query.end() || it->second.empty()) {
        error = error_response(400, "INVALID_REQUEST", "accountId is required");
        return {};
    }
    if (!owns(it->second)) {
        error = error_response(404, "NOT_FOUND", fmt::format("Unknown account {}", it->second));
        return {};
    }
    return it->second;
}

SimResponse Platform::login_page(const SimRequest& request) {
    Session* session = session_of(request);
    // A visitor with a known cookie keeps the session, so reloading the page or opening it in a
    // second tab does not invalidate the token of the first.
    if (!session) session = &new_session();
    SimResponse r;
    r.content_type = "text/html; charset=UTF-8";
    r.body = login_page_html(session->csrf);
    r.set_cookies = {session_cookie(*session), "DXT_LOCALE=en_US; Path=/"};
    return r;
}

SimResponse Platform::login(const SimRequest& request) {
    // Parsing without exceptions yields a discarded value for bad JSON. It is not an object, so it
    // gets the same 400 as a body lacking the fields.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("username") || !body.contains("password") ||
        !body["username"].is_string() || !body["password"].is_string())
        return error_response(400, "INVALID_REQUEST", "Expected {\"password\": …, \"username\": …}");

    // Wrong credentials are answered with status 200 and successful set to false, so a client has
    // to read the body. The existing session is left as it was.
    if (body["username"] != options_.username || body["password"] != options_.password) {
        nlohmann::ordered_json answer;
        answer["loginInfoTO"] = {{"successful", false}, {"message", "Invalid username or password"}};
        return json_response(200, answer);
    }

    // A new session id at login, so an id planted before it is worth nothing;
    // the token of the page the user logged in from stays valid.
    Session* old = session_of(request);
    // Moving the whole session carries over its token, current account, watched symbols and push
    // channels.
    Session fresh = old ? std::move(*old) : Session{};
    // fresh.id still holds the old id here, so the erase must come before the new id is assigned.
    // old dangles afterwards.
    if (old) sessions_.erase(fresh.id);
    // Empty when the login came without a known session, so no page token exists to keep.
    if (fresh.csrf.empty()) fresh.csrf = random_token();
    fresh.id = random_token();
    fresh.logged_in = true;
    // A repeated login keeps the account chosen before. Otherwise the first paper account is
    // taken, failing that the first account, and an empty book leaves it blank.
    if (fresh.current_account.empty()) {
        fresh.current_account = market_->with([](Book& book) {
            for (const auto& a : book.accounts())
                if (a.paper) return a.id;
            return book.accounts().empty() ? std::string{} : book.accounts().front().id;
        });
    }
    // Channels opened under the old id would otherwise point to a session that no longer exists.
    for (const auto channel : fresh.channels) channel_owner_[channel] = fresh.id;
    auto& session = sessions_.emplace(fresh.id, std::move(fresh)).first->second;

    nlohmann::ordered_json answer;
    answer["loginInfoTO"] = {{"successful", true}, {"username", options_.username}, {"sessionTimeout", 1800}};
    auto r = json_response(200, answer);
    // The client has to take up this cookie, as its old id is now unknown and would get 401.
    r.set_cookies = {session_cookie(session)};
    return r;
}

SimResponse Platform::switch_account(Session& session, const SimRequest& request) {
    // Checked before the account, so a refused switch gives 403 even for an unknown or missing
    // account and leaves the session unchanged.
    if (options_.refuse_switch) return error_response(403, "FORBIDDEN", "Account switch is not allowed");
    SimResponse error;
    const auto account = account_param(session, request, error);
    if (account.empty()) return error;
    session.current_account = account;
    // Announced ahead of the account's data, so a client learns of the switch before the figures
    // that belong to it.
    if (options_.announce_switch) push(session, wire::envelope("ACCOUNT_SWITCHED", account, {{"accountId", account}}));
    push_account_data(session, account);
    nlohmann::ordered_json answer;
    answer["accountId"] = account;
    return json_response(200, answer);
}

void Platform::set_refuse_switch(bool refuse) {
    std::lock_guard lock(mutex_);
    options_.refuse_switch = refuse;
}

void Platform::set_cancel_handling(CancelHandling handling) {
    std::lock_guard lock(mutex_);
    cancel_handling_ = handling;
}

void Platform::set_chain_offset(int64_t offset) {
    std::lock_guard lock(mutex_);
    chain_offset_ = offset;
}

void Platform::force_answer(const std::string& path, unsigned status, std::string body) {
    std::lock_guard lock(mutex_);
    // A second call for the same path replaces the first answer. The match is by exact path and
    // applies to all methods.
    forced_[path] = {status, std::move(body)};
}

void Platform::clear_forced_answers() {
    std::lock_guard lock(mutex_);
    forced_.clear();
}

std::vector<Outgoing> Platform::take_outbox() {
    std::lock_guard lock(mutex_);
    // Taking the messages and emptying the queue is one step under the lock, so a message is
    // handed out once and one queued later waits for the next call.
    return std::exchange(outbox_, {});
}

}  // namespace tavrik::sim
