/*
 * command.js - the command line that does what the page does, as the
 * person would type it, and its copy button.
 */
'use strict';

const quote = (word) =>
  /^[A-Za-z0-9_.,:\/+=-]+$/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`;

/* The output's extension the options give (-e), or null for the core's own. */
function extensionOf(args) {
  const e = args.indexOf('-e');
  return e >= 0 && args[e + 1] ? args[e + 1] : null;
}

/* The input the command line names: the file, or the files joined. */
function inputName(names) {
  return names.length > 1 ? 'merged.hex' : names[0] || 'app.hex';
}

function commandLine(args, names) {
  const options = ['-b', ...args].map(quote).join(' ');
  if (names.length > 1)
    return `cat ${names.map(quote).join(' ')} > merged.hex && vorlaxe ${options} merged.hex`;
  return `vorlaxe ${options} ${quote(inputName(names))}`;
}

function renderCommand() {
  $('command').textContent = commandLine(
    optionArguments(),
    state.files.map((f) => f.name),
  );
}

$('copy-command').addEventListener('click', async () => {
  const text = $('command').textContent;
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    /* no clipboard on file:// in some browsers: select it instead */
    const range = document.createRange();
    range.selectNodeContents($('command'));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    document.execCommand('copy');
  }
  $('copy-command').textContent = t().copied;
  setTimeout(() => {
    $('copy-command').textContent = t().copy;
  }, 1200);
});
