/*
 * files.js - the chosen HEX files: the list in merge order with its
 * buttons, the chooser and the drop zone, and reading a file's bytes.
 */
'use strict';

/* Colours of the files' data in the map (3:1 or more against white). */
const FILE_COLOURS = ['#2e7d4f', '#1f5fbf', '#8a3ab9', '#a0522d', '#00798c', '#b0306a'];
const fileColour = (i) => FILE_COLOURS[(i < 0 ? 0 : i) % FILE_COLOURS.length];

function setFiles(list, append) {
  const added = Array.from(list).map((file) => ({ name: file.name, file }));
  state.files = append ? state.files.concat(added) : added;
  state.timing = { filesAt: performance.now() };
  renderFiles();
  renderCommand();
}

function renderFiles(focus) {
  const ol = $('file-list');
  ol.textContent = '';
  const many = state.files.length > 1;
  state.files.forEach((f, i) => {
    const li = el('li');
    if (many) li.append(el('i', { className: 'swatch', style: `background:${fileColour(i)}` }));
    li.append(
      el('span', {
        className: 'name',
        textContent: `${f.name} (${f.file.size.toLocaleString()} ${t().bytes})`,
      }),
    );
    const button = (key, label, action, disabled) => {
      const b = el('button', { type: 'button', textContent: t()[key], disabled });
      b.dataset.action = key;
      b.setAttribute('aria-label', format(label, f.name));
      b.onclick = () => {
        action();
      };
      li.append(b);
    };
    const move = (to) => () => {
      const [moved] = state.files.splice(i, 1);
      state.files.splice(to, 0, moved);
      renderFiles({ index: to, action: to < i ? 'moveUp' : 'moveDown' });
      renderCommand();
      $('file-news').textContent = format(t().moved, moved.name, to + 1);
    };
    button('moveUp', t().moveUpNamed, move(i - 1), i === 0);
    button('moveDown', t().moveDownNamed, move(i + 1), i === state.files.length - 1);
    button(
      'remove',
      t().removeNamed,
      () => {
        const [gone] = state.files.splice(i, 1);
        renderFiles({ index: Math.min(i, state.files.length - 1), action: 'remove' });
        renderCommand();
        $('file-news').textContent = format(t().removed, gone.name);
      },
      false,
    );
    ol.appendChild(li);
  });
  /* Keep the keyboard where it was: on the same button of the moved file,
     or the nearest one that can still be pressed. */
  if (focus) {
    const li = ol.children[focus.index];
    if (!li) {
      $('choose').focus();
      return;
    }
    const wanted =
      li.querySelector(`button[data-action="${focus.action}"]:not([disabled])`) ||
      li.querySelector('button:not([disabled])');
    if (wanted) wanted.focus();
  }
}

$('file').addEventListener('change', (event) => setFiles(event.target.files, false));
const drop = $('drop');
/* The whole drop zone opens the chooser; its button is the keyboard's way
   (Enter and Space, as any button). */
$('choose').addEventListener('click', () => $('file').click());
drop.addEventListener('click', (event) => {
  if (event.target === drop || event.target.id === 'drop-hint') $('file').click();
});
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length) setFiles(event.dataTransfer.files, true);
});

/* A file's bytes, reporting progress as they come. */
async function readFile(file, onBytes) {
  const bytes = new Uint8Array(file.size);
  if (!file.stream) {
    bytes.set(new Uint8Array(await file.arrayBuffer()));
    onBytes(file.size);
    return bytes;
  }
  const reader = file.stream().getReader();
  let at = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    bytes.set(value, at);
    at += value.length;
    onBytes(value.length);
  }
  return at === bytes.length ? bytes : bytes.subarray(0, at);
}
