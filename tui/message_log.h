#pragma once
// The session's messages and the footer's line. Every answer, refusal,
// rejection, notice, alert and connection change is kept here (the newest
// kMessageLogSize, each with its time and kind) for the message log popup
// (m) and written to the debug log.
//
// Two ways in. The answer to a key press (its answer, refusal, or an
// order's rejection) takes the footer at once. A background notice (a
// broker's notice, an outcome reported later, a connection change) takes it
// only when no answer younger than kAnswerHold is there: otherwise it waits
// in the log and the footer counts it beside the answer ("+1 (m)"), so a
// notice never wipes the word on the key the trader just pressed.
// Times are passed in (App::clock); nothing here reads the clock.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tavrik::tui {

enum class MessageKind { Answer, Refusal, Rejection, Notice, Alert, Connection };

// "answer", "refusal", …: the kind as the log popup and the debug log name it.
std::string_view kind_name(MessageKind kind);

struct LoggedMessage {
    std::chrono::system_clock::time_point at;
    MessageKind kind = MessageKind::Notice;
    std::string text;

    bool operator==(const LoggedMessage&) const = default;
};

inline constexpr size_t kMessageLogSize = 1000;
// How long the answer to a key press holds the footer against notices.
inline constexpr std::chrono::seconds kAnswerHold{5};

class MessageLog {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // The answer to a key press (kind Answer, Refusal or Rejection): the
    // footer's line from now on. Empty text says nothing.
    void answer(std::string text, TimePoint now, MessageKind kind = MessageKind::Answer);
    // An answer that only says something is under way ("Connecting to …",
    // "Switching to …", "Cancelling …"): the footer's line, but its outcome,
    // which comes as a notice, replaces it at once.
    void progress(std::string text, TimePoint now, MessageKind kind = MessageKind::Answer);
    // A message nobody pressed a key for: the footer's line unless an
    // answer younger than kAnswerHold is there, which it leaves in place.
    void notice(std::string text, TimePoint now, MessageKind kind = MessageKind::Notice);
    // The outcome of a key pressed earlier, which the broker reported later
    // ("Order 77 AAPL cancelled", "Switched to A2"): it comes in as a notice,
    // and once on the footer holds it as an answer does.
    void outcome(std::string text, TimePoint now);
    // A line that counts down (a reconnect's "in 4 s"): the footer's as a
    // notice's would be, but kept out of the log, which has its first words.
    void tick(std::string text, TimePoint now);
    // Kept in the log only: what is shown elsewhere (the order form's own
    // line) or deliberately not over the footer's line (the panic prompt).
    void log(std::string text, TimePoint now, MessageKind kind);
    // The footer says nothing until the next message (the log keeps all).
    void clear_footer();

    // The footer's line ("" for none).
    const std::string& footer() const { return footer_; }
    // Notices logged after the footer's answer and not shown: "+N (m)".
    size_t unseen() const { return unseen_; }
    // Oldest first; at most kMessageLogSize.
    const std::deque<LoggedMessage>& entries() const { return entries_; }

    // The message log popup's first line on screen; drawing keeps it inside
    // the list, as the help overlay's scroll.
    mutable size_t scroll = 0;

private:
    void keep(std::string text, TimePoint now, MessageKind kind);

    std::deque<LoggedMessage> entries_;
    std::string footer_;
    // When the footer's line is the answer to a key press: when it came.
    std::optional<TimePoint> answered_at_;
    size_t unseen_ = 0;
};

// What the footer puts beside the answer for `unseen` held notices: "+3 (m)";
// "" for none.
std::string unseen_text(size_t unseen);

}  // namespace tavrik::tui
