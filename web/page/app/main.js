/*
 * main.js - the page's start, after every other module: the page drawn in
 * its language, and what automation and the tests may call.
 */
'use strict';

applyLanguage();
renderCommand();

/* For automation and tests: the npm package's call, and the page's state. */
window.vorlaxe = {
  convert,
  state,
  /* The map's segments as drawn: data, padding, overlap and skipped ranges. */
  drawnRanges: () =>
    state.drawn.map((s) => ({
      kind: s.kind,
      first: s.first,
      last: s.last,
      source: s.source || null,
      file: s.file === undefined ? null : s.file,
      over: s.over || null,
    })),
  /* The data regions: first and last address, and whether the stored value is in it. */
  regions: () => state.regions.map((r) => ({ ...r })),
  /* The bytes in a row of the hex view. */
  hexRowBytes: () => state.rowBytes,
  setOptions: setOptionArguments,
  options: optionArguments,
};
