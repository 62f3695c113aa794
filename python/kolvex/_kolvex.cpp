// The Python module's C part: the library's calls, and the command line's
// run for files, each with the interpreter's lock let go while it works.
// kolvex/__init__.py makes Python of what these return.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <string>

#include "app/console.h"
#include "app/run.h"
#include "kolvex.h"
#include "lib/switch_palette.h"

namespace {

// Any bytes-like object, held for the call.
class Held {
public:
    // Not copyable, because two objects with the same view would release it twice.
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        // A view that was refused, or never asked for, must not be released. Releasing needs the
        // interpreter's lock, so a Held has to end its life outside the stretches that let it go.
        if (held_) {
            PyBuffer_Release(&view_);
        }
    }
    // Call it once per object. On false, Python's exception is already set and the caller just
    // returns nullptr. The contiguous form is asked for so that data() and size() describe one
    // unbroken block.
    bool take(PyObject* object)
    {
        held_ = PyObject_GetBuffer(object, &view_, PyBUF_C_CONTIGUOUS) == 0;
        return held_;
    }
    const void* data() const { return view_.buf; }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// convert(data, switch_word or None, brightness) -> (status, image bytes or None)
PyObject* convert(PyObject*, PyObject* args)
{
    PyObject* data = nullptr;
    const char* word = nullptr;
    int brightness = 0;
    // z turns None into a null word. The object and the word are borrowed from args, which keeps
    // them alive during the call.
    if (!PyArg_ParseTuple(args, "Ozi", &data, &word, &brightness)) {
        return nullptr;
    }
    Held input;
    if (!input.take(data)) {
        return nullptr;
    }
    kolvex_options options{sizeof options, brightness, word};
    kolvex_result result{sizeof result, 0, nullptr, 0};
    int status = 0;
    // No Python object may be touched until the lock is back. The view held by input keeps the
    // bytes in place meanwhile, even if another thread uses the same object.
    Py_BEGIN_ALLOW_THREADS status = kolvex_convert(input.data(), input.size(), &options, &result);
    Py_END_ALLOW_THREADS
    PyObject* image = nullptr;
    if (result.image != nullptr) {
        image = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(result.image),
                                          static_cast<Py_ssize_t>(result.image_size));
        // The bytes object has its own copy by now. Freeing comes before the null check so that
        // the image is released when that copy could not be made, too.
        kolvex_result_free(&result);
        if (image == nullptr) {
            return nullptr;
        }
    } else {
        // A reference of its own, because N below takes one over, whether for the image or for
        // None.
        image = Py_NewRef(Py_None);
    }
    return Py_BuildValue("(iN)", status, image);
}

// The process has one output at a time (its guard is the process's), so
// runs on files take turns.
std::mutex g_one_run_at_a_time;

// run(input, output, switch_word or None) -> (exit code, the texts, UTF-8)
PyObject* run_files(PyObject*, PyObject* args)
{
    const char* input = nullptr;
    const char* output = nullptr;
    const char* word = nullptr;
    // y takes the two paths as bytes, so they reach run undecoded.
    if (!PyArg_ParseTuple(args, "yyz", &input, &output, &word)) {
        return nullptr;
    }
    std::string texts;
    int code = 0;
    // An exception must not leave the stretch without the lock, or the thread would return to
    // Python not holding it. Setting Python's error needs the lock as well, so the handler only
    // leaves this note.
    bool no_memory = false;
    Py_BEGIN_ALLOW_THREADS try
    {
        // Waited for after the lock is let go, so a run waiting its turn does not hold up the
        // other Python threads. It is given back at the end of the try block, before the lock is
        // taken again.
        const std::lock_guard<std::mutex> turn(g_one_run_at_a_time);
        kolvex::Console console(kolvex::Charset::utf8,
                                [&texts](std::span<const std::uint8_t> bytes) { texts.append(bytes.begin(), bytes.end()); },
                                false);
        const char* argv[] = {"kolvex", input, output, word};
        // Without a word the count is 3 and the null fourth entry is not counted.
        code = kolvex::run(word != nullptr ? 4 : 3, argv, console);
        // Text that no line break has sent on is still in the console and would be absent from the
        // result.
        console.flush();
    }
    catch (const std::bad_alloc&)
    {
        no_memory = true;
    }
    Py_END_ALLOW_THREADS
    if (no_memory) {
        return PyErr_NoMemory();
    }
    return Py_BuildValue("(is#)", code, texts.data(), static_cast<Py_ssize_t>(texts.size()));
}

