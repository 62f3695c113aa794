// The reference set: the byte-by-byte and pixel-by-pixel coders as one
// table entry, for the tests, fuzzers and benchmarks.
#pragma once

#include "convert/block_reference.h"
#include "convert/coders.h"
#include "pcx/rle_reference.h"

namespace kolvex::reference {

const CoderSet& coders();

} // namespace kolvex::reference
