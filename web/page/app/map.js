/*
 * map.js - the memory map: the image's addresses left to right, either
 * linear or with every gap of REGION_GAP or more drawn as a short break, so
 * that small regions far apart both show; its tip, mouse and keyboard.
 */
'use strict';

const COLOURS = { padding: '#d9dde3', overlap: '#c62828', skipped: '#b35900' };
const BREAK_PX = 18;
const MIN_SPAN_PX = 28;
const ROWS = { padding: [8, 30], data: [8, 30], overlap: [42, 10], skipped: [54, 10] };

/* The axis as pieces: { first, last, gap, x, w }. */
function mapPieces(width) {
  const image = state.image;
  let low = image.start,
    high = image.start + Math.max(image.bytes.length, 1) - 1;
  for (const s of state.drawn) {
    low = Math.min(low, s.first);
    high = Math.max(high, s.last);
  }
  const pieces = [];
  if ($('map-scale').value === 'broken') {
    let at = low;
    const lastSpan = () =>
      pieces.length && !pieces[pieces.length - 1].gap ? pieces[pieces.length - 1] : null;
    for (const s of state.drawn
      .filter((d) => d.kind !== 'padding')
      .sort((x, y) => x.first - y.first)) {
      if (s.last < at) continue;
      const first = Math.max(s.first, at);
      if (first - at >= REGION_GAP)
        pieces.push({ first: at, last: first - 1, gap: true }, { first, last: s.last, gap: false });
      else if (lastSpan()) lastSpan().last = s.last;
      else pieces.push({ first: at, last: s.last, gap: false });
      at = s.last + 1;
    }
    if (at <= high) {
      if (high - at + 1 >= REGION_GAP && pieces.length)
        pieces.push({ first: at, last: high, gap: true });
      else if (lastSpan()) lastSpan().last = high;
      else pieces.push({ first: at, last: high, gap: false });
    }
  }
  if (!pieces.length) pieces.push({ first: low, last: high, gap: false });
  const gaps = pieces.filter((p) => p.gap).length;
  const spansOnly = pieces.filter((p) => !p.gap);
  const total = spansOnly.reduce((n, p) => n + (p.last - p.first + 1), 0);
  const room = Math.max(0, width - gaps * BREAK_PX - spansOnly.length * MIN_SPAN_PX);
  let x = 0;
  for (const p of pieces) {
    p.x = x;
    p.w = p.gap
      ? BREAK_PX
      : spansOnly.length === 1
        ? width - gaps * BREAK_PX
        : MIN_SPAN_PX + (room * (p.last - p.first + 1)) / total;
    x += p.w;
  }
  return pieces;
}

function xOf(pieces, address) {
  for (const p of pieces) {
    if (
      address >= p.first &&
      address <= p.last + 1 &&
      (address <= p.last || p === pieces[pieces.length - 1])
    )
      return p.x + ((address - p.first) / (p.last - p.first + 1)) * p.w;
  }
  return address < pieces[0].first ? 0 : pieces[pieces.length - 1].x + pieces[pieces.length - 1].w;
}

function addressAt(pieces, px) {
  for (const p of pieces) {
    if (px >= p.x && px < p.x + p.w)
      return Math.min(p.last, Math.floor(p.first + ((px - p.x) / p.w) * (p.last - p.first + 1)));
  }
  const last = pieces[pieces.length - 1];
  return px < 0 ? pieces[0].first : last.last;
}

const kindName = (kind) => t()['map' + kind[0].toUpperCase() + kind.slice(1)];

function segmentColour(s) {
  return s.kind === 'data' ? fileColour(s.file) : COLOURS[s.kind];
}

/* The map of state.image: its legend, the segments, the breaks, the
   segment the keyboard is on, and the axis. */
