/*
 * main.cpp - the console tool: the conversion core behind a process entry.
 */
#include "converter.h"

int main(int argc, char **argv)
{
    return ConverterMain(argc, argv);
}
