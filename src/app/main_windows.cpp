// The entry point on Windows: the arguments arrive in UTF-16, so that any
// name the system allows arrives whole, and go on in UTF-8.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "app/run.h"

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
        if (n > 0) {
            ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), n, nullptr, nullptr);
        }
        a.resize(a.size() - 1);
        args.push_back(a);
    }
    std::vector<const char*> pointers;
    for (const auto& a : args) {
        pointers.push_back(a.c_str());
    }
    pointers.push_back(nullptr);
    return kolvex::program(argc, pointers.data());
}
