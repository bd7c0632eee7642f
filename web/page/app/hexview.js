/*
 * hexview.js - the hex view: as many bytes a row as the box is wide
 * (16, 8 or 4); only the rows in sight exist; a tall spacer gives the
 * scroll bar its length, scaled down where the image has more rows than a
 * page can be tall.
 */
'use strict';

const ROW_HEIGHT = 18;
const SPACER_MAX = 8000000;

function fitRowBytes() {
  const view = $('hex-view');
  const g = document.createElement('canvas').getContext('2d');
  g.font = getComputedStyle($('hex-rows')).font;
  const char = g.measureText('0').width || 8;
  const padding = parseFloat(getComputedStyle($('hex-rows')).paddingLeft) || 0;
  const columns = Math.floor((view.clientWidth - 2 * padding) / char);
  for (const n of [16, 8, 4]) if (11 + 4 * n + (n > 8 ? 1 : 0) <= columns) return n;
  return 4;
}

function hexRows() {
  return state.image ? Math.ceil(state.image.bytes.length / state.rowBytes) : 0;
}

/* Columns of monospace text: a Chinese character takes two. */
const columnsOf = (text) =>
  Array.from(text).reduce((n, c) => n + (c.charCodeAt(0) > 0x2e80 ? 2 : 1), 0);
const padColumns = (text, n) => text + ' '.repeat(Math.max(1, n - columnsOf(text)));

function renderHex(keepPlace) {
  const first =
    keepPlace && state.image ? state.image.start + firstVisibleRow() * state.rowBytes : null;
  state.rowBytes = fitRowBytes();
  $('hex-head').textContent =
    padColumns(t().hexAddress, 10) +
    padColumns(t().hexBytes, 3 * state.rowBytes + (state.rowBytes > 8 ? 2 : 1)) +
    t().hexText;
  const rows = hexRows();
  $('hex-spacer').style.height = `${Math.min(rows * ROW_HEIGHT, SPACER_MAX)}px`;
  if (first !== null) {
    scrollHexTo(first);
    return;
  }
  $('hex-view').scrollTop = 0;
  drawHexRows();
}

function isData(address) {
  const data = state.image.data;
  let lo = 0,
    hi = data.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (address < data[mid].first) hi = mid - 1;
    else if (address > data[mid].last) lo = mid + 1;
    else return true;
  }
  return false;
}

function firstVisibleRow() {
  const view = $('hex-view');
  const rows = hexRows();
  const visible = Math.ceil(view.clientHeight / ROW_HEIGHT);
  const room = Math.max(1, $('hex-spacer').offsetHeight - view.clientHeight);
  return Math.round(Math.min(1, view.scrollTop / room) * Math.max(0, rows - visible));
}

function drawHexRows() {
  const view = $('hex-view');
  const pre = $('hex-rows');
  const rows = hexRows();
  if (!rows) {
    pre.textContent = '';
    return;
  }
  const first = firstVisibleRow();
  const count = Math.ceil(view.clientHeight / ROW_HEIGHT) + 1;
  const { start, bytes } = state.image;
  const html = [];
  const esc = (c) =>
    c === 60 ? '&lt;' : c === 38 ? '&amp;' : c === 62 ? '&gt;' : String.fromCharCode(c);
  for (let row = first; row < Math.min(rows, first + count); row++) {
    const offset = row * state.rowBytes;
    let hexPart = '',
      textPart = '';
    for (let i = 0; i < state.rowBytes; i++) {
      if (offset + i >= bytes.length) {
        hexPart += '   ';
        continue;
      }
      const b = bytes[offset + i];
      const cell = b.toString(16).toUpperCase().padStart(2, '0');
      const ch = b >= 32 && b < 127 ? esc(b) : '.';
      if (isData(start + offset + i)) {
        hexPart += cell + ' ';
        textPart += ch;
      } else {
        hexPart += `<span class="pad">${cell}</span> `;
        textPart += `<span class="pad">${ch}</span>`;
      }
      if (i === 7 && state.rowBytes > 8) hexPart += ' ';
    }
    html.push(`${hex8(start + offset)}  ${hexPart} ${textPart}`);
  }
  pre.innerHTML = html.join('\n');
  pre.style.top = `${view.scrollTop}px`;
}

function scrollHexTo(address) {
  if (!state.image) return;
  const view = $('hex-view');
  const rows = hexRows();
  const visible = Math.ceil(view.clientHeight / ROW_HEIGHT);
  const row = Math.max(
    0,
    Math.min(rows - 1, Math.floor((address - state.image.start) / state.rowBytes)),
  );
  const room = Math.max(1, $('hex-spacer').offsetHeight - view.clientHeight);
  view.scrollTop = rows > visible ? (row / (rows - visible)) * room : 0;
  drawHexRows();
}

$('hex-view').addEventListener('scroll', () => requestAnimationFrame(drawHexRows));
$('hex-goto').addEventListener('change', (event) => {
  const address = parseInt(event.target.value.replace(/^0x/i, ''), 16);
  if (!Number.isNaN(address)) scrollHexTo(address);
});
