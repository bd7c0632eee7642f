/*
 * regions.js - the image and its data regions: the drawn segments and
 * padding from the run's map, the regions apart by REGION_GAP, and for an
 * image that is mostly padding, each region's own download and command.
 */
'use strict';

/* The image and the run's ranges in it: the drawn segments come from the
   core's map of this run, padding is what of the image no data range holds. */
function buildImage() {
  const known = state.facts;
  if (!known || !known.image) return;
  const image = { start: known.base || 0, bytes: known.image, data: [] };
  const data = known.segments.filter((s) => s.kind === 'data').sort((a, b) => a.first - b.first);
  const marks = known.segments.filter((s) => s.kind !== 'data');
  for (const d of data) {
    const last = image.data[image.data.length - 1];
    if (last && d.first <= last.last + 1) last.last = Math.max(last.last, d.last);
    else image.data.push({ first: d.first, last: d.last });
  }
  /* An overlap names the file it wrote over: the earlier writer where the
     run says, else the data of another file there, or else its own. */
  for (const m of marks) {
    if (m.kind !== 'overlap') continue;
    if (m.earlierFile >= 0) {
      m.over = fileName(m.earlierFile);
      continue;
    }
    const under = data.filter((d) => d.first <= m.last && d.last >= m.first && d.file !== m.file);
    const other = under.length ? under[0] : null;
    m.over = fileName(other ? other.file : m.file);
  }
  const end = image.start + image.bytes.length - 1;
  let at = image.start;
  const padding = [];
  for (const d of image.data) {
    if (d.first > at && at <= end)
      padding.push({ kind: 'padding', first: at, last: Math.min(d.first - 1, end) });
    at = Math.max(at, d.last + 1);
  }
  if (at <= end) padding.push({ kind: 'padding', first: at, last: end });
  state.image = image;
  state.drawn = [...data, ...padding, ...marks].sort(
    (a, b) => a.first - b.first || a.last - b.last,
  );
  state.regions = regionsOf(image, known.stored);
}

/* The data in regions apart by REGION_GAP or more, clipped to the image;
   a stored value joins the region it lands in or the nearest one. */
function regionsOf(image, stored) {
  const end = image.start + image.bytes.length - 1;
  const regions = [];
  for (const d of image.data) {
    const first = Math.max(d.first, image.start),
      last = Math.min(d.last, end);
    if (first > last) continue;
    const previous = regions[regions.length - 1];
    if (previous && first - previous.last - 1 < REGION_GAP) {
      previous.last = last;
      previous.dataBytes += last - first + 1;
    } else regions.push({ first, last, dataBytes: last - first + 1, stored: false });
  }
  if (stored && regions.length) {
    const sLast = stored.address + stored.width / 8 - 1;
    const distance = (r) =>
      stored.address > r.last ? stored.address - r.last : r.first > sLast ? r.first - sLast : 0;
    const home = regions.reduce((best, r) => (distance(r) < distance(best) ? r : best), regions[0]);
    home.first = Math.max(image.start, Math.min(home.first, stored.address));
    home.last = Math.min(end, Math.max(home.last, sLast));
    home.stored = true;
  }
  return regions;
}

/* The options that make one region alone: the slot is the region's, and a
   region without the stored value drops the check and forced value options. */
function regionArguments(args, region) {
  const out = [];
  const drop = new Set([
    '-s',
    '-l',
    '-m',
    ...(region.stored ? [] : ['-k', '-C', '-r', '-f', '-F', '-E']),
  ]);
  for (let i = 0; i < args.length;) {
    const option = OPTION[args[i]];
    const n = option && option.values ? option.values.length : option && option.select ? 1 : 0;
    if (!drop.has(args[i])) out.push(...args.slice(i, i + 1 + n));
    i += 1 + n;
  }
  return ['-s', hexN(region.first), '-l', hexN(region.last - region.first + 1), ...out];
}

/* Whether the region's own command line stores the same value as this
   run: a forced value always; a check value when its range (-r) lies in
   the region, not when it was computed over more of the image. */
function storedAlike(args, region) {
  if (args.includes('-F')) return true;
  const r = args.indexOf('-r');
  if (r < 0) return false;
  const [from, to] = [args[r + 1], args[r + 2]].map((v) =>
    parseInt(String(v).replace(/^0x/i, ''), 16),
  );
  return from >= region.first && to <= region.last;
}

/* The list of data regions; for an image that is mostly padding, the
   note that says so, and each region's own download and command line. */
function renderRegions() {
  const box = $('regions');
  const image = state.image;
  if (!image || !image.bytes.length) return;
  const dataBytes = state.regions.reduce((n, r) => n + r.dataBytes, 0);
  const mostlyPadding =
    image.bytes.length > MOSTLY_PADDING_SIZE &&
    dataBytes < image.bytes.length * MOSTLY_PADDING_SHARE;
  if (mostlyPadding) showMostlyPadding(image.bytes.length, dataBytes);
  box.append(
    el('h3', { id: 'regions-heading', textContent: t().regionsHeading }),
    el('p', { className: 'help', textContent: t().regionsNote }),
  );
  if (state.facts.truncated) {
    box.append(el('p', { className: 'note', textContent: t().regionsTruncated }));
    return;
  }
  const list = el('ol', { id: 'region-list' });
  for (const r of state.regions) {
    const range = format(
      t().regionRange,
      hex8(r.first),
      hex8(r.last),
      (r.last - r.first + 1).toLocaleString(),
    );
    const li = el('li', {}, el('span', { textContent: range }));
    if (r.stored)
      li.append(' ', el('span', { className: 'help', textContent: `(${t().regionStored})` }));
    if (mostlyPadding) regionDownload(li, r);
    list.append(li);
  }
  box.append(list);
}

function showMostlyPadding(imageBytes, dataBytes) {
  const note = $('padding-note');
  const share = (100 * dataBytes) / imageBytes;
  note.textContent = format(
    t().mostlyPadding,
    sizeText(imageBytes),
    sizeText(dataBytes),
    share < 0.01 ? '< 0.01 %' : `${share.toFixed(2)} %`,
  );
  note.hidden = false;
}

/* A region's bytes under the download's name with the region's first
   address, and the command line that makes the region alone. */
function regionDownload(li, r) {
  const image = state.image;
  const { args, files, outputName } = state.answer;
  const stem = outputName.replace(/\.[^.]*$/, '');
  const name = `${stem}-${hex8(r.first)}${outputName.slice(stem.length)}`;
  const a = el('a', {
    href: blobUrl(image.bytes.subarray(r.first - image.start, r.last - image.start + 1)),
    download: name,
    textContent: format(t().regionDownload, name),
    className: 'region-download',
  });
  const names = files.map((f) => f.name);
  const command = el('code', { textContent: commandLine(regionArguments(args, r), names, name) });
  command.setAttribute('aria-label', `${t().regionCommand}: ${command.textContent}`);
  li.append(el('br'), a, command);
  if (r.stored && !storedAlike(args, r))
    li.append(el('p', { className: 'help region-differs', textContent: t().regionCheckDiffers }));
}