function renderMap() {
  const canvas = $('map');
  renderLegend();
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(200, canvas.clientWidth || 1000);
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(96 * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, 96);
  const note = $('map-note');
  note.textContent = '';
  canvas.setAttribute('aria-label', t().mapNothing);
  if (!state.image) return;
  if (!state.image.bytes.length) {
    note.textContent = t().mapEmpty;
    return;
  }
  if (state.facts.truncated) note.textContent = t().mapTruncated;
  const pieces = mapPieces(width);
  const regions = state.regions;
  if (regions.length) {
    const first = hex8(regions[0].first);
    const last = hex8(regions[regions.length - 1].last);
    canvas.setAttribute('aria-label', format(t().mapLabel, regions.length, first, last));
    canvas.setAttribute('aria-describedby', 'regions');
  }
  drawSegments(g, pieces);
  drawAxis(g, pieces, width);
}

/* The colour of each file's data (one colour for a single file), and of
   each kind of mark. */
function renderLegend() {
  const legend = $('map-legend');
  legend.textContent = '';
  const swatch = (colour, text) =>
    legend.append(el('span', {}, el('i', { style: `background:${colour}` }), text));
  const files = state.answer ? state.answer.files : [];
  if (files.length > 1)
    files.forEach((f, i) => swatch(fileColour(i), `${kindName('data')}: ${f.name}`));
  else swatch(fileColour(0), kindName('data'));
  for (const k of ['padding', 'overlap', 'skipped']) swatch(COLOURS[k], kindName(k));
}

/* The segments, padding first and marks last; the breaks: the gap's
   padding left out, marked by two slants; a frame round the segment the
   keyboard is on. */
function drawSegments(g, pieces) {
  for (const kind of ['padding', 'data', 'overlap', 'skipped']) {
    const [y, h] = ROWS[kind];
    for (const s of state.drawn) {
      if (s.kind !== kind) continue;
      g.fillStyle = segmentColour(s);
      const x0 = xOf(pieces, s.first);
      g.fillRect(x0, y, Math.max(1.5, xOf(pieces, s.last + 1) - x0), h);
    }
  }
  for (const p of pieces.filter((q) => q.gap)) {
    g.clearRect(p.x, 0, p.w, 66);
    g.strokeStyle = '#4a5561';
    g.lineWidth = 1.5;
    for (const dx of [5, 11]) {
      g.beginPath();
      g.moveTo(p.x + dx - 3, 40);
      g.lineTo(p.x + dx + 3, 6);
      g.stroke();
    }
  }
  if (state.mapFocus >= 0 && state.drawn[state.mapFocus]) {
    const s = state.drawn[state.mapFocus];
    const [y, h] = ROWS[s.kind];
    const x0 = xOf(pieces, s.first);
    g.strokeStyle = '#1d232b';
    g.lineWidth = 2;
    g.strokeRect(x0 - 2, y - 2, Math.max(1.5, xOf(pieces, s.last + 1) - x0) + 4, h + 4);
  }
}

/* Ticks at round addresses (linear) or at each piece's start (broken),
   labels kept apart. */
function drawAxis(g, pieces, width) {
  g.fillStyle = '#1d232b';
  g.fillRect(0, 70, width, 1);
  g.font = '11px ui-monospace, Consolas, monospace';
  const labelWidth = g.measureText('00000000').width + 10;
  const ticks = [];
  const low = pieces[0].first,
    high = pieces[pieces.length - 1].last;
  if (pieces.length === 1) {
    const most = Math.max(1, Math.floor(width / labelWidth));
    let step = 1;
    while ((high - low + 1) / step > most) step *= 2;
    ticks.push(low);
    for (let a = Math.ceil(low / step) * step; a <= high; a += step) if (a !== low) ticks.push(a);
  } else {
    for (const p of pieces) if (!p.gap) ticks.push(p.first);
  }
  ticks.push(high + 1);
  let lastRight = -Infinity;
  ticks.forEach((a, i) => {
    const px = Math.min(width - 1, xOf(pieces, Math.min(a, high + 1)));
    g.fillRect(px, 70, 1, 5);
    const final = i === ticks.length - 1;
    const text = hex8(final ? high : a);
    const left = final ? Math.max(px - labelWidth + 10, 0) : Math.min(px, width - labelWidth + 10);
    if (left < lastRight && !final) return;
    if (final && left < lastRight) return;
    g.textAlign = 'left';
    g.fillText(text, left, 88);
    lastRight = left + labelWidth;
  });
}

