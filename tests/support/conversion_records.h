/*
 * conversion_records.h - the settings and state that the in-process tests
 * hand to the core's steps, one pair for the test process, as a run holds
 * them in its context. A test sets the options it needs in Settings after
 * ResetConversionRecords and reads what the steps left in State.
 */
#ifndef VORLAXE_TEST_CONVERSION_RECORDS_H
#define VORLAXE_TEST_CONVERSION_RECORDS_H

#include <cstring>

#include "settings.h"

inline ConversionSettings Settings;
inline ConversionState State;

/* Both back to what a fresh run starts from. */
inline void ResetConversionRecords(void)
{
    InitConversionSettings(&Settings);
    memset(&State, 0, sizeof State);
}

#endif
