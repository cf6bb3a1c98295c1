#include "tui/forms/config_editor.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/credentials.h"
#include <algorithm>

#include "tui/app.h"
#include "tui/debug_log.h"
#include "tui/forms/text_input.h"
#include "tui/view/palette.h"
#include "tui/widgets/unicode.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

ConfigEditor ConfigEditor::from_config(const Config& config) {
    ConfigEditor editor;
    // The stored login is read whatever the back-end, so switching the form
    // to DXtrade shows it; a store that cannot be read leaves both empty.
    if (Result<Credentials> stored = load_credentials()) {
        editor.username = stored->username;
        editor.password = stored->password;
    }
    editor.url = config.broker.base_url;
    editor.gateway = config.broker.gateway_address.value_or("");
    editor.client_id = config.broker.client_id ? std::to_string(*config.broker.client_id) : "";
    editor.account = config.account.id.value_or("");
    editor.debug_log = config.tui.debug_log.value_or("");
    editor.theme = config.theme;
    // Serves limits of different number types. An absent limit becomes empty text, which
    // read_limits turns back into an absent one, so opening and saving does not invent a limit.
    const auto number = [](const auto& value) { return value ? fmt::format("{}", *value) : std::string(); };
    editor.max_order_quantity = number(config.account.max_order_quantity);
    editor.max_order_value = number(config.account.max_order_value);
    editor.max_quote_age_s = number(config.account.max_quote_age_s);
    editor.max_daily_loss = number(config.account.max_daily_loss);
    editor.is_ibkr = config.broker.broker_type == BrokerType::Ibkr;
    editor.allow_live = config.account.allow_live;
    return editor;
}

