// A definition of the core's one allocation function that can be told to
// fail. Linked into a test program in place of the core's own (whose file
// then stays out of the link), so that the tool itself carries no switch.
#pragma once

namespace kolvex::testing {

// From now on, the nth call of allocate_zeroed fails (1: the next one); 0
// lets every call succeed. Also starts the count of calls anew.
void fail_allocation_at(unsigned n);

// Calls of allocate_zeroed since the last fail_allocation_at().
unsigned allocation_calls();

} // namespace kolvex::testing
