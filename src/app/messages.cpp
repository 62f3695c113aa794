#include "app/messages.h"

namespace kolvex {
namespace {

void with_name(Console& console, std::string_view before, std::string_view name, std::string_view after)
{
    console.text(before);
    console.name(name);
    console.text(after);
}

} // namespace

int report(Console& console, Failure failure, const FileNames& names)
{
    switch (failure) {
    case Failure::usage:
        console.text(texts::usage);
        return 1;
    case Failure::not_monochrome:
        console.text("\nNur monochrome PCX Bilder k\x94nnen konvertiert werden");
        return 2;
    case Failure::damaged_header:
        console.text("\nDas geditherte Bild hat einen besch\x84"
                     "digten PCX-Kopf");
        return 2;
    case Failure::input_open:
        with_name(console, "\nKann gedithertes Bild \"", names.input, "\" nicht \x94" "ffnen");
        return 3;
    case Failure::output_open:
        with_name(console, "\nKann Graustufenbild \"", names.output, "\" nicht \x94" "ffnen");
        return 4;
    case Failure::same_file:
        console.text("\nGedithertes Bild und Graustufenbild sind dieselbe Datei");
        return 4;
    case Failure::output_write:
        with_name(console, "\nKann Graustufenbild \"", names.output, "\" nicht schreiben");
        return 4;
    case Failure::input_incomplete:
        console.text("\nDas geditherte Bild ist unvollst\x84ndig");
        return 5;
    }
    return 4;
}

} // namespace kolvex
