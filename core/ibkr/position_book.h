#pragma once
// The positions of every account of the login as TWS last described them
// (the rows of its followed positions), and the fills the order stream saw
// that those rows do not show yet. TWS's own position update can come
// seconds after the fill's execution; counting the execution at once puts
// the fill on screen, and in every rule that reads the positions, with the
// fill itself. Shared by the position thread and the order-stream thread;
// each picture is sent under the book's lock, so pictures leave in the order
// they were made and a newer one is never overtaken by an older.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/events.h"
#include "core/ibkr/tws/records.h"
#include "core/types.h"

namespace tavrik::ibkr {

class PositionBook {
public:
    // A row of TWS's: its word for that position. It takes in the oldest
    // counted fills whose sum it now shows; a row that shows none of them
    // is TWS's word over all of them. True when what the book shows changed.
    // `at_ms`: when it came.
    bool take_row(const tws::Position& row, std::int64_t at_ms);
    // positionEnd: the rows since the previous one are a whole picture, so
    // positions not among them are gone. Fills counted before `stale_before_ms`
    // that TWS still does not show are dropped: its word wins in the end.
    // So are fills read before this positionEnd (`complete.arrival`): TWS
    // made the picture after them, so it shows them already.
    void picture_complete(std::int64_t stale_before_ms, const tws::PositionsComplete& complete = {});
    // A fill the order stream saw, at `now_ms`. Counted once per execution
    // id, and only once the book holds a whole picture (a fill before it is
    // in that picture). The order stream and the position stream are read
    // on two threads, so TWS's row of a fill can be taken before the fill
    // itself: a fill that a recent change of TWS's row, unexplained so far,
    // already shows is not counted again, and neither is a fill read before
    // the last whole picture (by the session's read order), which that
    // picture shows. True when what the book shows changed.
    bool count_fill(const tws::Execution& fill, std::int64_t now_ms);
    bool ready() const;

    // The non-flat positions of `account`: TWS's rows with the fills
    // counted ahead of them.
    std::vector<Position> positions_of(const std::string& account) const;
    // Sends positions_of(account) as a Positions event, once the book holds
    // a whole picture. False only when the receiver is gone.
    bool publish(const std::string& account, const EventSender& events) const;

private:
    struct CountedFill {
        double quantity = 0;  // signed: a buy adds, a sell takes away
        std::int64_t at_ms = 0;
        std::uint64_t seq = 0;  // its execution's place in the read order
    };
    struct Entry {
        tws::Position row;                // TWS's last word (or the fill's contract, before any)
        bool from_tws = false;            // row is TWS's, not made up from a fill
        std::deque<CountedFill> ahead;    // fills the row does not show yet, oldest first
        CountedFill unexplained;          // TWS's last change that no counted fill explained
    };
    using Key = std::pair<std::string, std::int32_t>;  // account, contract id

    std::vector<Position> positions_locked(const std::string& account) const;

    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::set<Key> in_picture_;  // rows since the last positionEnd
    std::set<std::string> counted_;  // execution ids
    bool ready_ = false;
    std::uint64_t picture_seq_ = 0;  // read order of the last whole picture's positionEnd
};

}  // namespace tavrik::ibkr
