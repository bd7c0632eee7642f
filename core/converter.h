/*
 * converter.h - the entry of the conversion core and the steps of one run.
 *
 * ConverterMain is shaped like a console tool's main: options first, the
 * Intel HEX file name last, entry 0 not read. It returns 0, or 1 after record
 * checksum errors under -c; fatal errors do not return (see console.h).
 */
#ifndef VORLAXE_CONVERTER_H
#define VORLAXE_CONVERTER_H

int ConverterMain(int argc, char **argv);

/* The steps of the run, in the order ConverterMain calls them. */
void OpenInputFile(void);
void MakeOutputFilename(const char *extension);
void OpenOutputFile(void);
void Allocate_Memory_and_Rewind(void);
void WriteOutputImage(void);

/* Closes both files and releases the image and the CRC table; with
   remove_output, deletes an output file this run created. Safe to call at
   any point and more than once. */
void ReleaseRunResources(bool remove_output);

#endif
