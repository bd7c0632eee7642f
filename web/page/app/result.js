/*
 * result.js - the result: the status line (an overlap between merged
 * files in it), the facts, the download, and the run's messages (on the
 * Chinese page each with what its code means).
 */
'use strict';

function setStatus(text, kind) {
  const status = $('status');
  status.textContent = text;
  status.className = kind;
  status.dataset.run = String(state.runs);
}

/* An image counts as mostly padding above 1 MiB with less than 1 % data;
   data separated by at least 64 KiB of padding forms separate regions. */
const MOSTLY_PADDING_SIZE = 1 << 20;
const MOSTLY_PADDING_SHARE = 0.01;
const REGION_GAP = 0x10000;

function sizeText(n) {
  if (n >= 1 << 20) return `${(n / (1 << 20)).toFixed(1)} MiB`;
  if (n >= 1 << 10) return `${(n / (1 << 10)).toFixed(1)} KiB`;
  return `${n.toLocaleString()} ${t().bytes}`;
}

function blobUrl(bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  state.downloadUrls.push(url);
  return url;
}

/* The result of state.answer (none: the page as before any run, or a run
   that failed before the core answered), and the regions, map and hex
   view drawn from it. */
function renderResult() {
  clearResult();
  const answer = state.answer;
  if (!answer) {
    if (!state.runs) setStatus(t().resultEmpty, 'empty');
    renderMap();
    renderHex();
    return;
  }
  const known = factsOf(answer);
  state.facts = known;
  showStatus(answer.result, known);
  showFacts(answer.result, known);
  showDownload(answer);
  showMessages(known);
  buildImage();
  renderRegions();
  renderMap();
  renderHex();
}

/* Nothing of an earlier run stays: its downloads' URLs revoked. */
function clearResult() {
  const link = $('download');
  for (const url of state.downloadUrls) URL.revokeObjectURL(url);
  state.downloadUrls = [];
  $('facts').textContent = '';
  $('messages').textContent = '';
  $('regions').textContent = '';
  $('padding-note').hidden = true;
  link.hidden = true;
  link.removeAttribute('href');
  link.removeAttribute('download');
  state.facts = null;
  state.image = null;
  state.drawn = [];
  state.regions = [];
  state.downloadName = null;
}

function showStatus(result, known) {
  let words;
  let kind = 'fail';
  /* Merged files that write the same bytes: a warning to the tool, but
     rarely what was meant. */
  if (result.status === 0 && known.overlapBetween !== null) {
    words = (t().doneWithOverlap.trim() + ' ' + known.overlapBetween).trim();
    kind = 'warn';
  } else if (result.status === 0) {
    words = t().done.trim();
    kind = 'ok';
  }
  /* An image with status 1: the input had errors; the first one, as the
     window program shows it. */
  else if (result.image) words = t().doneWithErrors.trim() + ' ' + known.firstError;
  /* No image and no fatal error: --strict refused it for its first error. */
  else words = t().failed.trim() + ' ' + (result.fatal ? known.fatalText : known.firstError);
  setStatus(`${format(t().run, state.runs)}: ${words} (${t().exitStatus} ${result.status})`, kind);
}

/* A run without an image shows no facts: nothing of an earlier run, and
   nothing that could be taken for an image's. */
function showFacts(result, known) {
  if (!result.image) return;
  const fact = (term, value) =>
    $('facts').append(el('dt', { textContent: term }), el('dd', { textContent: value }));
  fact(t().fStatus, String(result.status));
  if (known.base !== null) fact(t().fBase, `0x${hex8(known.base)}`);
  if (known.lowest !== null) fact(t().fFirst, `0x${hex8(known.lowest)}`);
  if (known.highest !== null) fact(t().fLast, `0x${hex8(known.highest)}`);
  const size = result.image.length;
  fact(t().fSize, `${size.toLocaleString()} ${t().bytes} (0x${hexN(size)})`);
  if (known.storedText.length) fact(t().fStored, known.storedText.join('; '));
}

/* The image under the name the console tool would give it. */
function showDownload(answer) {
  const link = $('download');
  if (answer.result.image) {
    state.downloadName = answer.outputName;
    link.href = blobUrl(answer.result.image);
    link.download = state.downloadName;
    link.textContent = format(t().download, state.downloadName);
  } else {
    link.textContent = t().noOutput;
  }
  link.hidden = false;
}

/* The run's text: standard error open, standard output folded. */
function showMessages(known) {
  const messages = $('messages');
  if (known.errorLines.length || known.outLines.length)
    messages.append(el('h3', { textContent: t().messagesHeading }));
  if (known.errorLines.length) {
    const pre = el('pre', { className: 'stderr', tabIndex: 0 });
    messages.append(
      el('h4', { className: 'visually-hidden', textContent: t().stderrHeading }),
      fillLines(pre, readable(known.errorLines, known.errorsLeftOut)),
    );
  }
  if (known.outLines.length) {
    const pre = el('pre', { className: 'stdout', tabIndex: 0 });
    messages.append(
      el(
        'details',
        {},
        el('summary', { textContent: t().stdoutHeading }),
        fillLines(pre, readable(known.outLines)),
      ),
    );
  }
  for (const pre of messages.querySelectorAll('pre'))
    pre.setAttribute(
      'aria-label',
      pre.className === 'stderr' ? t().stderrHeading : t().stdoutHeading,
    );
}