namespace {

// These are the values focused_field takes. A new text field needs a place in next_field,
// previous_field, text_of and EditorDrawing::lines, and a typing rule in type_char if it does not
// accept every character.
constexpr int kBroker = 0, kUrl = 1, kUsername = 2, kPassword = 3, kGateway = 4, kClientId = 5, kAccount = 6,
              kAllowLive = 7, kDebugLog = 8, kTheme = 9, kMaxQuantity = 10, kMaxValue = 11, kMaxQuoteAge = 12,
              kMaxDailyLoss = 13;

// Tab visits only the fields of the selected back-end.
int next_field(int field, bool ibkr) {
    // The back-end matters only at the fork after kBroker: dxTrade goes through URL, username and
    // password, IBKR through gateway and client ID, and both meet again at kAccount. The last
    // field, kMaxDailyLoss, takes the default branch and wraps to kBroker.
    switch (field) {
        case kBroker: return ibkr ? kGateway : kUrl;
        case kUrl: return kUsername;
        case kUsername: return kPassword;
        case kPassword: return kAccount;
        case kGateway: return kClientId;
        case kClientId: return kAccount;
        case kAccount: return kAllowLive;
        case kAllowLive: return kDebugLog;
        case kDebugLog: return kTheme;
        case kTheme: return kMaxQuantity;
        case kMaxQuantity: return kMaxValue;
        case kMaxValue: return kMaxQuoteAge;
        case kMaxQuoteAge: return kMaxDailyLoss;
        default: return kBroker;
    }
}

// The exact reverse of next_field, so the two must be changed together. Here the fork is at
// kAccount, which steps back to the last field of the selected back-end. The back-end can be
// toggled only while kBroker has the focus, so toggling never leaves the focus on a field that has
// just been hidden.
int previous_field(int field, bool ibkr) {
    switch (field) {
        case kBroker: return kMaxDailyLoss;
        case kUrl: return kBroker;
        case kUsername: return kUrl;
        case kPassword: return kUsername;
        case kGateway: return kBroker;
        case kClientId: return kGateway;
        case kAccount: return ibkr ? kClientId : kPassword;
        case kAllowLive: return kAccount;
        case kDebugLog: return kAllowLive;
        case kTheme: return kDebugLog;
        case kMaxQuantity: return kTheme;
        case kMaxValue: return kMaxQuantity;
        case kMaxQuoteAge: return kMaxValue;
        default: return kMaxQuoteAge;
    }
}

// Gives the string behind a text field, or null for the three choice fields (broker, allow live,
// theme), which callers must check for. The pointer leads into the editor itself, so an edit
// through it takes effect directly.
std::string* text_of(ConfigEditor& editor, int field) {
    switch (field) {
        case kUrl: return &editor.url;
        case kUsername: return &editor.username;
        case kPassword: return &editor.password;
        case kGateway: return &editor.gateway;
        case kClientId: return &editor.client_id;
        case kAccount: return &editor.account;
        case kDebugLog: return &editor.debug_log;
        case kMaxQuantity: return &editor.max_order_quantity;
        case kMaxValue: return &editor.max_order_value;
        case kMaxQuoteAge: return &editor.max_quote_age_s;
        case kMaxDailyLoss: return &editor.max_daily_loss;
        default: return nullptr;
    }
}

void type_char(ConfigEditor& editor, char32_t ch) {
    const int field = editor.focused_field;
    if (field == kBroker || field == kAllowLive || field == kTheme) {
        if (ch == U' ') toggle_cfg_field(editor);
        return;
    }
    const bool digit = ch >= U'0' && ch <= U'9';
    // Digits only, spaces too are dropped; the limits take a decimal point.
    if ((field == kClientId || field == kMaxQuoteAge) && !digit) return;
    if ((field == kMaxQuantity || field == kMaxValue || field == kMaxDailyLoss) && !digit && ch != U'.') return;
    if (std::string* text = text_of(editor, field)) append_utf8(*text, ch);
}

// Holds the parsed limits apart from the configuration, so that one bad field leaves the whole
// configuration untouched.
struct Limits {
    std::optional<double> max_order_quantity;
    std::optional<double> max_order_value;
    std::optional<uint64_t> max_quote_age_s;
    std::optional<double> max_daily_loss;
};

// The limit fields read before anything is stored: empty means absent.
std::optional<Limits> read_limits(ConfigEditor& editor) {
    Limits limits;
    // Returns true for an empty field and leaves the limit absent; false means the text did not
    // parse and the message is set. The chain of || below stops at the first false, so the message
    // names the first bad field in that order.
    const auto decimal = [&](const std::string& text, const char* name, std::optional<double>& out) {
        const std::string_view value = trim(text);
        if (value.empty()) return true;
        out = parse_decimal(value);
        if (!out) editor.message = fmt::format("{} must be a number", name);
        return out.has_value();
    };
    if (!decimal(editor.max_order_quantity, "Max order quantity", limits.max_order_quantity) ||
        !decimal(editor.max_order_value, "Max order value", limits.max_order_value) ||
        !decimal(editor.max_daily_loss, "Max daily loss", limits.max_daily_loss)) {
        return std::nullopt;
    }
    // Copied into a string because strtoull needs a terminating zero, which a view does not
    // promise.
    const std::string age(trim(editor.max_quote_age_s));
    if (!age.empty()) {
        // Only digits can be typed; what does not fit 64 bits is refused.
        errno = 0;
        char* end = nullptr;
        const unsigned long long seconds = std::strtoull(age.c_str(), &end, 10);
        // Overflow is reported only through errno, which is why it is cleared beforehand:
        // 18446744073709551616, one more than 64 bits hold, sets it. The check of end refuses text
        // with anything left after the digits.
        if (errno != 0 || *end != '\0') {
            editor.message = "Max quote age must be a whole number of seconds";
            return std::nullopt;
        }
        // A typed 0 is stored as 0 and not as absent; the form's note gives the two different
        // meanings.
        limits.max_quote_age_s = uint64_t(seconds);
    }
    return limits;
}

// Validates the form and applies it: key store, configuration in memory,
// debug log, file. Returns false (with the message set) when the editor must
// stay open; `note` gets the words of a narrowed file mode.
bool save(App& app, std::string& note) {
    ConfigEditor& editor = app.screen.config_editor;
    Config& config = app.config;
    const std::optional<Limits> limits = read_limits(editor);
    if (!limits) return false;
    const std::string url(trim(editor.url));
    const std::string gateway(trim(editor.gateway));
    const std::string client_id(trim(editor.client_id));
    const std::string account(trim(editor.account));

    if (editor.is_ibkr) {
        if (gateway.empty()) {
            editor.message = "Gateway address is required";
            return false;
        }
        config.broker.broker_type = BrokerType::Ibkr;
        config.broker.gateway_address = gateway;
        config.broker.client_id = parse_i32(client_id);
    } else {
        if (url.empty()) {
            editor.message = "URL is required";
            return false;
        }
        if (Status stored = save_credentials(editor.username, editor.password); !stored) {
            editor.message = "Keyring error: " + stored.error().display();
            return false;
        }
        config.broker.broker_type = BrokerType::DxTrade;
        config.broker.base_url = url;
    }
    // The other back-end's settings are not shown, so they stay as they were.

    config.account.id = account.empty() ? std::nullopt : std::optional<std::string>(account);
    config.account.allow_live = editor.allow_live;
    config.account.max_order_quantity = limits->max_order_quantity;
    config.account.max_order_value = limits->max_order_value;
    config.account.max_quote_age_s = limits->max_quote_age_s;
    config.account.max_daily_loss = limits->max_daily_loss;
    config.theme = editor.theme;
    app.screen.theme = choose_theme(config.theme, app.screen.colour_available).theme;
    const std::string debug_log(trim(editor.debug_log));
    if (debug_log.empty()) {
        config.tui.debug_log.reset();  // an open log stays open until the program ends
    } else {
        config.tui.debug_log = debug_log;
        init_debug_log(debug_log);
    }

    // Always the default path: the editor owns the user's own file.
    const auto saved = config.save(std::nullopt);
    if (!saved) {
        editor.message = "Save error: " + saved.error().display();
        return false;
    }
    note = saved->narrowed_note().value_or("");
    return true;
}

}  // namespace

