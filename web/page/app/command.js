/*
 * command.js - the command line that does what the page does, as the
 * person would type it (several files: the tool's --merge), and its copy
 * button.
 */
'use strict';

const quote = (word) =>
  /^[A-Za-z0-9_.,:\/+=-]+$/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`;

/* The output's extension the options give (-e), or null for the core's own. */
function extensionOf(args) {
  const e = args.indexOf('-e');
  return e >= 0 && args[e + 1] ? args[e + 1] : null;
}

/* The one input a command line without --merge names. */
function inputName(names) {
  return names[0] || 'app.hex';
}

/* The output of a merge, which its command line names (--output): merged
   with the extension -e gives, or else the core's own. */
function mergedOutputName(args) {
  return `merged.${extensionOf(args) || CORE_FACTS.outputExtension}`;
}

/* A file name as an input word: one that begins with - would be read as
   an option. */
const inputWord = (name) => quote(name.startsWith('-') ? `./${name}` : name);

/* The tool's command line: one file as it converts one (-b: nothing
   asked), several merged by --merge into the output it names, each file
   read as if it were alone; output: a merge's own name for it. */
function commandLine(args, names, output) {
  if (names.length > 1) {
    const options = ['--merge', ...args, `--output=${output || mergedOutputName(args)}`];
    return `vorlaxe ${options.map(quote).join(' ')} ${names.map(inputWord).join(' ')}`;
  }
  return `vorlaxe ${['-b', ...args].map(quote).join(' ')} ${inputWord(inputName(names))}`;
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
