/*
 * passes.h - the two passes over a run's input, as the run sees them
 * (passes.cpp), and the chunks side by side that they try first
 * (parallel_passes.cpp). Above the reader (hex/): these call it, it
 * never calls them.
 */
#ifndef VORLAXE_PASSES_H
#define VORLAXE_PASSES_H

#include <cstdint>

#include "records.h"

/* Releases what OpenRecordInput and the passes made (safe twice). */
void CloseRecordInput(RecordReaderState *reader);

/* Pass 1 over the reader's input (from its start): the address range. */
void ScanRecords(RecordReaderState *reader);
/* Pass 2 over the same input, from its start again: places the data bytes
   into an image of pad bytes, or into one left unfilled (Image_Unfilled),
   which it fills first. */
void PlaceRecords(RecordReaderState *reader);
/* Pass 2 will read in chunks as pass 1 did: then the run may leave the
   image unfilled, and each chunk fills its own part, in the processor
   cache right before its bytes land there, instead of the whole image
   being written with pad first and with data after. */
bool PlacesInParallel(RecordReaderState *reader);

/* ------------------------------------------------------------------------
 * Both passes over chunks side by side (parallel_passes.cpp), for the
 * passes above
 * ---------------------------------------------------------------------- */

/* Reads the input up to a line start in chunks side by side, each with
   the reader below (ReadLines) and its messages kept for the merge, as
   the serial pass would have read it. Sets *resume to where the serial
   pass goes on, with the reader, the state and the messages as it would
   have left them there, and returns true; false: nothing changed (pass 2:
   the image is all pad again), the pass reads serially from the start. */
bool ScanInParallel(RecordReaderState *reader, uint64_t *resume);
bool PlaceInParallel(RecordReaderState *reader, uint64_t *resume);
/* Frees what the chunks of a run kept (CloseRecordInput). */
void FreeChunkWork(RecordReaderState *reader);

#endif
