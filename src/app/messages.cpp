#include "app/messages.h"

namespace kolvex {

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
        console.text("\nKann gedithertes Bild \"");
        console.name(names.input);
        console.text("\" nicht \x94"
                     "ffnen");
        return 3;
    case Failure::output_open:
        console.text("\nKann Graustufenbild \"");
        console.name(names.output);
        console.text("\" nicht \x94"
                     "ffnen");
        return 4;
    case Failure::same_file:
        console.text("\nGedithertes Bild und Graustufenbild sind dieselbe Datei");
        return 4;
    case Failure::output_write:
        console.text("\nKann Graustufenbild \"");
        console.name(names.output);
        console.text("\" nicht schreiben");
        return 4;
    case Failure::input_incomplete:
        console.text("\nDas geditherte Bild ist unvollst\x84ndig");
        return 5;
    }
    return 4;
}

} // namespace kolvex
