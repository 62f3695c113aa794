#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "app/messages.h"

namespace kolvex {
namespace {

// What `show` makes a code page 437 console write by the time it returns.
template <class Show>
std::string shown_by(Show show)
{
    std::string bytes;
    Console c(Console::Charset::cp437, [&bytes](std::span<const std::uint8_t> b) { bytes.append(b.begin(), b.end()); });
    show(c);
    return bytes;
}

TEST(Messages, ProgressLine)
{
    struct Case {
        std::uint32_t row, last_row;
        const char* line;
    };
    const Case cases[] = {
        {0, 0, "\r100% konvertiert"}, // a single row is the whole image
        {0, 1, "\r  0% konvertiert"},   {1, 1, "\r100% konvertiert"},   {1, 3, "\r 33% konvertiert"},
        {2, 3, "\r 66% konvertiert"},   {500, 1000, "\r 50% konvertiert"}, {999, 1000, "\r 99% konvertiert"},
        {1000, 1000, "\r100% konvertiert"}, {16382, 16383, "\r 99% konvertiert"},
    };
    for (const auto& c : cases) {
        int shown = -1;
        EXPECT_EQ(shown_by([&](Console& console) { show_progress(console, c.row, c.last_row, shown); }), c.line)
            << "shown at once: " << c.row << " of " << c.last_row;
    }
}

TEST(Messages, ProgressThatSaysNothingNewWaitsForTheNextChange)
{
    std::string bytes;
    Console console(Console::Charset::cp437, [&bytes](std::span<const std::uint8_t> b) { bytes.append(b.begin(), b.end()); });
    int shown = -1;
    std::vector<std::string> seen; // what the reader has after each row
    for (std::uint32_t row = 0; row <= 400; ++row) {
        show_progress(console, row, 400, shown);
        seen.push_back(bytes);
    }
    for (std::uint32_t row = 0; row <= 400; ++row) {
        const std::string& now = seen[row];
        // Every row's percentage is what the reader sees last...
        const unsigned percent = row * 100 / 400;
        char line[32];
        std::snprintf(line, sizeof line, "\r%3u%% konvertiert", percent);
        EXPECT_TRUE(now.ends_with(line)) << "row " << row;
        // ...and its line has reached the reader at once only where it changed.
        EXPECT_EQ(now.size() == (row + 1) * 17, row % 4 == 0) << "row " << row;
    }
    console.flush();
    EXPECT_EQ(bytes.size(), 401U * 17) << "every line, in the end";
}

TEST(Messages, EveryFailureHasItsTextAndExitCode)
{
    // What the program finds wrong itself, and how the core says a
    // conversion ended: one place turns either into a text and a code.
    struct Case {
        std::variant<Failure, Outcome> what;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {Failure::usage, 1, std::string(texts::usage)},
        {Failure::input_open, 3, "\nKann gedithertes Bild \"IN.PCX\" nicht \x94" "ffnen"},
        {Failure::output_open, 4, "\nKann Graustufenbild \"OUT.PCX\" nicht \x94" "ffnen"},
        {Failure::same_file, 4, "\nGedithertes Bild und Graustufenbild sind dieselbe Datei"},
        {Failure::other_pcx, 4, "\nGraustufenbild \"OUT.PCX\" ist ein anderes PCX-Bild und wird nicht \x81" "berschrieben"},
        {Outcome::converted, 0, "\nFertig.\n"},
        {Outcome::not_monochrome, 2, "\nNur monochrome PCX Bilder k\x94nnen konvertiert werden"},
        {Outcome::damaged_header, 2, "\nDas geditherte Bild hat einen besch\x84" "digten PCX-Kopf"},
        {Outcome::write_failed, 4, "\nKann Graustufenbild \"OUT.PCX\" nicht schreiben"},
        {Outcome::input_incomplete, 5, "\nDas geditherte Bild ist unvollst\x84ndig"},
        {Outcome::out_of_memory, 4, "\nNicht genug Speicher f\x81r das Bild"},
    };
    for (const auto& c : cases) {
        int code = -1;
        std::string text = shown_by([&](Console& console) {
            const FileNames names{"IN.PCX", "OUT.PCX"};
            code = std::holds_alternative<Failure>(c.what) ? report(console, std::get<Failure>(c.what), names)
                                                            : report(console, std::get<Outcome>(c.what), names);
            console.flush(); // a failure's text ends without a line end
        });
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(code, c.code) << c.text;
    }
}

} // namespace
} // namespace kolvex
