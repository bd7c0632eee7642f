/*
 * convert.js - a conversion: the files read with progress, the run in
 * the worker, and the result shown.
 */
'use strict';

function showProgress(text, fraction) {
  $('progress').hidden = false;
  $('progress-text').textContent = text;
  const bar = $('progress-bar');
  if (fraction === undefined) bar.removeAttribute('value');
  else bar.value = fraction;
}

/* A run of the chosen files with the options as they stand; one at a time. */
async function runConversion() {
  if (state.busy) return;
  if (!state.files.length) {
    state.runs++;
    state.answer = null;
    renderResult();
    setStatus(`${format(t().run, state.runs)}: ${t().noFile.trim()}`, 'fail');
    showResult();
    return;
  }
  state.busy = true;
  $('convert').disabled = true;
  const progress = startProgress();
  try {
    await convertFiles(await readFiles(progress), progress);
  } catch (error) {
    state.runs++;
    state.answer = null;
    renderResult();
    setStatus(`${format(t().run, state.runs)}: ${t().failed}${error.message}`, 'fail');
  } finally {
    clearInterval(state.progressTimer);
    state.phase = null;
    $('progress').hidden = true;
    state.busy = false;
    $('convert').disabled = false;
  }
  showResult();
}

/* The progress line, ticking every 100 ms: what the run does (text), how
   far (fraction; undefined while the worker converts) and for how long. */
function startProgress() {
  const progress = { started: performance.now(), text: t().reading, fraction: 0 };
  state.phase = 'reading';
  const tick = () => {
    const seconds = ((performance.now() - progress.started) / 1000).toFixed(1);
    showProgress(`${progress.text} ${t().elapsed} ${seconds} s`, progress.fraction);
  };
  state.progressTimer = setInterval(tick, 100);
  tick();
  return progress;
}

/* The chosen files' bytes, in the order of the list. */
async function readFiles(progress) {
  const total = state.files.reduce((n, f) => n + f.file.size, 0) || 1;
  let read = 0;
  const files = [];
  for (const f of state.files) {
    const bytes = await readFile(f.file, (n) => {
      read += n;
      progress.fraction = read / total;
    });
    files.push({ name: f.name, bytes: bytes.buffer });
  }
  return files;
}

/* The run in the worker, and its answer shown. */
async function convertFiles(files, progress) {
  progress.text = t().converting;
  state.phase = 'converting';
  progress.fraction = undefined;
  const args = optionArguments();
  const names = state.files.map((f) => f.name);
  const output =
    names.length > 1
      ? { name: mergedOutputName(args) }
      : { input: inputName(names), extension: extensionOf(args) };
  const onPhase = (message) => {
    if (message.phase === 'converting') progress.text = t().converting;
  };
  const transfer = files.map((f) => f.bytes);
  const answer = await ask({ kind: 'run', files, args, output }, transfer, onPhase);
  progress.text = t().preparing;
  state.phase = 'preparing';
  answer.args = args;
  state.runs++;
  state.answer = answer;
  renderResult();
  state.timing.downloadAt = performance.now();
  state.timing.convertMs = answer.milliseconds;
  state.timing.totalMs = state.timing.downloadAt - progress.started;
}
$('convert').addEventListener('click', runConversion);

/* The result's heading into view (unless it is in view already) and the
   focus on it, so that the keyboard and a screen reader go on from there. */
function showResult() {
  const heading = $('result-heading');
  heading.focus({ preventScroll: true });
  const box = heading.getBoundingClientRect();
  const bar = getComputedStyle($('actions')).position === 'fixed' ? $('actions').offsetHeight : 0;
  if (box.top < 0 || box.bottom > innerHeight - bar)
    heading.scrollIntoView({ block: 'start', behavior: reducedMotion() ? 'auto' : 'smooth' });
}
