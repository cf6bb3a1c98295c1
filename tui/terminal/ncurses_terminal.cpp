#include "tui/terminal/ncurses_terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tui/home_dir.h"
#include "tui/terminal/key_decode.h"
#include "tui/terminal/session.h"

// After our own headers: curses' macros must not meet their names.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace tavrik::ui {
namespace {

constexpr char kEnterAlternateScreen[] = "\x1b[?1049h";
constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";
// How long an ESC may wait for the key it prefixes (Alt+key). Keys that a
// terminal sends with an ESC prefix arrive in one write, so this is short.
constexpr int kEscapeDelayMs = 25;

SCREEN* g_screen = nullptr;  // one curses screen per process

void write_stdout(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Wide characters need a UTF-8 character type; the process keeps its own
// number formatting (only LC_CTYPE is touched).
void use_utf8_ctype() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::vector<wchar_t> wide(std::string_view symbol) {
    std::vector<wchar_t> out;
    size_t i = 0;
    while (i < symbol.size()) {
        const auto lead = static_cast<unsigned char>(symbol[i]);
        size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        for (size_t k = 1; k <= extra && i + k < symbol.size(); ++k) cp = (cp << 6) | (symbol[i + k] & 0x3F);
        // A cell holds a character and at most a few combining marks.
        if (out.size() < CCHARW_MAX) out.push_back(static_cast<wchar_t>(cp));
        i += extra + 1;
    }
    if (out.empty()) out.push_back(L' ');
    out.push_back(L'\0');
    return out;
}

// Colour numbers of the named colours; Reset is the terminal's own (-1).
int color_number(Color color) {
    if (color == Color::Reset) return -1;
    const int n = static_cast<int>(color) - 1;  // Black = 0 … White = 15
    // Eight-colour terminals show the bright half as the plain colours.
    return n < COLORS ? n : n - 8;
}

// Cursor and editing keys in both the normal and the application form:
// terminals that ignore the keypad mode (or a terminal description that
// lists only one form) still give the keys, not ESC followed by letters.
void define_common_keys() {
    static const std::pair<const char*, int> keys[] = {
        {"\x1b[A", KEY_UP},    {"\x1b[B", KEY_DOWN},  {"\x1b[C", KEY_RIGHT}, {"\x1b[D", KEY_LEFT},
        {"\x1bOA", KEY_UP},    {"\x1bOB", KEY_DOWN},  {"\x1bOC", KEY_RIGHT}, {"\x1bOD", KEY_LEFT},
        {"\x1b[H", KEY_HOME},  {"\x1b[F", KEY_END},   {"\x1bOH", KEY_HOME},  {"\x1bOF", KEY_END},
        {"\x1b[1~", KEY_HOME}, {"\x1b[4~", KEY_END},  {"\x1b[7~", KEY_HOME}, {"\x1b[8~", KEY_END},
        {"\x1b[2~", KEY_IC},   {"\x1b[3~", KEY_DC},   {"\x1b[5~", KEY_PPAGE}, {"\x1b[6~", KEY_NPAGE},
        {"\x1b[Z", KEY_BTAB},
    };
    for (const auto& [sequence, code] : keys) {
        if (key_defined(sequence) == 0) define_key(sequence, code);
    }
}

}  // namespace

Result<std::unique_ptr<NcursesTerminal>> NcursesTerminal::open() {
    if (g_screen != nullptr) return Error::io("the terminal is already open");
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        return Error::io("standard input and output must be a terminal");
    }
    use_utf8_ctype();
    begin_terminal_session();
    redirect_stderr_to(tui::stderr_log_path());

    write_stdout(kEnterAlternateScreen);
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        write_stdout(kLeaveAlternateScreen);
        restore_stderr();
        end_terminal_session();
        const char* term = std::getenv("TERM");
        return Error::io(fmt::format("cannot use the terminal (TERM={})", term != nullptr ? term : ""));
    }
    g_screen = screen;
    set_term(screen);
    raw();  // no line buffering, no signal keys: Ctrl+C is a key press
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    define_common_keys();
    intrflush(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
    curs_set(0);
    if (has_colors()) {
        start_color();
        use_default_colors();
    }
    werase(stdscr);

    std::unique_ptr<NcursesTerminal> terminal(new NcursesTerminal());
    terminal->open_ = true;
    return terminal;
}

NcursesTerminal::~NcursesTerminal() { close(); }

void NcursesTerminal::close() {
    if (!open_) return;
    open_ = false;
    curs_set(1);
    endwin();
    delscreen(g_screen);
    g_screen = nullptr;
    write_stdout(kLeaveAlternateScreen);
    restore_stderr();
    end_terminal_session();
}

void NcursesTerminal::bell() {
    if (open_) beep();
}

bool NcursesTerminal::supports_color() const {
    // NO_COLOR: present and not empty asks every program for no colour.
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color != nullptr && *no_color != '\0') return false;
    return open_ && has_colors();
}

Result<Rect> NcursesTerminal::size() {
    if (!open_) return Error::io("the terminal is closed");
    int height = 0;
    int width = 0;
    getmaxyx(stdscr, height, width);
    if (height < 0 || width < 0) return Error::io("cannot read the terminal size");
    return Rect{0, 0, uint16_t(std::min(width, 0xFFFF)), uint16_t(std::min(height, 0xFFFF))};
}