namespace {

// The theme after the current one, in the editor's cycle; an unknown or
// absent name counts as the default, dark.
std::string_view next_theme_name(const std::optional<std::string>& current) {
    // The enum value doubles as an index into theme_names, so both must keep the same order. The
    // modulo wraps the last name to the first: with 3 names, index 2 goes to 0.
    const Theme now = current ? theme_named(*current).value_or(Theme::Dark) : Theme::Dark;
    const auto& names = theme_names();
    return names[(size_t(now) + 1) % names.size()];
}

}  // namespace

namespace {

// What the footer says after a save. Most settings wait for the next
// connection; a daily loss limit changed while its lock holds waits for the
// next trading day (the lock, once reached, holds until the day ends).
std::string saved_note(bool connected, std::optional<double> locked_at, bool limit_changed) {
    std::string note = connected ? "Config saved — reconnect to apply" : "Config saved";
    if (!locked_at || !limit_changed) return note;
    // U+2212: the minus sign of the figures on screen.
    return note + fmt::format("{}the new daily loss limit applies tomorrow (locked at \u2212{:.2f} today)",
                              connected ? "; " : " — ", *locked_at);
}

}  // namespace

void toggle_cfg_field(ConfigEditor& editor) {
    if (editor.focused_field == kBroker) editor.is_ibkr = !editor.is_ibkr;
    else if (editor.focused_field == kAllowLive) editor.allow_live = !editor.allow_live;
    else if (editor.focused_field == kTheme) editor.theme = std::string(next_theme_name(editor.theme));
}

Intent config_editor_key(const App& app, const ui::KeyEvent& key) {
    if (key.code == ui::KeyCode::Esc) return intents::ClosePopup{};
    if (key.code == ui::KeyCode::Enter) return intents::SaveConfig{app.screen.config_editor};
    intents::EditConfigForm edit{app.screen.config_editor};
    ConfigEditor& editor = edit.form;
    switch (key.code) {
        case ui::KeyCode::Char:
            if (is_text_key(key)) type_char(editor, key.ch);
            break;
        case ui::KeyCode::Backspace:
            if (std::string* text = text_of(editor, editor.focused_field)) pop_last_char(*text);
            break;
        case ui::KeyCode::Left:
        case ui::KeyCode::Right: toggle_cfg_field(editor); break;
        case ui::KeyCode::Tab:
            editor.focused_field = key.shift ? previous_field(editor.focused_field, editor.is_ibkr)
                                             : next_field(editor.focused_field, editor.is_ibkr);
            editor.message.clear();
            break;
        default: return {};
    }
    return edit;
}

