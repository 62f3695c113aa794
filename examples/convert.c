/* The library's smallest whole program: kolvex IN OUT [SWITCH] through
 * kolvex_convert, the input read whole into memory. Built against the
 * installed library:
 *
 *   gcc convert.c $(pkg-config --cflags --libs kolvex) -o convert
 *   gcc -static convert.c $(pkg-config --static --cflags --libs kolvex) -o convert
 */
#include <stdio.h>
#include <stdlib.h>

#include <kolvex.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: convert IN OUT [SWITCH]\n");
        return 1;
    }
    FILE *in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 3;
    }
    size_t size = 0, room = 1 << 16;
    unsigned char *data = malloc(room);
    for (size_t n; data != NULL && (n = fread(data + size, 1, room - size, in)) > 0;) {
        size += n;
        if (size == room) {
            unsigned char *more = realloc(data, room *= 2);
            if (more == NULL) {
                free(data);
            }
            data = more;
        }
    }
    fclose(in);
    if (data == NULL) {
        fprintf(stderr, "%s\n", kolvex_message(KOLVEX_OUT_OF_MEMORY));
        return 4;
    }

    kolvex_options options = {sizeof options, 0, argc > 3 ? argv[3] : NULL};
    kolvex_result result = {sizeof result, 0, NULL, 0};
    const int status = kolvex_convert(data, size, &options, &result);
    free(data);
    printf("%s\n", kolvex_message(status));
    if (result.image != NULL) {
        FILE *out = fopen(argv[2], "wb");
        if (out == NULL || fwrite(result.image, 1, result.image_size, out) != result.image_size || fclose(out) != 0) {
            perror(argv[2]);
            kolvex_result_free(&result);
            return 4;
        }
    }
    kolvex_result_free(&result);
    return kolvex_exit_code(status);
}
