/*
 * state.js - the page's one mutable object: what the person chose, the
 * latest run and what the page drew of it, and the page's own bookkeeping
 * (the language, the worker's open requests, timers, the hex view's row
 * width). Every other module-level name of the page is a constant.
 */
'use strict';

/* The language the browser prefers, unless the person chose one before. */
function startLanguage() {
  const preferred = navigator.languages || [navigator.language || 'en'];
  let language = preferred.some((l) => /^zh/i.test(l)) ? 'zh' : 'en';
  try {
    language = localStorage.getItem('vorlaxe.language') || language;
  } catch (e) {
    /* file:// may refuse */
  }
  return language;
}

const state = {
  language: startLanguage() /* 'zh' or 'en' */,
  files: [] /* { name, file } in the order of the input */,
  runs: 0,
  busy: false,
  phase: null /* while converting: 'reading', 'converting' (in the worker), 'preparing' */,
  answer: null /* the latest conversion: result, files, args, outputName */,
  facts: null /* what the latest run knows, from factsOf() */,
  drawn: [] /* the map's segments: { kind, first, last, file, source, ... } */,
  image: null /* { start, bytes, data: merged data intervals } */,
  regions: [] /* data regions: { first, last, dataBytes, stored } */,
  downloadName: null,
  downloadUrls: [] /* the blob: URLs of the shown downloads, revoked on the next result */,
  mapFocus: -1,
  rowBytes: 16 /* bytes in a row of the hex view */,
  timing: {},
  progressTimer: null,
  resizeFrame: 0,
  requests: { next: 1, pending: new Map() } /* the worker's: id -> { resolve, reject, onPhase } */,
};
