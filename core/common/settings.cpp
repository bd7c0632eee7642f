/*
 * settings.cpp - the process-start values of the options and of a session.
 */
#include "settings.h"

#include <cstring>

void InitConversionSettings(ConversionSettings *settings)
{
    memset(settings, 0, sizeof *settings);
    settings->Pad_Byte = 0xFF;
    settings->Minimum_Block_Size = 0x1000;
    settings->Ceiling_Address = 0xFFFFFFFF;
    strcpy(settings->Extension, "bin");
    settings->Crc_Poly = 0x07;
}

void InitConversionSession(ConversionSession *session)
{
    memset(session, 0, sizeof *session);
    InitConversionSettings(&session->Settings);
}