// levels(bits, stride, width, height) -> (status, levels bytes or None)
PyObject* levels(PyObject*, PyObject* args)
{
    PyObject* data = nullptr;
    Py_ssize_t stride = 0;
    unsigned width = 0, height = 0;
    if (!PyArg_ParseTuple(args, "OnII", &data, &stride, &width, &height)) {
        return nullptr;
    }
    Held bits;
    if (!bits.take(data)) {
        return nullptr;
    }
    // kolvex_levels is not told how long the buffer is, so a short one has to be caught here:
    // stride 2 and height 10 need 20 bytes.
    if (stride <= 0 || bits.size() < static_cast<std::size_t>(stride) * height) {
        return Py_BuildValue("(iO)", KOLVEX_INVALID_ARGUMENT, Py_None);
    }
    // Filled in place, which spares a copy; a bytes object may be written to as long as no other
    // code has seen it.
    PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(kolvex_levels_size(width, height)));
    if (out == nullptr) {
        return nullptr;
    }
    auto* into = reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(out));
    int status = 0;
    Py_BEGIN_ALLOW_THREADS status = kolvex_levels(bits.data(), static_cast<std::size_t>(stride), width, height, into);
    Py_END_ALLOW_THREADS
    if (status != KOLVEX_CONVERTED) {
        // The object was never handed out, so it is dropped and None takes its place; O adds the
        // reference to None that N would have taken over.
        Py_DECREF(out);
        return Py_BuildValue("(iO)", status, Py_None);
    }
    return Py_BuildValue("(iN)", status, out);
}

// greys(switch_word or None, brightness) -> the 16 greys the palette gives
PyObject* greys(PyObject*, PyObject* args)
{
    const char* word = nullptr;
    int brightness = 0;
    if (!PyArg_ParseTuple(args, "zi", &word, &brightness)) {
        return nullptr;
    }
    const kolvex::Palette palette = kolvex::palette_for(word, brightness);
    char out[kolvex::kGreyLevels];
    for (std::size_t i = 0; i < kolvex::kGreyLevels; ++i) {
        // Each entry has three components, and for a grey the first stands for all: entry 5 is
        // read from byte 15.
        out[i] = static_cast<char>(palette[3 * i]);
    }
    return PyBytes_FromStringAndSize(out, sizeof out);
}

PyObject* message(PyObject*, PyObject* args)
{
    int status = 0;
    return PyArg_ParseTuple(args, "i", &status) ? PyUnicode_FromString(kolvex_message(status)) : nullptr;
}

PyObject* exit_code(PyObject*, PyObject* args)
{
    int status = 0;
    return PyArg_ParseTuple(args, "i", &status) ? PyLong_FromLong(kolvex_exit_code(status)) : nullptr;
}

// Gives 0 for a word that is no switch. The status can be ignored because s refuses None, so
// neither pointer is null.
PyObject* parse_switch(PyObject*, PyObject* args)
{
    const char* word = nullptr;
    int steps = 0;
    if (!PyArg_ParseTuple(args, "s", &word)) {
        return nullptr;
    }
    (void)kolvex_parse_switch(word, &steps);
    return PyLong_FromLong(steps);
}

PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString(kolvex_version()); }

// The names Python sees; run is run_files here. The null entry ends the table.
PyMethodDef g_methods[] = {
    {"convert", convert, METH_VARARGS, nullptr},
    {"run", run_files, METH_VARARGS, nullptr},
    {"levels", levels, METH_VARARGS, nullptr},
    {"greys", greys, METH_VARARGS, nullptr},
    {"message", message, METH_VARARGS, nullptr},
    {"exit_code", exit_code, METH_VARARGS, nullptr},
    {"parse_switch", parse_switch, METH_VARARGS, nullptr},
    {"version", version, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module keeps its state in globals, such as the mutex above.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "kolvex._kolvex", nullptr, -1, g_methods,
                        nullptr,               nullptr,          nullptr, nullptr};

} // namespace

// The import looks for PyInit_ followed by the last part of the module's name, so the two must
// change together.
PyMODINIT_FUNC PyInit__kolvex(void) { return PyModule_Create(&g_module); }
