/*
 * Keeps a reached loss lock as a few lines of text and reads them back. Reading has three
 * outcomes: no file gives an empty optional, a file with a valid day and limit gives a locked
 * latch, and anything else is an error. The names and number formats written by save_loss_latch
 * must stay ones that read_loss_latch accepts, or a saved lock would be refused at the next start.
 */
#include "tui/loss_latch_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "tui/home_dir.h"
#include "tui/private_files.h"

namespace tavrik::tui {
namespace {

constexpr const char* kHeading = "# tavrik: the daily loss limit was reached on this trading day (days since 1970 in New York)";

std::optional<int> parse_day(std::string_view text) {
    int day = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), day);
    // The whole text has to be the number, so "20000x", " 20000" and an empty value are refused,
    // while day 0 passes.
    if (error != std::errc() || end != text.data() + text.size() || day < 0) return std::nullopt;
    return day;
}

std::optional<double> parse_limit(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t used = 0;
    double limit = 0.0;
    try {
        limit = std::stod(text, &used);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // std::stod stops at the first character it can't use, so "500abc" would pass as 500 without
    // the check on `used`. It also reads "nan" and "inf", which the finite test turns away.
    if (used != text.size() || !std::isfinite(limit) || limit <= 0.0) return std::nullopt;
    return limit;
}

}  // namespace

std::filesystem::path loss_latch_path() { return data_dir() / "loss-lock"; }

Result<std::optional<LossLatch>> read_loss_latch(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::optional<LossLatch>{};
    std::ifstream in(file);
    if (!in) return Error::io(fmt::format("{} cannot be read", file.string()));
    LossLatch latch;
    latch.locked = true;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        // "day 20000" splits into "day" and "20000". Without a space the whole line becomes the
        // name and the value is empty, which both parsers refuse.
        const size_t space = line.find(' ');
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (name == "day") latch.day = parse_day(value);
        else if (name == "limit") latch.limit = parse_limit(value);
        else return Error::config(fmt::format("{}: \"{}\" is not a line of a loss lock", file.string(), line));
    }
    // A parser that refused its value left its field empty, so a bad number and a missing line
    // both end here.
    if (!latch.day || !latch.limit)
        return Error::config(fmt::format("{}: the day or the limit of the loss lock is missing or not a number",
                                         file.string()));
    return std::optional<LossLatch>{latch};
}

Status save_loss_latch(const std::filesystem::path& file, const LossLatch& latch) {
    // An incomplete latch counts as success and leaves any file already there as it was.
    if (!latch.locked || !latch.day || !latch.limit) return {};
    if (std::error_code made = create_private_dirs(file.parent_path()))
        return Error::io(fmt::format("{}: {}", file.parent_path().string(), made.message()));
    const std::string contents = fmt::format("{}\nday {}\nlimit {}\n", kHeading, *latch.day, *latch.limit);
    Result<ReplacedFile> replaced = replace_private_file(file, contents);
    if (!replaced) return replaced.error();
    return {};
}

}  // namespace tavrik::tui
