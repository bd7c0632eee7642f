/*
 * exports.cpp - the WebAssembly module of the core: the library calls the
 * page and the npm package use (vorlaxe.h, and the image map for the page's
 * picture). Taking their addresses here keeps them in the link; the build
 * exports them by name.
 */
#include "vorlaxe.h"
#include "vorlaxe_map.h"

extern "C" {
__attribute__((used)) void *const vorlaxe_module_exports[] = {
    (void *)vorlaxe_convert_buffer, (void *)vorlaxe_convert_buffer_mapped,
    (void *)vorlaxe_free_result,    (void *)vorlaxe_free_map,
    (void *)vorlaxe_version,
};
}
