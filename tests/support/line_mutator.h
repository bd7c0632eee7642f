/*
 * line_mutator.h - the one random damage of Intel HEX lines that the
 * randomised reader tests share (the fast path against the exact path,
 * line by line and over whole files): small edits of the kind that move a
 * line off the fast path, or keep it on it in a way that must not matter.
 */
#pragma once

#include <string>

#include "random32.h"

/* One to three edits, each at a random place: a character replaced, one
   added, one dropped, the line cut there, or one appended. The character
   is mostly one that a hex scanner treats specially (blanks, CR, LF,
   signs, a prefix's x, digits that are no hex, a colon, a byte above
   7F), sometimes NUL and sometimes any byte at all. */
inline void MutateLine(Random32 &random, std::string &line)
{
    static const char odd[] = " \t\v\f\r\n+-xX0gG:\xFF";
    int edits = 1 + (int)(random() % 3);
    for (int e = 0; e < edits; e++) {
        size_t at = random() % (line.size() + 1);
        char c = random() % 8 == 0 ? (char)(random() % 256) : odd[random() % (sizeof odd - 1)];
        if (random() % 16 == 0)
            c = '\0';
        switch (random() % 5) {
        case 0:
            if (at < line.size())
                line[at] = c;
            break;
        case 1:
            line.insert(line.begin() + (long)at, c);
            break;
        case 2:
            if (at < line.size())
                line.erase(at, 1);
            break;
        case 3:
            line.resize(at);
            break;
        default:
            line += c;
            break;
        }
    }
}
