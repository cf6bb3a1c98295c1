#include "tui/forms/config_editor.h"

#include "core/credentials.h"
#include <algorithm>

#include "tui/app.h"
#include "tui/debug_log.h"
#include "tui/forms/text_input.h"
#include "tui/view/palette.h"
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
    editor.is_ibkr = config.broker.broker_type == BrokerType::Ibkr;
    editor.allow_live = config.account.allow_live;
    return editor;
}

namespace {

constexpr int kBroker = 0, kUrl = 1, kUsername = 2, kPassword = 3, kGateway = 4, kClientId = 5, kAccount = 6,
              kAllowLive = 7, kDebugLog = 8;

// Tab visits only the fields of the selected back-end.
int next_field(int field, bool ibkr) {
    switch (field) {
        case kBroker: return ibkr ? kGateway : kUrl;
        case kUrl: return kUsername;
        case kUsername: return kPassword;
        case kPassword: return kAccount;
        case kGateway: return kClientId;
        case kClientId: return kAccount;
        case kAccount: return kAllowLive;
        case kAllowLive: return kDebugLog;
        default: return kBroker;
    }
}

int previous_field(int field, bool ibkr) {
    switch (field) {
        case kBroker: return kDebugLog;
        case kUrl: return kBroker;
        case kUsername: return kUrl;
        case kPassword: return kUsername;
        case kGateway: return kBroker;
        case kClientId: return kGateway;
        case kAccount: return ibkr ? kClientId : kPassword;
        case kAllowLive: return kAccount;
        default: return kAllowLive;
    }
}

std::string* text_of(ConfigEditor& editor, int field) {
    switch (field) {
        case kUrl: return &editor.url;
        case kUsername: return &editor.username;
        case kPassword: return &editor.password;
        case kGateway: return &editor.gateway;
        case kClientId: return &editor.client_id;
        case kAccount: return &editor.account;
        case kDebugLog: return &editor.debug_log;
        default: return nullptr;
    }
}

void type_char(App& app, char32_t ch) {
    ConfigEditor& editor = app.config_editor;
    const int field = editor.focused_field;
    if (field == kBroker || field == kAllowLive) {
        if (ch == U' ') toggle_cfg_field(app);
        return;
    }
    if (field == kClientId && !(ch >= U'0' && ch <= U'9')) return;  // digits only, spaces too are dropped
    if (std::string* text = text_of(editor, field)) append_utf8(*text, ch);
}

// Validates the form and applies it: key store, configuration in memory,
// debug log, file. Returns false (with the message set) when the editor must
// stay open.
bool save(App& app) {
    ConfigEditor& editor = app.config_editor;
    Config& config = app.config;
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
        config.broker.base_url.clear();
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
        config.broker.gateway_address.reset();
        config.broker.client_id.reset();
    }

    config.account.id = account.empty() ? std::nullopt : std::optional<std::string>(account);
    config.account.allow_live = editor.allow_live;
    const std::string debug_log(trim(editor.debug_log));
    if (debug_log.empty()) {
        config.tui.debug_log.reset();  // an open log stays open until the program ends
    } else {
        config.tui.debug_log = debug_log;
        init_debug_log(debug_log);
    }

    // Always the default path: the editor owns the user's own file.
    if (Status saved = config.save(std::nullopt); !saved) {
        editor.message = "Save error: " + saved.error().display();
        return false;
    }
    return true;
}

}  // namespace

void toggle_cfg_field(App& app) {
    ConfigEditor& editor = app.config_editor;
    if (editor.focused_field == kBroker) editor.is_ibkr = !editor.is_ibkr;
    else if (editor.focused_field == kAllowLive) editor.allow_live = !editor.allow_live;
}