void save_config_form(App& app, ConfigEditor form) {
    app.screen.config_editor = std::move(form);
    const std::optional<double> locked_at = app.loss_lock();
    const std::optional<double> limit_before = app.config.account.max_daily_loss;
    std::string narrowed;
    if (!save(app, narrowed)) return;  // the form stays open with its message
    close_popup(app);
    std::string note = saved_note(app.session.handle != nullptr, locked_at, app.config.account.max_daily_loss != limit_before);
    if (!narrowed.empty()) note += " — " + narrowed;
    app.messages.answer(std::move(note), app.clock());
}

// ---- drawing ----

namespace {

using ui::Line;
using ui::Span;

// The editor's lines in one palette.
struct EditorDrawing {
    // The editor and palette are held by reference, so a drawing must not outlive the call it was
    // made for. The lines it returns own their text.
    const ConfigEditor& e;
    const Palette& pal;
    uint16_t width;  // of the inner area

    static constexpr uint16_t kLabel = 12;  // "  Max value "
    // The longest notes take 24 columns, and the margin makes 25. A longer note needs this raised,
    // or it may be cut off at the right edge.
    static constexpr uint16_t kNote = 25;   // "  s, empty = 10, 0 = off" and a margin

    bool focused(int field) const { return e.focused_field == field; }

    // Fields leave room for the notes after them; a longer text shows its
    // start (its end, where the cursor is, while focused) with an ellipsis.
    uint16_t field_width() const { return std::max<uint16_t>(width > kLabel + kNote ? width - kLabel - kNote : 0, 12); }

    Span field(const std::string& text, int number) const {
        // An inner width of 64 leaves 64 - 12 - 25 = 27 columns for the text. A narrow popup still
        // gets 12, at the cost of the notes.
        const uint16_t room = field_width();
        if (focused(number)) {
            std::string shown = text;
            // The extra column is for the cursor: with a room of 12, up to 11 columns of text show
            // whole.
            if (ui::text_width(shown) + 1 > room) {
                ui::GlyphReader reader(text);
                std::vector<std::string> glyphs;
                while (auto glyph = reader.next()) glyphs.push_back(glyph->symbol);
                shown.clear();
                // Takes glyphs from the end while they fit, keeping 2 columns for the ellipsis and
                // the cursor. With a room of 12, the 12 letters "abcdefghijkl" show as the
                // ellipsis, "cdefghijkl" and the cursor. Working by glyph and not by byte keeps
                // multi-byte and wide characters whole.
                for (size_t i = glyphs.size(); i-- > 0 && ui::text_width(shown) + ui::text_width(glyphs[i]) + 2 <= room;) {
                    shown.insert(0, glyphs[i]);
                }
                shown.insert(0, "…");
            }
            return {shown + "▌", pal.input_focused};
        }
        const std::string cut = ui::ellipsize(text, room);
        // Padded to the full room so that the notes of unfocused fields line up. The min keeps the
        // count of spaces from going negative.
        return {cut + std::string(room - std::min(room, ui::text_width(cut)), ' '), pal.text};
    }

