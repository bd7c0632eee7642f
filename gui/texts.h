/*
 * texts.h - every text the window program shows, as UTF-16.
 *
 * The exclamation marks and the colon are the full-width forms (U+FF01,
 * U+FF1A), and the leading blanks belong to the texts.
 */
#ifndef VORLAXE_TEXTS_H
#define VORLAXE_TEXTS_H

#include "wide_text.h"

/* Status line at start: four blanks and a one-line greeting. */
#define GREETING_TEXT WIDE("    欢迎使用Vorlaxe：HEX文件转换成bin文件")
/* The dialog was cancelled or failed. */
#define NO_FILE_CHOSEN_TEXT WIDE("没有选择hex文件！")
/* Convert was pressed before a file was chosen. */
#define NO_FILE_LOADED_TEXT WIDE("  还没有装载HEX文件！")
/* The run wrote its image and met no error. */
#define CONVERSION_DONE_TEXT WIDE(" 转换完成！")
/* The run wrote its image but the input had errors; the first follows. */
#define CONVERSION_DONE_WITH_ERRORS_TEXT WIDE(" 转换完成，但有错误：")
/* The run failed and wrote no image; the core's message follows. */
#define CONVERSION_FAILED_TEXT WIDE(" 转换失败：")

/* The controls' texts and the filter of the open dialog. */
#define BROWSE_BUTTON_TEXT WIDE("浏览...")
#define CONVERT_BUTTON_TEXT WIDE("转换成bin")
#define CONTROL_FONT_FACE WIDE("微软雅黑")
/* One pair of display text and pattern, ended by an empty text. */
#define HEX_FILE_FILTER WIDE("Intel HEX Files (*.HEX)\0*.hex\0")

#endif
