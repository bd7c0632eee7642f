/*
 * base.js - the page's small helpers: an element by id, hexadecimal
 * text, an element made with its properties and children.
 */
'use strict';

const $ = (id) => document.getElementById(id);
const hex8 = (n) => n.toString(16).toUpperCase().padStart(8, '0');
const hexN = (n) => n.toString(16).toUpperCase();
const el = (tag, props, ...children) => {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
};
const reducedMotion = () =>
  window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches;
