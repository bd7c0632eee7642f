/*
 * wide_text.h - the character type of the window program's texts.
 *
 * The platform's wide texts are UTF-16 and every length the window program
 * deals in (260 characters of a path, 2n + 1 bytes) counts UTF-16 code
 * units. wchar_t is that type on Windows only; elsewhere char16_t is. The
 * command logic uses Wide_Char and WIDE("...") and never the platform's own
 * names, so it builds without any window system.
 */
#ifndef VORLAXE_WIDE_TEXT_H
#define VORLAXE_WIDE_TEXT_H

#if defined(_WIN32)
typedef wchar_t Wide_Char;
#define WIDE(text) L##text
#else
typedef char16_t Wide_Char;
#define WIDE(text) u##text
#endif

#endif
