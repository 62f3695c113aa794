/*
 * Builds the program's German messages and writes them through a Console. Both report overloads
 * pick a Message by switch and pass it to show, which writes the text around an optional file name
 * and returns the exit code. text_of reads the same table but needs no Console, which lets the DOS
 * out-of-memory exit use it. Progress lines keep their state in the caller's shown, so a repeated
 * percentage can wait in the console.
 */
#include "app/messages.h"

#include <string_view>

namespace kolvex {
namespace {

enum class Quoted : std::uint8_t { nothing, input, output };

// A message in two halves around a file name; after is written only when name is not nothing, so a
// text without a name belongs wholly in before.
struct Message {
    int exit_code;
    std::string_view before;
    Quoted name;
    std::string_view after;
};

// Every switch below names every value of its enum, and the compiler is
// told to refuse one that does not (-Wswitch-enum): a new failure cannot go
// without its text.
Message message_of(Failure failure)
{
    switch (failure) {
    case Failure::usage:
        return {1, texts::usage, Quoted::nothing, {}};
    case Failure::input_open:
        // The literal is split after \x94 because a hex escape takes every hex digit that follows,
        // and the f of "ffnen" is one.
        return {3, "\nKann gedithertes Bild \"", Quoted::input, "\" nicht \x94" "ffnen"};
    case Failure::output_open:
        return {4, "\nKann Graustufenbild \"", Quoted::output, "\" nicht \x94" "ffnen"};
    case Failure::same_file:
        return {4, "\nGedithertes Bild und Graustufenbild sind dieselbe Datei", Quoted::nothing, {}};
    case Failure::other_pcx:
        return {4, "\nGraustufenbild \"", Quoted::output, "\" ist ein anderes PCX-Bild und wird nicht \x81" "berschrieben"};
    }
    // The recursion ends at once, since output_open has its own case above.
    return message_of(Failure::output_open); // no such failure
}

Message message_of(Outcome outcome)
{
    switch (outcome) {
    case Outcome::converted:
        return {0, texts::done, Quoted::nothing, {}};
    case Outcome::not_monochrome:
        return {2, "\nNur monochrome PCX Bilder k\x94nnen konvertiert werden", Quoted::nothing, {}};
    case Outcome::damaged_header:
        return {2, "\nDas geditherte Bild hat einen besch\x84" "digten PCX-Kopf", Quoted::nothing, {}};
    case Outcome::input_incomplete:
        return {5, "\nDas geditherte Bild ist unvollst\x84ndig", Quoted::nothing, {}};
    case Outcome::read_failed:
        // The same end as an input that cannot be opened: no output.
        return {3, "\nKann gedithertes Bild \"", Quoted::input, "\" nicht lesen"};
    case Outcome::write_failed:
        return {4, "\nKann Graustufenbild \"", Quoted::output, "\" nicht schreiben"};
    case Outcome::out_of_memory:
        return {4, "\nNicht genug Speicher f\x81r das Bild", Quoted::nothing, {}};
    }
    return message_of(Outcome::write_failed); // no such outcome
}

int show(Console& console, const Message& m, const FileNames& names)
{
    console.text(m.before);
    if (m.name != Quoted::nothing) {
        console.name(m.name == Quoted::input ? names.input : names.output);
        console.text(m.after);
    }
    return m.exit_code;
}

} // namespace

std::string shown_name(const char* name)
{
    std::string s;
    // Reserved before the name is copied, so that on DOS the block has the size heap_for counts,
    // for names up to kNameRoom bytes.
    s.reserve(kNameRoom);
    s.assign(name);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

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
    // A last_row of 0 would divide by zero, so it counts as finished. The product is 64-bit
    // because row * 100 passes 32 bits from row 42,949,673 on.
    const std::uint32_t percent = last_row == 0 ? 100 : static_cast<std::uint32_t>(std::uint64_t{row} * 100 / last_row);
    char line[] = "\r  0% konvertiert";
    // Right-aligned in three columns: 7 gives "  7", 42 gives " 42", 100 gives "100".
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

std::string_view text_of(Outcome outcome)
{
    const Message m = message_of(outcome);
    // The view outlives the local m because it points into a string literal.
    return m.name == Quoted::nothing ? m.before : std::string_view{};
}

int report(Console& console, Failure failure, const FileNames& names)
{
    return show(console, message_of(failure), names);
}

int report(Console& console, Outcome outcome, const FileNames& names)
{
    return show(console, message_of(outcome), names);
}

} // namespace kolvex