short NcursesTerminal::color_pair(const Style& style) {
    if (!has_colors() || (style.fg == Color::Reset && style.bg == Color::Reset)) return 0;
    const std::pair<int, int> key{color_number(style.fg), color_number(style.bg)};
    if (auto it = pairs_.find(key); it != pairs_.end()) return it->second;
    if (next_pair_ >= COLOR_PAIRS || next_pair_ == 0x7FFF) return 0;
    const short pair = next_pair_++;
    init_pair(pair, short(key.first), short(key.second));
    pairs_.emplace(key, pair);
    return pair;
}

void NcursesTerminal::write_cell(uint16_t x, uint16_t y, const Cell& cell) {
    const std::vector<wchar_t> text = wide(cell.symbol);
    attr_t attrs = cell.style.bold ? A_BOLD : A_NORMAL;
    if (cell.style.reverse) attrs |= A_REVERSE;
    if (cell.style.underline) attrs |= A_UNDERLINE;
    // Bright colours on eight-colour terminals come from bold.
    if (cell.style.fg >= Color::DarkGray && COLORS < 16) attrs |= A_BOLD;
    cchar_t cc;
    setcchar(&cc, text.data(), attrs, color_pair(cell.style), nullptr);
    // Writing the bottom-right cell reports an error although it is drawn.
    mvwadd_wch(stdscr, y, x, &cc);
}

Status NcursesTerminal::draw(const Buffer& frame) {
    if (!open_) return Error::io("the terminal is closed");
    const Rect area = frame.area();
    const bool full = repaint_all_ || area != previous_.area();
    if (full) {
        werase(stdscr);
        clearok(curscr, TRUE);
    }
    bool changed = full;
    for (uint32_t y = area.y; y < uint32_t(area.y) + area.height; ++y) {
        for (uint32_t x = area.x; x < uint32_t(area.x) + area.width; ++x) {
            const Cell& cell = frame.at(uint16_t(x), uint16_t(y));
            if (!full && cell == previous_.at(uint16_t(x), uint16_t(y))) continue;
            changed = true;
            if (!cell.symbol.empty()) {
                write_cell(uint16_t(x), uint16_t(y), cell);
            } else if (x > area.x) {
                // The tail of a wide character changed: redraw its head.
                write_cell(uint16_t(x - 1), uint16_t(y), frame.at(uint16_t(x - 1), uint16_t(y)));
            }
        }
    }
    repaint_all_ = false;
    if (!changed) return {};  // an idle screen costs one comparison per cell
    previous_ = frame;
    if (wrefresh(stdscr) == ERR) return Error::io("cannot write to the terminal");
    return {};
}

void NcursesTerminal::wake_on(WakeFds fds, std::chrono::steady_clock::time_point not_before) {
    wake_fds_ = fds;
    wake_not_before_ = not_before;
}

Result<std::optional<short>> NcursesTerminal::wait_for_input(int timeout_ms) {
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto now = SteadyClock::now();
        const bool any = wake_fds_[0] >= 0 || wake_fds_[1] >= 0;
        const bool watch = any && now >= wake_not_before_;
        const auto until = watch || !any ? deadline : std::min(deadline, wake_not_before_);
        const int wait_ms = until > now ? int(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()) : 0;
        // poll skips negative descriptors.
        pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}, {wake_fds_[1], POLLIN, 0}};
        const int ready = ::poll(fds, watch ? 3 : 1, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) return std::optional<short>{};
            return Error::io(fmt::format("cannot read the terminal: {}", std::strerror(errno)));
        }
        if (fds[0].revents != 0) return std::optional<short>(fds[0].revents);
        // Something arrived on the woken-on descriptor, or the time is up.
        if (watch || ready > 0 || until >= deadline) return std::optional<short>{};
        // The pause between frames is over: from now on arrivals wake too.
    }
}

Result<std::optional<KeyEvent>> NcursesTerminal::poll_key(int timeout_ms) {
    if (!open_) return Error::io("the terminal is closed");
    const auto read_one = [](int wait_ms) -> std::optional<RawInput> {
        wtimeout(stdscr, wait_ms);
        wint_t wch = 0;
        const int rc = wget_wch(stdscr, &wch);
        if (rc == ERR) return std::nullopt;
        return rc == KEY_CODE_YES ? RawInput::key_code(int(wch)) : RawInput::character(char32_t(wch));
    };

    // Input curses already holds (pushed-back keys, a pending resize) first;
    // then wait on the descriptor, which also tells a closed terminal apart
    // from a quiet one.
    std::optional<RawInput> input = read_one(0);
    if (!input) {
        Result<std::optional<short>> ready = wait_for_input(timeout_ms);
        if (!ready) return ready.error();
        input = read_one(*ready ? kEscapeDelayMs : 0);
        if (!input && *ready && (**ready & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return Error::io("the terminal was closed");
        }
        if (!input) return std::optional<KeyEvent>{};
    }

    if (input->is_key_code && input->value == KEY_RESIZE) {
        repaint_all_ = true;
        return std::optional<KeyEvent>{};
    }
    if (is_escape(*input)) {
        const std::optional<RawInput> next = read_one(kEscapeDelayMs);
        const char* next_name = next && next->is_key_code ? keyname(next->value) : nullptr;
        EscapeResult result = decode_escape(next, next_name != nullptr ? next_name : "");
        if (result.push_back_next) {
            if (next->is_key_code) ungetch(next->value);
            else unget_wch(wchar_t(next->value));
        }
        return result.key;
    }
    const char* name = input->is_key_code ? keyname(input->value) : nullptr;
    return decode_input(*input, name != nullptr ? name : "");
}

}  // namespace tavrik::ui
