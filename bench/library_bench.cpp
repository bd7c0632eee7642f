/*
 * library_bench.cpp - the library's share of the benchmark (bench/run.sh):
 * does what the console tool does with a file, through vorlaxe.h. Gets the
 * whole input into memory, converts it with vorlaxe_convert_buffer and
 * writes the image to the output file and the run's texts to standard
 * output and standard error, so its time compares with the tool's on the
 * same file.
 *
 *   bench_library [--read] INPUT.hex OUTPUT.bin [OPTION...]
 *
 * The input is mapped (its pages come straight from the page cache, as a
 * caller that already holds the bytes would have them); with --read it is
 * read into a fresh buffer instead, which for the 64 MiB image's 150 MiB of
 * text adds the page faults and the copy of all of it.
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
    if (argc < 3) {
        fprintf(stderr, "usage: bench_library [--read] INPUT.hex OUTPUT.bin [OPTION...]\n");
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
    vorlaxe_convert_buffer(hex, size, argc - 3, argv + 3, &r);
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
