/*
 * files.h - the programs' part of the core (core/files/, the library
 * vorlaxe_files beside libvorlaxe): the table of the system's files that a
 * run on files reads and writes through. ConvertInSession (converter.h),
 * the front ends' run on files and the standard streams, is defined here
 * too; the console tool's signal handler calls RemoveActiveTemporaryFile
 * (output_file.h).
 */
#ifndef VORLAXE_FILES_H
#define VORLAXE_FILES_H

#include "file_access.h"

/* The system's files: the input opened without blocking, the prompt's
   answers and standard input read from the process's standard input, the
   output through a temporary file renamed over it. */
const FileAccess *SystemFiles(void);

#endif