    // The chips of a choice: the current value highlighted, the others white
    // while the choice has the focus.
    void chips(std::vector<Span>& spans, const std::vector<std::string_view>& values, size_t chosen,
               int number) const {
        // An index past the end in chosen highlights no chip, which theme_line uses for an unknown
        // name.
        const ui::Style idle = focused(number) ? pal.text : pal.faint;
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) spans.push_back({" | ", pal.faint});
            spans.push_back({std::string(values[i]), i == chosen ? pal.choice_on : idle});
        }
    }

    Line labelled(const char* label, Span field, std::optional<std::string_view> note = std::nullopt) const {
        std::vector<Span> spans{{label, pal.label}, std::move(field)};
        if (note) spans.push_back({std::string(*note), pal.faint});
        return Line(std::move(spans));
    }

    Line theme_line() const {
        std::vector<std::string> padded;
        for (const std::string_view name : theme_names()) padded.push_back(fmt::format(" {} ", name));
        // An unknown name highlights nothing; absent is the default.
        size_t chosen = padded.size();
        if (!e.theme) chosen = size_t(Theme::Dark);
        else if (const std::optional<Theme> named = theme_named(*e.theme)) chosen = size_t(*named);
        std::vector<Span> spans{{"  Theme     ", pal.label}};
        // The views point into padded, which lives until this function returns; chips copies the
        // text into its spans, so the returned line does not depend on it.
        chips(spans, std::vector<std::string_view>(padded.begin(), padded.end()), chosen, kTheme);
        return Line(std::move(spans));
    }

    // Sixteen rows come before the help or message, whichever back-end is selected. Adding a field
    // means raising the popup's fixed height as well, or the message loses its room.
    std::vector<Line> lines() const {
        std::vector<Span> broker{{"  Broker    ", pal.label}};
        chips(broker, {" dxTrade ", " IBKR "}, e.is_ibkr ? 1 : 0, kBroker);
        broker.push_back({"   ←→/Space:toggle", pal.label});

        std::vector<Span> live{{"  Allow live", pal.label}};
        chips(live, {" No  ", " Yes "}, e.allow_live ? 1 : 0, kAllowLive);

        std::vector<Line> out;
        out.emplace_back();
        out.emplace_back(std::move(broker));
        out.emplace_back();
        if (e.is_ibkr) {
            out.push_back(labelled("  Gateway   ", field(e.gateway, kGateway)));
            out.push_back(labelled("  Client ID ", field(e.client_id, kClientId)));
            // Stands in for dxTrade's third field, so the rows below do not jump when the back-end
            // is toggled.
            out.emplace_back();
        } else {
            out.push_back(labelled("  URL       ", field(e.url, kUrl)));
            out.push_back(labelled("  Username  ", field(e.username, kUsername)));
            // Only stars reach the screen. There is one per byte, so a character of two bytes in
            // UTF-8 shows as two.
            out.push_back(labelled("  Password  ", field(std::string(e.password.size(), '*'), kPassword)));
        }
        out.emplace_back();
        out.push_back(labelled("  Account   ", field(e.account, kAccount), "  optional"));
        out.emplace_back(std::move(live));
        out.push_back(labelled("  Debug log ", field(e.debug_log, kDebugLog), "  empty = off"));
        out.push_back(theme_line());
        out.push_back(labelled("  Max qty   ", field(e.max_order_quantity, kMaxQuantity), "  empty or 0 = no limit"));
        out.push_back(labelled("  Max value ", field(e.max_order_value, kMaxValue), "  empty or 0 = no limit"));
        out.push_back(labelled("  Quote age ", field(e.max_quote_age_s, kMaxQuoteAge), "  s, empty = 10, 0 = off"));
        out.push_back(labelled("  Day loss  ", field(e.max_daily_loss, kMaxDailyLoss), "  lock at −this, 0 = off"));
        out.emplace_back();
        if (e.message.empty()) {
            out.emplace_back("  Tab:next field   Enter:save   Esc:cancel", pal.label);
            return out;
        }
        // A message wraps (a path in a save error can be long).
        for (std::string& part : ui::wrap_words(e.message, width > 2 ? uint16_t(width - 2) : 0)) {
            // The two-space indent is why the message is wrapped to the width less 2; at a width
            // of 2 or less the wrap width is 0 instead of an underflowed number.
            out.emplace_back("  " + part, pal.text_bold);
        }
        return out;
    }
};

}  // namespace

void render_config_editor(ui::Buffer& buf, ui::Rect inner, const ConfigEditor& editor, const Palette& palette) {
    ui::render_paragraph(buf, inner, EditorDrawing{editor, palette, inner.width}.lines());
}

const PopupOps kConfigEditorPopup = {
    " Configuration ",
    // Two rows under the fields for a message that wraps.
    [](const App&, ui::Rect screen) { return PopupSize{std::min<uint16_t>(screen.width, 66), 20}; },
    [](ui::Buffer& buf, ui::Rect inner, const App& app) {
        render_config_editor(buf, inner, app.screen.config_editor, app.palette());
    },
    config_editor_key,
    // The stored login was read into the form when it opened; it is not
    // kept in memory once the form is gone.
    [](App& app) { app.screen.config_editor = ConfigEditor{}; },
};

}  // namespace tavrik::tui
