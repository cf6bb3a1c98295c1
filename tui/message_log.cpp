/*
 * Feeds one footer line and a bounded log from several kinds of message. Whether a newcomer may
 * take the footer rests on `answered_at_`: set, it guards the line for kAnswerHold; empty, the
 * next notice or tick replaces it.
 */
#include "tui/message_log.h"

#include <fmt/format.h>

#include "tui/debug_log.h"

namespace tavrik::tui {

std::string_view kind_name(MessageKind kind) {
    switch (kind) {
        case MessageKind::Answer: return "answer";
        case MessageKind::Refusal: return "refusal";
        case MessageKind::Rejection: return "rejection";
        case MessageKind::Notice: return "notice";
        case MessageKind::Alert: return "alert";
        case MessageKind::Connection: return "connection";
    }
    return "notice";
}

void MessageLog::keep(std::string text, TimePoint now, MessageKind kind) {
    debug_log("{}: {}", kind_name(kind), text);
    // The oldest entry leaves before the new one enters, so the log never exceeds its limit.
    if (entries_.size() == kMessageLogSize) entries_.pop_front();
    entries_.push_back(LoggedMessage{now, kind, std::move(text)});
}

void MessageLog::answer(std::string text, TimePoint now, MessageKind kind) {
    if (text.empty()) return;
    footer_ = text;
    answered_at_ = now;
    unseen_ = 0;
    keep(std::move(text), now, kind);
}

void MessageLog::progress(std::string text, TimePoint now, MessageKind kind) {
    if (text.empty()) return;
    footer_ = text;
    // Leaving no answer time is the one difference from answer(): the line is shown but not held.
    answered_at_.reset();
    unseen_ = 0;
    keep(std::move(text), now, kind);
}

void MessageLog::notice(std::string text, TimePoint now, MessageKind kind) {
    if (text.empty()) return;
    // A clock that went back counts as no time gone: the answer holds.
    const bool answer_holds = answered_at_ && now - *answered_at_ < kAnswerHold;
    if (answer_holds) {
        ++unseen_;
    } else {
        footer_ = text;
        answered_at_.reset();
        unseen_ = 0;
    }
    keep(std::move(text), now, kind);
}

void MessageLog::tick(std::string text, TimePoint now) {
    // A tick that meets a held answer is dropped without being counted as unseen.
    if (text.empty() || (answered_at_ && now - *answered_at_ < kAnswerHold)) return;
    footer_ = std::move(text);
    answered_at_.reset();
}

void MessageLog::log(std::string text, TimePoint now, MessageKind kind) {
    if (!text.empty()) keep(std::move(text), now, kind);
}

void MessageLog::outcome(std::string text, TimePoint now) {
    if (text.empty()) return;
    // This has to be worked out before notice() runs, because notice() clears the answer time when
    // it takes the footer. An outcome that was only counted must not renew the hold of the answer
    // still showing.
    const bool shown = !(answered_at_ && now - *answered_at_ < kAnswerHold);
    notice(std::move(text), now, MessageKind::Answer);
    if (shown) answered_at_ = now;
}

void MessageLog::clear_footer() {
    footer_.clear();
    answered_at_.reset();
    unseen_ = 0;
}

std::string unseen_text(size_t unseen) { return unseen == 0 ? std::string() : fmt::format("+{} (m)", unseen); }

}  // namespace tavrik::tui
