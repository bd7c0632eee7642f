/*
 * settings.cpp - the process-wide settings and state records and their
 * process-start values.
 */
#include "settings.h"

#include <cstring>

ConversionSettings Settings;
ConversionState State;

static void SetDefaults(ConversionSettings *s, ConversionState *st)
{
    memset(s, 0, sizeof *s);
    memset(st, 0, sizeof *st);
    s->Pad_Byte = 0xFF;
    s->Minimum_Block_Size = 0x1000;
    s->Ceiling_Address = 0xFFFFFFFF;
    strcpy(s->Extension, "bin");
    s->Crc_Poly = 0x07;
}

/* Static initialisation of the globals: process start holds the defaults. */
static const bool Records_Initialised = (SetDefaults(&Settings, &State), true);

void ResetConversionRecords(void)
{
    (void)Records_Initialised;
    SetDefaults(&Settings, &State);
}
