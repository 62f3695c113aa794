// The output value's exits, the same on every platform; the guard behind
// them is each platform's own (guard.h).
#include "app/guard.h"

namespace kolvex::platform {

Output::~Output() { take_back(); }

Opening Output::head(const char* path, std::size_t count, std::vector<std::uint8_t>& bytes) const
{
    bytes.clear();
    return regular_ ? guard::read_locked(file, path, count, bytes) : Opening::opened; // a device has no head
}

bool Output::replace()
{
    if (!regular_ || (guarded_ && standard_stream_)) {
        return true; // a device or a pipe; or standard output, guarded from its lock on
    }
    if (!guarded_) {
        if (!guard::arm(file, path_, standard_stream_)) {
            return false;
        }
        guarded_ = true;
    }
    if (!standard_stream_ && !guard::cut(file)) {
        take_back();
        return false;
    }
    return true;
}

void Output::keep()
{
    if (guarded_) {
        guarded_ = false;
        guard::end(false);
    } else if (regular_) {
        guard::kept();
    }
}

void Output::take_back()
{
    // The run's own handles go first: a system that removes no open file
    // (DOS) can then remove the name.
    file = File();
    lock_ = File();
    if (guarded_) {
        guarded_ = false;
        guard::end(true);
    }
    standard_stream_ = false;
    regular_ = false;
}

} // namespace kolvex::platform
