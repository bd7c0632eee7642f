/*
 * convert_buffer.c - converts Intel HEX held in memory with the library and
 * prints the image in hex. With no argument it converts one record of four
 * bytes at 0x10; with arguments they are the tool's options (e.g. -p 00).
 *
 *   cc convert_buffer.c $(pkg-config --static --cflags --libs vorlaxe)
 */
#include <stdio.h>
#include <string.h>

#include <vorlaxe.h>

int main(int argc, char **argv)
{
    static const char hex[] = ":0400100001020304E2\n:00000001FF\n";
    vorlaxe_result r;

    vorlaxe_convert_buffer((const unsigned char *)hex, strlen(hex), argc - 1,
                           (const char *const *)argv + 1, &r);
    fputs(r.err_text, stderr); /* the run's problems, "" when there were none */
    if (r.status == 0 && r.image) {
        for (size_t i = 0; i < r.image_size; i++)
            printf("%02X%c", r.image[i], i + 1 < r.image_size ? ' ' : '\n');
    }
    int status = r.status;
    vorlaxe_free_result(&r);
    return status;
}
