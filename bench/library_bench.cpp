/*
 * library_bench.cpp - the library's share of the benchmark (bench/run.sh):
 * does what the console tool does with a file, through vorlaxe.h. Gets the
 * whole input into memory, converts it with vorlaxe_convert_buffer and
 * writes the image to the output file and the run's texts to standard
 * output and standard error, so its time compares with the tool's on the
 * same file.
 *
 *   bench_library [--read] [--typed | --typed-no-map] INPUT.hex OUTPUT.bin [OPTION...]
 *
 * The input is mapped (its pages come straight from the page cache, as a
 * caller that already holds the bytes would have them); with --read it is
 * read into a fresh buffer instead, which for the 64 MiB image's 150 MiB of
 * text adds the page faults and the copy of all of it. --typed converts
 * through vorlaxe_parse_options and vorlaxe_convert instead (the result
 * with its map and diagnostics), --typed-no-map the same without the map.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlaxe.h"

int main(int argc, char **argv)
{
    bool read_it = argc > 1 && strcmp(argv[1], "--read") == 0;
    if (read_it) {
        argv++;
        argc--;
    }
    int typed = 0; /* 1: the typed call, 2: without the map */
    if (argc > 1 && strcmp(argv[1], "--typed") == 0)
        typed = 1;
    else if (argc > 1 && strcmp(argv[1], "--typed-no-map") == 0)
        typed = 2;
    if (typed) {
        argv++;
        argc--;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: bench_library [--read] [--typed | --typed-no-map] INPUT.hex "
                        "OUTPUT.bin [OPTION...]\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        perror(argv[1]);
        return 2;
    }
    size_t size = (size_t)info.st_size;
    const unsigned char *hex = nullptr;
    if (size == 0) {
        hex = (const unsigned char *)"";
    } else if (read_it) {
        unsigned char *buffer = (unsigned char *)malloc(size);
        size_t got = 0;
        while (buffer && got < size) {
            ssize_t n = read(fd, buffer + got, size - got);
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        if (!buffer || got != size) {
            perror(argv[1]);
            return 2;
        }
        hex = buffer;
    } else {
        void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            perror(argv[1]);
            return 2;
        }
        hex = (const unsigned char *)mapped;
    }
    close(fd);

    vorlaxe_result r;
    if (typed) {
        vorlaxe_options options = VORLAXE_OPTIONS_INIT;
        vorlaxe_conversion c = VORLAXE_CONVERSION_INIT;
        if (vorlaxe_parse_options(argc - 3, argv + 3, &options, &c) == 0) {
            options.no_map = typed == 2;
            vorlaxe_convert(hex, size, &options, &c);
        }
        r = {c.status, c.image, c.image_size, c.out_text, c.err_text};
        c.image = nullptr;
        c.out_text = c.err_text = nullptr;
        vorlaxe_free_conversion(&c);
    } else {
        vorlaxe_convert_buffer(hex, size, argc - 3, argv + 3, &r);
    }
    fputs(r.out_text, stdout);
    fputs(r.err_text, stderr);
    int status = r.status;
    if (r.image) {
        FILE *out = fopen(argv[2], "wb");
        if (!out || fwrite(r.image, 1, r.image_size, out) != r.image_size || fclose(out) != 0) {
            perror(argv[2]);
            status = 1;
        }
    }
    vorlaxe_free_result(&r);
    return status;
}
