/*
 * records.cpp - the Intel HEX record reader (placeholder).
 */
#include "records.h"

#include <cstring>

#include "settings.h"

void InitRecordReaderState(RecordReaderState *reader)
{
    memset(reader, 0, sizeof *reader);
    reader->Address_Mode = ADDRESS_NONE;
}

void ScanRecords(RecordReaderState *) {}
void PlaceRecords(RecordReaderState *) {}
const char *ReadDataBytes(const char *text) { return text; }
void VerifyRecordChecksum(uint32_t) {}