void config_editor_key(App& app, const ui::KeyEvent& key) {
    ConfigEditor& editor = app.config_editor;
    switch (key.code) {
        case ui::KeyCode::Esc: close_popup(app); break;
        case ui::KeyCode::Enter:
            if (save(app)) {
                close_popup(app);
                app.status_message = app.handle ? "Config saved — reconnect to apply" : "Config saved";
            }
            break;
        case ui::KeyCode::Char: type_char(app, key.ch); break;
        case ui::KeyCode::Backspace:
            if (std::string* text = text_of(editor, editor.focused_field)) pop_last_char(*text);
            break;
        case ui::KeyCode::Left:
        case ui::KeyCode::Right: toggle_cfg_field(app); break;
        case ui::KeyCode::Tab:
            editor.focused_field = key.shift ? previous_field(editor.focused_field, editor.is_ibkr)
                                             : next_field(editor.focused_field, editor.is_ibkr);
            editor.message.clear();
            break;
        default: break;
    }
}

// ---- drawing ----

namespace {

using ui::Line;
using ui::Span;
namespace pal = palette;

Span field_span(const std::string& text, bool focused) {
    if (focused) return {text + "▌", pal::kInputFocused};
    return {fmt::format("{:<42}", text), pal::kText};
}

// The two chips of a toggle: the current value highlighted, the other white
// while the toggle has the focus.
void chips(std::vector<Span>& spans, const char* off, const char* on, bool value, bool focused) {
    const ui::Style idle = focused ? pal::kText : pal::kFaint;
    spans.push_back({off, value ? idle : pal::kChoiceOn});
    spans.push_back({" | ", pal::kFaint});
    spans.push_back({on, value ? pal::kChoiceOn : idle});
}

Line labelled(const char* label, Span field, std::optional<Span> note = std::nullopt) {
    std::vector<Span> spans{{label, pal::kLabel}, std::move(field)};
    if (note) spans.push_back(std::move(*note));
    return Line(std::move(spans));
}

}  // namespace

void render_config_editor(ui::Buffer& buf, ui::Rect inner, const ConfigEditor& e) {
    const auto focused = [&](int field) { return e.focused_field == field; };

    std::vector<Span> broker{{"  Broker    ", pal::kLabel}};
    chips(broker, " dxTrade ", " IBKR ", e.is_ibkr, focused(kBroker));
    broker.push_back({"   ←→/Space:toggle", pal::kLabel});

    std::vector<Span> live{{"  Allow live", pal::kLabel}};
    chips(live, " No  ", " Yes ", e.allow_live, focused(kAllowLive));

    std::vector<Line> lines;
    lines.emplace_back();
    lines.emplace_back(std::move(broker));
    lines.emplace_back();
    if (e.is_ibkr) {
        lines.push_back(labelled("  Gateway   ", field_span(e.gateway, focused(kGateway))));
        lines.push_back(labelled("  Client ID ", field_span(e.client_id, focused(kClientId))));
        lines.emplace_back();
    } else {
        lines.push_back(labelled("  URL       ", field_span(e.url, focused(kUrl))));
        lines.push_back(labelled("  Username  ", field_span(e.username, focused(kUsername))));
        lines.push_back(labelled("  Password  ", field_span(std::string(e.password.size(), '*'), focused(kPassword))));
    }
    lines.emplace_back();
    lines.push_back(labelled("  Account   ", field_span(e.account, focused(kAccount)), Span{"  optional", pal::kFaint}));
    lines.emplace_back(std::move(live));
    lines.push_back(
        labelled("  Debug log ", field_span(e.debug_log, focused(kDebugLog)), Span{"  empty = off", pal::kFaint}));
    lines.emplace_back();
    if (!e.message.empty()) lines.emplace_back("  " + e.message, pal::kTextBold);
    else lines.emplace_back("  Tab:next field   Enter:save   Esc:cancel", pal::kLabel);
    ui::render_paragraph(buf, inner, lines);
}

const PopupOps kConfigEditorPopup = {
    " Configuration ",
    [](const App&, ui::Rect screen) { return PopupSize{std::min<uint16_t>(screen.width, 66), 16}; },
    [](ui::Buffer& buf, ui::Rect inner, const App& app) { render_config_editor(buf, inner, app.config_editor); },
    config_editor_key,
    // The stored login was read into the form when it opened; it is not
    // kept in memory once the form is gone.
    [](App& app) { app.config_editor = ConfigEditor{}; },
};

}  // namespace tavrik::tui