function describeSegment(s) {
  const size = s.last - s.first + 1;
  let text = `${kindName(s.kind)} ${hex8(s.first)}–${hex8(s.last)} (${size.toLocaleString()} ${t().bytes})`;
  if (s.source)
    text += `\n${s.kind === 'overlap' && s.over ? format(t().overlapOf, s.source, s.over) : s.source}`;
  return text;
}

const canvas = $('map');
function showTip(text, px, py) {
  const tip = $('map-tip');
  tip.textContent = text;
  const box = canvas.getBoundingClientRect();
  tip.style.left = `${Math.max(0, Math.min(px + 12, box.width - tip.offsetWidth))}px`;
  tip.style.top = `${py + 14}px`;
}
canvas.addEventListener('mousemove', (event) => {
  if (!state.image || !state.image.bytes.length) {
    $('map-tip').textContent = '';
    return;
  }
  const box = canvas.getBoundingClientRect();
  const pieces = mapPieces(box.width);
  const px = event.clientX - box.left;
  const address = addressAt(pieces, px);
  const slack = Math.max(1, addressAt(pieces, px + 2) - address); /* thin marks stay reachable */
  const row = event.clientY - box.top;
  const kinds =
    row >= 40 && row < 53 ? ['overlap'] : row >= 53 && row < 68 ? ['skipped'] : ['data', 'padding'];
  const hit = state.drawn.filter(
    (s) => kinds.includes(s.kind) && s.first <= address + slack && s.last + slack >= address,
  );
  showTip(
    `0x${hex8(address)}` +
      hit
        .slice(0, 4)
        .map((s) => '\n' + describeSegment(s))
        .join(''),
    px,
    row,
  );
});
canvas.addEventListener('mouseleave', () => {
  if (document.activeElement !== canvas) $('map-tip').textContent = '';
});
canvas.addEventListener('click', (event) => {
  if (!state.image) return;
  const box = canvas.getBoundingClientRect();
  scrollHexTo(addressAt(mapPieces(box.width), event.clientX - box.left));
});
/* The keyboard's path: arrows step through the segments, Enter shows one in
   the hex view; the tip (a live region) says what is under the cursor. */
canvas.addEventListener('keydown', (event) => {
  if (!state.drawn.length) return;
  const n = state.drawn.length;
  let i = state.mapFocus;
  if (event.key === 'ArrowRight' || event.key === 'ArrowDown') i = Math.min(n - 1, i + 1);
  else if (event.key === 'ArrowLeft' || event.key === 'ArrowUp') i = Math.max(0, i - 1);
  else if (event.key === 'Home') i = 0;
  else if (event.key === 'End') i = n - 1;
  else if (event.key === 'Enter' || event.key === ' ') {
    if (i >= 0) scrollHexTo(state.drawn[i].first);
    event.preventDefault();
    return;
  } else return;
  event.preventDefault();
  focusSegment(i);
});
canvas.addEventListener('focus', () => {
  if (state.drawn.length) focusSegment(Math.max(0, state.mapFocus));
});
canvas.addEventListener('blur', () => {
  $('map-tip').textContent = '';
});
function focusSegment(i) {
  state.mapFocus = i;
  renderMap();
  const s = state.drawn[i];
  const pieces = mapPieces(canvas.getBoundingClientRect().width);
  showTip(describeSegment(s), xOf(pieces, s.first), ROWS[s.kind][0] + ROWS[s.kind][1]);
}
$('map-scale').addEventListener('change', () => renderMap());
window.addEventListener('resize', () => {
  cancelAnimationFrame(state.resizeFrame);
  state.resizeFrame = requestAnimationFrame(() => {
    renderMap();
    renderHex(true);
  });
});
