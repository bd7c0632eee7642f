/*
 * resource.h - the one source of the window program's resource and command
 * numbers, shared by the resource script and the C++ code.
 */
#ifndef VORLAXE_RESOURCE_H
#define VORLAXE_RESOURCE_H

/* Strings */
#define IDS_APP_TITLE 103   /* "Vorlaxe", the main window title */
#define IDC_VORLAXE 109     /* "VORLAXE", the class name; also menu and accelerators */

/* Dialog */
#define IDD_ABOUTBOX 103

/* Menu and accelerator commands */
#define IDM_ABOUT 104
#define IDM_EXIT 105

/* Icons */
#define IDI_VORLAXE 107     /* class icon */
#define IDI_SMALL 108       /* small icon */
#define IDI_ABOUT 128       /* named by the About box's icon control */

/* Controls of the main window */
#define IDC_STATUS_LABEL 1
#define IDC_BROWSE_BUTTON 2
#define IDC_CONVERT_BUTTON 3

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#endif
