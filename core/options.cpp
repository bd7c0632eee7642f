/*
 * options.cpp - the command options of the core (placeholder: two-argument
 * calls only, until the full parser lands).
 */
#include "options.h"

#include "console.h"
#include "settings.h"

void ParseOptions(int argc, char **argv)
{
    Settings.Starting_Address = 0;
    if (argc >= 2 && argv[1][0] == '-')
        Usage();
}

uint32_t GetHex(const char *) { return 0; }
uint32_t GetBin(const char *) { return 0; }
bool GetBoolean(const char *) { return false; }
void MaskCrcParameters(void) {}

void Usage(void)
{
    FatalError("\nusage: %s [OPTIONS] filename\n", "Vorlaxe");
}
