/* Kolvex as a library: the command line's conversion of a dithered
 * monochrome PCX image into 16 grey levels, in memory or over the caller's
 * streams, with its failures as values. C, usable from C++. Every call is
 * safe on any thread; two conversions share nothing.
 *
 * The bytes written are exactly those the command line writes for the same
 * input and switch. Memory depends on the image's width only. No call
 * throws, aborts or prints anything.
 */
#ifndef KOLVEX_H
#define KOLVEX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the library exports (the build hides everything else). */
#if defined(KOLVEX_BUILDING) && defined(__GNUC__)
#define KOLVEX_API __attribute__((visibility("default")))
#else
#define KOLVEX_API
#endif

/* How a call ended; kolvex_exit_code gives the command line's exit code
 * for each, kolvex_message its German text. */
enum kolvex_status {
    KOLVEX_CONVERTED = 0,        /* every row written: "Fertig." (exit code 0) */
    KOLVEX_INPUT_INCOMPLETE = 1, /* the image data ends early; every row is still written (5) */
    KOLVEX_NOT_MONOCHROME = 2,   /* not a PCX image, or more than one bit per pixel (2) */
    KOLVEX_DAMAGED_HEADER = 3,   /* monochrome, but the header describes no image (2) */
    KOLVEX_READ_FAILED = 4,      /* the input could not be read: no image (3) */
    KOLVEX_WRITE_FAILED = 5,     /* the output refused bytes: what was written is no image (4) */
    KOLVEX_OUT_OF_MEMORY = 6,    /* no memory for the image's stores: nothing written (4) */
    KOLVEX_STOPPED = 7,          /* the progress callback asked to stop: what was written is no image (130) */
    KOLVEX_INVALID_ARGUMENT = 8  /* a null pointer, or a struct_size too small for the fields the call reads (1) */
};

typedef struct kolvex_options {
    size_t struct_size;      /* the caller sets sizeof(kolvex_options): the struct may grow */
    int brightness;          /* palette steps: > 0 brightens, < 0 darkens; past the ends, the ends */
    const char *switch_word; /* or the command line's word ("/H:16", "/D:3"); wins where not NULL */
} kolvex_options;

typedef struct kolvex_result {
    size_t struct_size;      /* the caller sets sizeof(kolvex_result) */
    int status;              /* a kolvex_status */
    unsigned char *image;    /* the grey PCX image (malloc'ed; kolvex_result_free), or NULL */
    size_t image_size;
} kolvex_result;

/* Converts the `size` bytes at `pcx`. options NULL: no switch. The image is
 * set for KOLVEX_CONVERTED and KOLVEX_INPUT_INCOMPLETE, else NULL. Returns
 * the status, which result->status holds too. */
KOLVEX_API int kolvex_convert(const void *pcx, size_t size, const kolvex_options *options, kolvex_result *result);

/* Frees the result's image and sets it to NULL; safe on NULL and twice. */
KOLVEX_API void kolvex_result_free(kolvex_result *result);

/* The streaming form: any height converts in memory set by the width.
 *   read:     up to `capacity` bytes into `buffer`; 0 at the end of the
 *             input, KOLVEX_READ_ERROR when it cannot be read.
 *   write:    all `size` bytes, returning 0; anything else is a failed
 *             write, and the conversion stops (KOLVEX_WRITE_FAILED): what
 *             was handed over is no image, and the caller holds it.
 *   progress: after each output row (NULL: none); non-zero asks to stop
 *             (KOLVEX_STOPPED), which takes effect before the next bytes
 *             are written. */
#define KOLVEX_READ_ERROR ((size_t)-1)
typedef struct kolvex_stream {
    size_t struct_size; /* the caller sets sizeof(kolvex_stream) */
    void *context;      /* handed to each callback */
    size_t (*read)(void *context, void *buffer, size_t capacity);
    int (*write)(void *context, const void *bytes, size_t size);
    int (*progress)(void *context, unsigned row, unsigned last_row);
} kolvex_stream;
KOLVEX_API int kolvex_convert_stream(const kolvex_stream *stream, const kolvex_options *options);

/* The grey levels (0 to 15) of a raw 1-bit bitmap: `height` rows of
 * packed bits, `stride` bytes apart, most significant bit first, a set bit
 * white. They are the levels the command line writes for the same bitmap
 * stored as a one-plane PCX image with BytesPerLine = stride: a level for
 * each block of 4 x 4 pixels, (width + 3) / 4 across and (height + 3) / 4
 * down, row by row; bits past the width but within the stride count, and a
 * last block row that is not whole takes the rows of the block row before
 * it where its own are missing (see docs/library.md). `levels` must hold
 * kolvex_levels_size(width, height) bytes. width and height: 1 to 65536;
 * stride: (width + 7) / 8 to 65535. */
KOLVEX_API size_t kolvex_levels_size(unsigned width, unsigned height);
KOLVEX_API int kolvex_levels(const void *bits, size_t stride, unsigned width, unsigned height, unsigned char *levels);

/* The command line's exit code for a status. */
KOLVEX_API int kolvex_exit_code(int status);

/* The status's German text, UTF-8, naming no file ("Fertig.", "Nicht
 * genug Speicher für das Bild", ...); "" for no status. */
KOLVEX_API const char *kolvex_message(int status);

/* The palette steps a switch word gives, as the command line reads it
 * ("/H:16" is 16, "/d:3" is -3; a word that is no switch is 0). Returns
 * KOLVEX_CONVERTED, or KOLVEX_INVALID_ARGUMENT for a null pointer. */
KOLVEX_API int kolvex_parse_switch(const char *word, int *brightness);

/* "1.0.0" */
KOLVEX_API const char *kolvex_version(void);

#ifdef __cplusplus
}
#endif

#endif
