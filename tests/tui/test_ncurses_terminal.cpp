// The real ncurses terminal on a pseudo-terminal: what it writes, what it
// reads, and that it gives everything back.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tui/terminal/ncurses_terminal.h"
#include "tui/terminal/session.h"

namespace tavrik::ui {
namespace {

// Swaps the process's standard descriptors for a pseudo-terminal slave and
// back. Nothing may be asserted in between: gtest would print into the pty.
class PseudoTerminal {
public:
    // If any step fails, slave_ stays at -1, so ok() is the one check a test needs before it uses
    // the object.
    PseudoTerminal(uint16_t cols, uint16_t rows) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // winsize takes rows before columns, the reverse of the constructor's parameters: (40, 10)
        // becomes {10, 40, 0, 0}, which the test expects back as a 40 by 10 Rect.
        winsize size{rows, cols, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &size);
    }
    // Restores the standard descriptors before closing the slave, in case a test leaves without
    // calling release().
    ~PseudoTerminal() {
        release();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return slave_ >= 0; }

    // Call it only when ok() is true. Flushing first sends text buffered before the swap to the
    // real output instead of into the pty.
    void take_over() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) {
            // Asking for a number of 10 or more keeps the copies clear of 0 to 2, which are about
            // to be replaced.
            saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
            ::dup2(slave_, fd);
        }
    }
    // A second call leaves the descriptors alone, because a restored slot goes back to -1; the
    // destructor relies on this after a test has already released.
    void release() {
        std::fflush(stdout);
        for (int fd = 0; fd < 3; ++fd) {
            if (saved_[fd] < 0) continue;
            ::dup2(saved_[fd], fd);
            ::close(saved_[fd]);
            saved_[fd] = -1;
        }
    }

    // Everything written to the terminal so far (it is all there once the
    // writing call has returned).
    std::string drain() {
        std::string out;
        char buf[4096];
        pollfd pfd{master_, POLLIN, 0};
        // The zero timeout makes this a check and not a wait. Reading consumes the bytes, so each
        // drain() returns only what was written since the one before.
        while (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        return out;
    }
    // Bytes written to the master arrive at the slave as if typed on a keyboard.
    void type(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
    // Asks the slave and not descriptor 0, so it works before take_over() and after release() too.
    termios modes() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    int saved_[3] = {-1, -1, -1};
};

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// cares about the difference must check for existence itself.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // An empty old_ means the variable was not set, and the destructor then unsets it instead
        // of leaving it blank.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(NcursesTerminal, DrawsOnlyChangesReadsKeysAndRestoresEverything) {
    testing::TempDir home;
    // The log of stray standard error is looked for under this directory at the end of the test.
    const ScopedEnv home_env("HOME", home.path().string());
    // Fixes the terminal type, since the escape sequences expected below depend on it.
    const ScopedEnv term_env("TERM", "xterm-256color");
    PseudoTerminal pty(40, 10);
    ASSERT_TRUE(pty.ok());
    const termios before = pty.modes();

    // Observations, checked once the descriptors are back.
    bool opened = false;
    std::string on_open, first_frame, same_frame, one_cell, on_close;
    std::optional<Rect> size;
    termios during{};
    std::vector<std::optional<KeyEvent>> keys;
    bool draw_ok = true;

    pty.take_over();
    {
        auto terminal = NcursesTerminal::open();
        opened = terminal.ok();
        if (opened) {
            NcursesTerminal& t = **terminal;
            during = pty.modes();
            // Takes the start-up output away, so that first_frame holds only what the first draw
            // wrote.
            on_open = pty.drain();
            auto s = t.size();
            if (s) size = *s;
            Buffer frame(Rect{0, 0, 40, 10});
            frame.set_string(2, 1, "Positions — ready", Style{Color::Cyan, Color::Reset, true});
            draw_ok = draw_ok && t.draw(frame).ok();
            first_frame = pty.drain();
            draw_ok = draw_ok && t.draw(frame).ok();
            same_frame = pty.drain();
            // Overwrites only the P, so the frame now reads "Qositions — ready" and differs from
            // the last one in a single cell.
            frame.set_string(2, 1, "Q", Style{Color::Cyan, Color::Reset, true});
            draw_ok = draw_ok && t.draw(frame).ok();
            one_cell = pty.drain();

            // The first literal is split because "\x1b1" would be read as one longer hex escape.
            // The lone escape comes last, so no later byte can turn it into the start of a
            // sequence.
            for (const char* input : {"\x1b" "1", "\x03", "C", "\x1b[Z", "\x1b[A", "\x1bOB", "\xc3\xa9", "\x1b"}) {
                pty.type(input);
                auto key = t.poll_key(5000);
                keys.push_back(key.ok() ? *key : std::nullopt);
            }
            auto idle = t.poll_key(0);
            // Here an empty result is the right answer, so a failed call is recorded as '!' to
            // keep the two apart.
            keys.push_back(idle.ok() ? *idle : std::optional<KeyEvent>(KeyEvent::character('!')));

            ::write(STDERR_FILENO, "stray diagnostic\n", 17);
            // Closed by hand and not by the destructor, so that the bytes written while closing
            // can be drained on their own.
            t.close();
            on_close = pty.drain();
        }
    }
    ::write(STDERR_FILENO, "after close\n", 12);
    const std::string after_close = pty.drain();
    const termios after = pty.modes();
    pty.release();

    ASSERT_TRUE(opened);
    EXPECT_TRUE(contains(on_open, "\x1b[?1049h"));
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw mode";
    EXPECT_EQ(size, (Rect{0, 0, 40, 10}));
    EXPECT_TRUE(draw_ok);
    EXPECT_TRUE(contains(first_frame, "Positions")) << first_frame;
    EXPECT_TRUE(contains(first_frame, "—"));
    EXPECT_EQ(same_frame, "") << "an unchanged frame writes nothing";
    EXPECT_TRUE(contains(one_cell, "Q"));
    EXPECT_FALSE(contains(one_cell, "ready")) << one_cell;

    auto ch = [](char32_t c, bool ctrl = false, bool alt = false) {
        KeyEvent k = KeyEvent::character(c);
        k.ctrl = ctrl;
        k.alt = alt;
        return std::optional<KeyEvent>(k);
    };
    KeyEvent back_tab = KeyEvent::key(KeyCode::Tab);
    back_tab.shift = true;
    // Escape before a character means Alt, byte 3 is Ctrl+C, and the two arrows cover both the "["
    // and the "O" form. The two UTF-8 bytes of é must come back as one key. The last entry is the
    // idle poll.
    const std::vector<std::optional<KeyEvent>> expected = {
        ch('1', false, true), ch('c', true), ch('C'), back_tab, KeyEvent::key(KeyCode::Up),
        KeyEvent::key(KeyCode::Down), ch(U'é'),
        KeyEvent::key(KeyCode::Esc), std::nullopt,
    };
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], expected[i]) << i << ": " << (keys[i] ? describe(*keys[i]) : "nothing");
    }

    EXPECT_TRUE(contains(on_close, "\x1b[?1049l"));
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(read_file(home / ".local/share/tavrik/stderr.log"), "stray diagnostic\n");
    EXPECT_TRUE(contains(after_close, "after close")) << "standard error given back";
}

TEST(StderrRedirect, LeavesAnAlreadyRedirectedStandardErrorAlone) {
    testing::TempDir dir;
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
    const int file = ::open((dir / "own.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    // Standard error is a plain file by now, so the call must decline, create no log and leave the
    // next write to reach own.log.
    const bool redirected = redirect_stderr_to(dir / "stderr.log");
    ::write(STDERR_FILENO, "x", 1);
    restore_stderr();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    // Checked only after descriptor 2 is back, so that a failure message does not end up in
    // own.log.
    EXPECT_FALSE(redirected);
    EXPECT_FALSE(std::filesystem::exists(dir / "stderr.log"));
    EXPECT_EQ(read_file(dir / "own.log"), "x");
}

}  // namespace
}  // namespace tavrik::ui
