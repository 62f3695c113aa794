// Every text the program shows, in code page 437 (0x81 is u-umlaut, 0x84
// a-umlaut, 0x94 o-umlaut, 0xB0..0xB2 the three shading characters), and the
// one table that turns a failure into its message and exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/brightness.h"
#include "app/console.h"
#include "convert/convert.h"

namespace kolvex {

namespace texts {
inline constexpr std::string_view banner = "\n\xB0\xB1\xB2 Kolvex V1.00 \xB2\xB1\xB0\n";
inline constexpr std::string_view usage =
    "\n"
    "Kolvex macht das Dithering monochromer PCX-Bilder r\x81"
    "ckg\x84"
    "ngig und erzeugt so\n"
    "echte Graustufenbilder mit 16 Abstufungen.\n"
    "\n"
    "Aufruf: KOLVEX infile outfile [/D:Faktor][/H:Faktor]\n"
    "        Infile ist das geditherte PCX-Bild, outfile ist das Graustufenbild.\n"
    "        /D verdunkelt das Bild um den angegebenen Faktor, /H erhellt es.\n"
    "\n";
inline constexpr std::string_view done = "\nFertig.\n";
} // namespace texts

enum class Failure : std::uint8_t {
    usage,            // fewer than two file names
    not_monochrome,   // the input is no monochrome PCX image
    damaged_header,   // monochrome, but the header describes no image
    input_open,       // the input cannot be opened as a file
    output_open,      // the output cannot be created
    same_file,        // the output names the input itself
    output_write,     // the output refused bytes or failed to close
    input_incomplete, // the image data ended early (the output is written)
    out_of_memory,    // no room for the image's stores
    other_pcx,        // the output is a PCX image this tool did not write
};

struct FileNames {
    std::string_view input; // as shown: upper-cased
    std::string_view output;
};

// "\nGedithertes Bild : IN\nGraustufenbild   : OUT\n"
void show_names(Console& console, const FileNames& names);

// What the switch tells the user ("Bild wird um 5 Grad heller\n"); empty
// when it does nothing.
std::string brightness_text(const BrightnessSwitch& s);

// "\r 42% konvertiert" after a row; a single row is the whole image. The
// line reaches the reader at once when its percentage differs from the one
// shown before (kept in `shown`, -1 before the first row); lines that only
// repeat it are gathered and go with the next change.
void show_progress(Console& console, std::uint32_t row, std::uint32_t last_row, int& shown);

// Shows the failure's message and returns its exit code.
int report(Console& console, Failure failure, const FileNames& names);

// Shows how the conversion ended ("\nFertig.\n" or a failure's message) and
// returns the exit code.
int finish(Console& console, Outcome outcome, const FileNames& names);

} // namespace kolvex
