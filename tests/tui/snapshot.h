#pragma once
// Reviewed snapshots of drawn screens: the text of a frame, and for each
// theme a second layer with one letter per cell naming its style (with a
// legend), so that what a theme changes is what its file shows.
//
// The files live in tests/tui/snapshots/. A changed drawing fails the test
// with the first differing rows; after reviewing the change, rewrite the
// files with
//     TAVRIK_UPDATE_SNAPSHOTS=1 build-test/tests/test_tui --gtest_filter='Snapshot*'
// and review the diff like code before committing it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tavrik/version.h"
#include "tui/widgets/buffer.h"

namespace tavrik::test {

inline std::filesystem::path snapshot_dir() { return std::filesystem::path(TAVRIK_SOURCE_DIR) / "tests/tui/snapshots"; }

inline bool updating_snapshots() {
    const char* flag = std::getenv("TAVRIK_UPDATE_SNAPSHOTS");
    return flag && *flag && std::string_view(flag) != "0";
}

// The commit id in the footer changes with every commit; it is masked.
inline std::string masked(std::string row) {
    const std::string commit = TAVRIK_COMMIT;
    if (commit.empty()) return row;
    for (size_t at = row.find(commit); at != std::string::npos; at = row.find(commit, at)) {
        row.replace(at, commit.size(), std::string(commit.size(), '#'));
    }
    return row;
}

inline std::string text_layer(const ui::Buffer& buf) {
    std::string out;
    for (const std::string& row : buf.lines()) {
        std::string line = masked(row);
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

inline const char* color_name(ui::Color c) {
    static const char* names[] = {"-",         "black",      "red",         "green",     "yellow",       "blue",
                                  "magenta",   "cyan",       "gray",        "darkgray",  "lightred",     "lightgreen",
                                  "lightyellow", "lightblue", "lightmagenta", "lightcyan", "white"};
    return names[size_t(c)];
}

inline std::string style_name(const ui::Style& s) {
    std::string out = fmt::format("fg={} bg={}", color_name(s.fg), color_name(s.bg));
    if (s.bold) out += " bold";
    if (s.reverse) out += " reverse";
    if (s.underline) out += " underline";
    return out;
}

// One letter per cell; '.' is the default style. The legend follows.
inline std::string style_layer(const ui::Buffer& buf) {
    static const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<ui::Style> seen;
    std::string out;
    for (uint16_t y = 0; y < buf.area().height; ++y) {
        std::string line;
        for (uint16_t x = 0; x < buf.area().width; ++x) {
            const ui::Style& s = buf.at(x, y).style;
            if (s == ui::Style{}) {
                line += '.';
                continue;
            }
            size_t i = 0;
            while (i < seen.size() && !(seen[i] == s)) ++i;
            if (i == seen.size()) seen.push_back(s);
            line += i < letters.size() ? letters[i] : '?';
        }
        line.erase(line.find_last_not_of('.') + 1);
        out += line + "\n";
    }
    out += "--\n";
    for (size_t i = 0; i < seen.size(); ++i) out += fmt::format("{} {}\n", i < letters.size() ? letters[i] : '?', style_name(seen[i]));
    return out;
}

// Compares `content` with the stored file (or rewrites it when updating).
inline void expect_snapshot(const std::string& name, const std::string& content) {
    const std::filesystem::path path = snapshot_dir() / name;
    if (updating_snapshots()) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no snapshot " << path << " (TAVRIK_UPDATE_SNAPSHOTS=1 writes it)";
        return;
    }
    std::stringstream stored;
    stored << in.rdbuf();
    if (stored.str() == content) return;
    std::istringstream want(stored.str()), got(content);
    std::string report;
    std::string a, b;
    for (int row = 0; report.size() < 4000; ++row) {
        const bool more_a = bool(std::getline(want, a));
        const bool more_b = bool(std::getline(got, b));
        if (!more_a && !more_b) break;
        if (a != b || more_a != more_b) report += fmt::format("row {}:\n  want [{}]\n  got  [{}]\n", row, more_a ? a : "", more_b ? b : "");
    }
    ADD_FAILURE() << "snapshot " << name << " differs (review, then TAVRIK_UPDATE_SNAPSHOTS=1 rewrites it):\n" << report;
}

}  // namespace tavrik::test
