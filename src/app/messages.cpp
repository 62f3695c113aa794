#include "app/messages.h"

#include <array>

namespace kolvex {
namespace {

enum class Quoted : std::uint8_t { nothing, input, output };

struct FailureText {
    int exit_code;
    std::string_view before;
    Quoted name;
    std::string_view after;
};

// Indexed by Failure.
constexpr std::array<FailureText, 10> kFailures = {{
    {1, texts::usage, Quoted::nothing, {}},
    {2, "\nNur monochrome PCX Bilder k\x94nnen konvertiert werden", Quoted::nothing, {}},
    {2, "\nDas geditherte Bild hat einen besch\x84" "digten PCX-Kopf", Quoted::nothing, {}},
    {3, "\nKann gedithertes Bild \"", Quoted::input, "\" nicht \x94" "ffnen"},
    {4, "\nKann Graustufenbild \"", Quoted::output, "\" nicht \x94" "ffnen"},
    {4, "\nGedithertes Bild und Graustufenbild sind dieselbe Datei", Quoted::nothing, {}},
    {4, "\nKann Graustufenbild \"", Quoted::output, "\" nicht schreiben"},
    {5, "\nDas geditherte Bild ist unvollst\x84ndig", Quoted::nothing, {}},
    {4, "\nNicht genug Speicher f\x81r das Bild", Quoted::nothing, {}},
    {4, "\nGraustufenbild \"", Quoted::output, "\" ist ein anderes PCX-Bild und wird nicht \x81" "berschrieben"},
}};
static_assert(kFailures.size() == static_cast<std::size_t>(Failure::other_pcx) + 1);

} // namespace

void show_names(Console& console, const FileNames& names)
{
    console.text("\nGedithertes Bild : ");
    console.name(names.input);
    console.text("\nGraustufenbild   : ");
    console.name(names.output);
    console.text("\n");
}

std::string brightness_text(const BrightnessSwitch& s)
{
    if (s.direction == Direction::none) {
        return {};
    }
    return "Bild wird um " + std::to_string(s.factor) +
           (s.direction == Direction::brighter ? " Grad heller\n" : " Grad dunkler\n");
}

void show_progress(Console& console, std::uint32_t row, std::uint32_t last_row, int& shown)
{
    const std::uint32_t percent = last_row == 0 ? 100 : static_cast<std::uint32_t>(std::uint64_t{row} * 100 / last_row);
    char line[] = "\r  0% konvertiert";
    line[1] = percent >= 100 ? static_cast<char>('0' + percent / 100) : ' ';
    line[2] = percent >= 10 ? static_cast<char>('0' + percent / 10 % 10) : ' ';
    line[3] = static_cast<char>('0' + percent % 10);
    if (static_cast<int>(percent) == shown) {
        console.text_later({line, sizeof line - 1});
    } else {
        console.text({line, sizeof line - 1});
        shown = static_cast<int>(percent);
    }
}

int report(Console& console, Failure failure, const FileNames& names)
{
    const FailureText& t = kFailures.at(static_cast<std::size_t>(failure));
    console.text(t.before);
    if (t.name != Quoted::nothing) {
        console.name(t.name == Quoted::input ? names.input : names.output);
        console.text(t.after);
    }
    return t.exit_code;
}

int finish(Console& console, Outcome outcome, const FileNames& names)
{
    switch (outcome) {
    case Outcome::converted:
        console.text(texts::done);
        return 0;
    case Outcome::not_monochrome:
        return report(console, Failure::not_monochrome, names);
    case Outcome::damaged_header:
        return report(console, Failure::damaged_header, names);
    case Outcome::input_incomplete:
        return report(console, Failure::input_incomplete, names);
    case Outcome::write_failed:
        return report(console, Failure::output_write, names);
    case Outcome::out_of_memory:
        return report(console, Failure::out_of_memory, names);
    }
    return report(console, Failure::output_write, names);
}

} // namespace kolvex
