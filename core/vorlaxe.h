/*
 * vorlaxe.h - the conversion core as a library: one Intel HEX buffer in, the
 * binary image and the run's messages out. No file is touched and nothing
 * ends the process; every call starts from the process-start settings, so
 * options of one call never leak into the next, and calls from several
 * threads run at the same time. Usable from C and C++.
 *
 *     vorlaxe_result r;
 *     const char *args[] = {"-p", "00"};
 *     vorlaxe_convert_buffer(hex, hex_size, 2, args, &r);
 *     if (r.status == 0) fwrite(r.image, 1, r.image_size, out);
 *     fputs(r.err_text, stderr);
 *     vorlaxe_free_result(&r);
 */
#ifndef VORLAXE_H
#define VORLAXE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vorlaxe_result {
    int status;           /* the console tool's exit status for the same bytes as a file */
    unsigned char *image; /* the bytes the output file would hold (image and block fill);
                             NULL exactly when the tool would leave no output file;
                             non-NULL with image_size 0 when it would leave an empty one */
    size_t image_size;
    char *out_text; /* everything the run wrote to standard output, NUL-terminated */
    char *err_text; /* everything it wrote to standard error, NUL-terminated */
} vorlaxe_result;

/* Converts hex_size bytes of Intel HEX as the console tool converts a file
   named app.hex holding them, run with -b and the argc option arguments of
   argv (options only: no program name, no file name; argv may be NULL when
   argc is 0). Fills every field of *result (which need not be initialised)
   and returns result->status. Thread-safe: calls share nothing, and calls
   from several threads run side by side. */
int vorlaxe_convert_buffer(const unsigned char *hex, size_t hex_size, int argc,
                           const char *const *argv, vorlaxe_result *result);

/* Releases what a conversion put into *result and zeroes it; harmless on a
   zeroed or already released result. */
void vorlaxe_free_result(vorlaxe_result *result);

/* The core's version, "2.5". */
const char *vorlaxe_version(void);

#ifdef __cplusplus
}
#endif

#endif
