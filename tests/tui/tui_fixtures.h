#pragma once
// Shared ground for the front-end tests: a private key ring for the whole
// test program, a throwaway HOME per test, record builders and a screen
// reader.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/state.h"
#include "core/types.h"
#include "tests/support/eventually.h"
#include "tests/support/private_keyring.h"
#include "tests/support/temp_home.h"
#include "tui/app.h"
#include "tui/desk/take_answer.h"
#include "tui/run_loop.h"
#include "tui/render.h"
#include "tui/widgets/buffer.h"

namespace tavrik::test {

// The configuration editor reads and writes the stored login: the whole
// program works in a private session key ring, never the user's own.
class PrivateKeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!::tavrik::testing::join_private_keyring()) setenv("TAVRIK_KEYRING", "session", 1);
    }
};
inline ::testing::Environment* const kPrivateKeyring =
    ::testing::AddGlobalTestEnvironment(new PrivateKeyringEnvironment);

using ::tavrik::testing::TempHome;

inline Config test_config() {
    Config config;
    config.broker.base_url = "https://dx.example";
    return config;
}

inline Account account(std::string id, std::optional<bool> paper = true, std::optional<std::string> code = {}) {
    Account a;
    a.id = std::move(id);
    a.accountCode = std::move(code);
    a.paperMoney = paper;
    return a;
}

inline Position position(std::string symbol, double quantity, std::optional<std::string> uid = {}) {
    Position p;
    p.symbol = std::move(symbol);
    p.quantity = quantity;
    p.uid = std::move(uid);
    return p;
}

inline Order order(std::string chain, std::string instrument = "AAPL", std::string side = "BUY",
                   std::string status = "WORKING", std::optional<std::string> time = {},
                   std::optional<double> quantity = 10, std::optional<double> limit = {}) {
    Order o;
    o.orderChainId = chain;
    o.orderId = chain;
    o.instrument = std::move(instrument);
    o.side = std::move(side);
    o.type = "LIMIT";
    o.status = std::move(status);
    o.transactionTime = std::move(time);
    o.quantity = quantity;
    o.limitPrice = limit;
    return o;
}

// A filled order with a first leg that opens or closes a position.
inline Order fill(std::string chain, std::string side, std::string effect, double quantity, double price,
                  std::string time, std::string instrument = "XYZ") {
    Order o = order(chain, std::move(instrument), std::move(side), "FILLED", std::move(time), quantity);
    o.averagePrice = price;
    o.filledQuantity = quantity;
    OrderLeg leg;
    leg.positionEffect = std::move(effect);
    o.legs = std::vector<OrderLeg>{leg};
    return o;
}

inline PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                        std::optional<double> last = {}) {
    return PriceQuote{std::move(symbol), bid, ask, last, std::nullopt};
}

// A state with accounts, the first one current.
inline AppState state_with_accounts(std::vector<Account> accounts) {
    AppState state;
    std::optional<Account> current = accounts.empty() ? std::nullopt : std::optional<Account>(accounts.front());
    state.apply(events::Accounts{std::move(accounts), std::move(current)});
    return state;
}

// The screen as text, one string per row.
inline std::vector<std::string> screen(tui::App& app, uint16_t width, uint16_t height) {
    ui::Buffer buf(ui::Rect{0, 0, width, height});
    tui::render(buf, app);
    return buf.lines();
}

inline bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

inline std::string rstrip(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The rows of the popup titled `title` (" Help "), read between its side
// borders; empty when no such popup is drawn.
inline std::vector<std::string> popup_rows(const ui::Buffer& buf, std::string_view title) {
    const ui::Rect area = buf.area();
    const auto text_at = [&](uint16_t x, uint16_t y, std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (buf.at(uint16_t(x + i), y).symbol != std::string(1, text[i])) return false;
        }
        return true;
    };
    for (uint16_t y = 0; y < area.height; ++y) {
        for (uint16_t x = 0; x + 1 < area.width; ++x) {
            if (buf.at(x, y).symbol != "┌" || !text_at(uint16_t(x + 1), y, title)) continue;
            uint16_t right = x + 1;
            while (right < area.width && buf.at(right, y).symbol != "┐") ++right;
            std::vector<std::string> rows;
            for (uint16_t row = uint16_t(y + 1); row < area.height && buf.at(x, row).symbol != "└"; ++row) {
                std::string text;
                for (uint16_t col = uint16_t(x + 1); col < right; ++col) text += buf.at(col, row).symbol;
                rows.push_back(rstrip(text));
            }
            return rows;
        }
    }
    return {};
}

// A refused TLS connection names its URL after the reason; the query makes
// one word wider than any line of the message log popup.
inline const std::string kLongReason =
    "Connection failed: the certificate of 127.0.0.1 is not trusted (its issuer is in neither the system's trust "
    "store nor ca_file) — GET https://127.0.0.1:43681/dxsca-web/login?"
    "session=aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeeffffffffffgggggggggghhhhhhhhhhiiiiiiiiiijjjjjjjjjj";

// A session's messages at fixed times from 13:26:40 UTC, one of each kind:
// what the message log popup's tests and snapshot show.
inline void fill_message_log(tui::MessageLog& log) {
    using namespace std::chrono_literals;
    using tui::MessageKind;
    const std::chrono::system_clock::time_point at{std::chrono::seconds(1'714'570'000)};
    log.notice("Connected to dxtrade", at, MessageKind::Connection);
    log.answer("Buy AAPL ×1 @ 188.87 — order 1000", at + 5s);
    log.notice("No price history from TWS for AAPL: HMDS query returned no data", at + 6s);
    log.notice(kLongReason, at + 9s, MessageKind::Connection);
    log.answer("Order 500006 MSFT rejected: Insufficient funds", at + 12s, MessageKind::Rejection);
    log.answer("No position selected", at + 13s, MessageKind::Refusal);
}

// Runs turns until `done` holds, or fails the test after a deadline.
template <typename Pred>
bool turn_until(tui::App& app, Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return ::tavrik::testing::eventually(
        [&] {
            tui::process_turn(app);
            return done();
        },
        limit);
}

// Runs turns until the order desk has answered everything it was given (and
// the answers are on screen): what a key asked of the broker is done.
inline bool settle(tui::App& app, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return ::tavrik::testing::eventually(
        [&] {
            tui::take_answers(app);
            return app.session.desk.unanswered().empty();
        },
        limit);
}

inline ui::KeyEvent ch(char32_t c) { return ui::KeyEvent::character(c); }
inline ui::KeyEvent key(ui::KeyCode code) { return ui::KeyEvent::key(code); }
inline ui::KeyEvent with_shift(ui::KeyEvent k) {
    k.shift = true;
    return k;
}
inline ui::KeyEvent with_alt(ui::KeyEvent k) {
    k.alt = true;
    return k;
}
inline ui::KeyEvent with_ctrl(ui::KeyEvent k) {
    k.ctrl = true;
    return k;
}

// Types a text into the current mode's handler.
inline void type(tui::App& app, std::string_view text) {
    for (char c : text) tui::handle_key(app, ch(static_cast<unsigned char>(c)));
}

}  // namespace tavrik::test
