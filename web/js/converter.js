/*
 * converter.js - the conversion call over the WebAssembly core, shared by
 * the npm package and the page's worker.
 *
 *   const { convert, crcCatalogue } = vorlaxeConverter(createVorlaxeCore);
 *   const r = await convert(hexBytes, ['-p', '00', '--crc=CRC-32', '--crc-at-end']);
 *   // or ['--strict', '-p', '00']
 *   r.status, r.image, r.stdout, r.stderr, r.baseAddress, r.stored, r.map, r.diagnostics
 *   // several files into one image, each read as if it were alone:
 *   await convert([{ name: 'boot.hex', hex: boot }, { name: 'app.hex', hex: app }], ['-p', 'FF'])
 *
 * The module is instantiated on the first call and kept; each call copies
 * the HEX bytes in, reads the options with vorlaxe_parse_options (the
 * letters, and the tool's --crc=NAME and --crc-at-end), runs
 * vorlaxe_convert (vorlaxe_convert_inputs for an array of named inputs)
 * and copies the results out, so nothing returned points
 * into the module's memory. The structs are read at the offsets the module
 * itself reports (vorlaxe_web_layout), never at numbers kept here; each
 * diagnostic carries its code's name as the module gives it (vorlaxe_code_name,
 * through the same layout's table of codes), and the severities and kinds
 * are the words of the layout's own lists. A module
 * that cannot be instantiated, memory that cannot be had for the input or
 * the results, and a module that died give the core's own answer to memory
 * it could not allocate: status 1 and "Can't allocate memory.", never an
 * exception.
 *
 * For the page, beside the npm package's calls: layout() (the module's
 * facts: the codes by name, the enums' words, the check values' sizes) and
 * outputName(input, extension), the console tool's name for the output.
 */
'use strict';

const VORLAXE_OUT_OF_MEMORY = "Can't allocate memory.\n";
/* The code of that answer, by its name, in the module's table; the number
   stands here only for a module that could not be instantiated at all (a
   code keeps its number for good, and the npm test holds the two to each
   other). */
const VORLAXE_OUT_OF_MEMORY_NAME = 'VORLAXE_E_OUT_OF_MEMORY';
const VORLAXE_OUT_OF_MEMORY_CODE_UNLOADED = 15;

/* The module, instantiated on the first call and kept in glue.instance;
   its layout, and the name of each code by number. */
function vorlaxeCore(glue) {
  if (!glue.instance) {
    glue.instance = glue.createCore({ print() {}, printErr() {} }).then((M) => {
      const layout = JSON.parse(vorlaxeText(M, M._vorlaxe_web_layout() >>> 0));
      if (layout.pointer !== 4 || layout.size_t !== 4)
        throw new Error('vorlaxe: the module is not a 32-bit one');
      glue.layout = layout;
      glue.codeNames = new Map(Object.entries(layout.codes).map(([name, code]) => [code, name]));
      return M;
    });
    glue.instance.catch(() => {
      glue.instance = null;
    });
  }
  return glue.instance;
}

/* The core's answer to memory it could not allocate; a fatal end is status
   2 under --strict. */
function vorlaxeOutOfMemory(glue, strict) {
  const code = glue.layout
    ? glue.layout.codes[VORLAXE_OUT_OF_MEMORY_NAME]
    : VORLAXE_OUT_OF_MEMORY_CODE_UNLOADED;
  return {
    status: strict ? 2 : 1,
    image: null,
    stdout: '',
    stderr: VORLAXE_OUT_OF_MEMORY,
    fatal: true,
    usageRefusal: false,
    baseAddress: 0,
    hasData: false,
    lowestAddress: 0,
    highestAddress: 0,
    stored: null,
    map: { ranges: [], truncated: false },
    diagnostics: [
      {
        code,
        name: VORLAXE_OUT_OF_MEMORY_NAME,
        severity: 'fatal',
        file: null,
        line: 0,
        offset: -1,
        address: null,
        text: VORLAXE_OUT_OF_MEMORY,
      },
    ],
    diagnosticTotal: 1,
    diagnosticsTruncated: false,
  };
}

/* A failure of the machine rather than of the caller: the module could not
   get memory, or ran into a trap and is no longer usable. */
function vorlaxeResourceFailure(error) {
  return (
    error instanceof RangeError ||
    (typeof WebAssembly !== 'undefined' && error instanceof WebAssembly.RuntimeError) ||
    /abort|memory|allocat/i.test(
      String(error && error.message !== undefined ? error.message : error),
    )
  );
}

/* Bytes as a Uint8Array: an ArrayBuffer or any view is taken as its
   bytes; null for anything else. */
function vorlaxeBytes(hex) {
  if (hex instanceof ArrayBuffer) return new Uint8Array(hex);
  if (ArrayBuffer.isView(hex) && !(hex instanceof Uint8Array))
    return new Uint8Array(hex.buffer, hex.byteOffset, hex.byteLength);
  return hex instanceof Uint8Array ? hex : null;
}

/* A merge's inputs, each { name, hex }: a name the messages can give (a
   string, not empty, without NUL: the core reads it as a C string) and
   its bytes. */
function vorlaxeCheckInputs(inputs) {
  if (!inputs.length) throw new TypeError('convert: a merge needs at least one input');
  return inputs.map((input) => {
    const name = input ? input.name : undefined;
    if (typeof name !== 'string' || name === '' || name.includes('\0'))
      throw new TypeError('convert: each input needs a name: a string, not empty, without NUL');
    const hex = vorlaxeBytes(input.hex);
    if (!hex) throw new TypeError(`convert: the HEX input ${name} must be a Uint8Array`);
    return { name, hex };
  });
}

/* The call as the run takes it: its inputs (one without a name, or a
   merge's), the options for the parse, the file starts, strict. */
function vorlaxeCheckArguments(hex, args, settings) {
  const merge = Array.isArray(hex);
  const inputs = merge ? vorlaxeCheckInputs(hex) : [{ name: null, hex: vorlaxeBytes(hex) }];
  if (!inputs[0].hex) throw new TypeError('convert: the HEX input must be a Uint8Array');
  if (args === undefined || args === null) args = [];
  if (!Array.isArray(args) || !args.every((a) => typeof a === 'string'))
    throw new TypeError('convert: the options must be an array of strings');
  const fileStarts = (settings && settings.fileStarts) || [];
  if (!Array.isArray(fileStarts) || !fileStarts.every((n) => Number.isSafeInteger(n) && n >= 0))
    throw new TypeError('convert: fileStarts must be an array of input offsets');
  /* A merge reads each input alone: there is no joined input to cut. */
  if (merge && fileStarts.length)
    throw new TypeError('convert: fileStarts is for one joined input, not for an array of inputs');
  /* --strict, as the console tool takes it anywhere among the options,
     is the typed call's strict: the parse too reads it. With an array the
     merge is the array's: the tool's --merge among the options says so
     again and is left out. */
  const strict = args.includes('--strict');
  const own = (a) => a !== '--strict' && !(merge && a === '--merge');
  return {
    merge,
    inputs,
    args: args.filter(own),
    fileStarts: [...fileStarts].sort((a, b) => a - b),
    strict,
  };
}

function vorlaxeText(M, pointer) {
  if (!pointer) return '';
  const heap = M.HEAPU8;
  let end = heap.indexOf(0, pointer);
  if (end < 0) end = heap.length;
  return new TextDecoder().decode(heap.subarray(pointer, end));
}

/* The members of one struct at the layout's offsets. */
function vorlaxeReader(view, at, offsets) {
  return {
    u32: (name) => view.getUint32(at + offsets[name], true),
    i32: (name) => view.getInt32(at + offsets[name], true),
    i64: (name) => Number(view.getBigInt64(at + offsets[name], true)),
    u64: (name) => Number(view.getBigUint64(at + offsets[name], true)),
  };
}

function vorlaxeReadRanges(layout, view, at, count) {
  const ranges = new Array(count);
  for (let i = 0; i < count; i++) {
    const r = vorlaxeReader(view, at + i * layout.range.size, layout.range);
    const earlierFirst = r.i64('earlier_first');
    ranges[i] = {
      kind: layout.range_kinds[r.u32('kind')] || 'data',
      file: r.u32('file'),
      first: r.u32('first'),
      last: r.u32('last'),
      line: r.i64('line'),
      firstOffset: r.i64('first_offset'),
      lastOffset: r.i64('last_offset'),
      earlier:
        earlierFirst < 0 ? null : { firstOffset: earlierFirst, lastOffset: r.i64('earlier_last') },
    };
  }
  return ranges;
}

/* Each diagnostic's input (a merge's diagnostic_files), or null for one
   about none and for every one of a conversion of one input (NULL). */
function vorlaxeReadDiagnostics(glue, M, view, c) {
  const layout = glue.layout;
  const at = c.u32('diagnostics');
  const count = c.u32('diagnostic_count');
  const files = c.u32('diagnostic_files');
  const diagnostics = new Array(count);
  for (let i = 0; i < count; i++) {
    const d = vorlaxeReader(view, at + i * layout.diagnostic.size, layout.diagnostic);
    const code = d.i32('code');
    const file = files ? view.getInt32(files + 4 * i, true) : -1;
    diagnostics[i] = {
      code,
      name: glue.codeNames.get(code) || null,
      severity: layout.severities[d.i32('severity')] || 'warning',
      file: file < 0 ? null : file,
      line: d.i64('line'),
      offset: d.i64('offset'),
      address: d.i32('has_address') ? d.u32('address') : null,
      text: vorlaxeText(M, d.u32('text')),
    };
  }
  return diagnostics;
}

/* The conversion struct at at, as the call's answer. */
function vorlaxeReadConversion(glue, M, at) {
  const layout = glue.layout;
  const heap = M.HEAPU8;
  const view = new DataView(heap.buffer);
  const c = vorlaxeReader(view, at, layout.conversion);
  const imageAt = c.u32('image');
  const storedKind = layout.stored_kinds[c.i32('stored_kind')] || null;
  return {
    status: c.i32('status'),
    image: imageAt ? heap.slice(imageAt, imageAt + c.u32('image_size')) : null,
    stdout: vorlaxeText(M, c.u32('out_text')),
    stderr: vorlaxeText(M, c.u32('err_text')),
    fatal: c.i32('fatal') !== 0,
    usageRefusal: c.i32('usage_refusal') !== 0,
    baseAddress: c.u32('base_address'),
    hasData: c.i32('has_data') !== 0,
    lowestAddress: c.u32('lowest_address'),
    highestAddress: c.u32('highest_address'),
    stored: storedKind && {
      kind: storedKind,
      address: c.u32('stored_address'),
      width: c.u32('stored_width'),
      value: c.u32('stored_value'),
    },
    map: {
      ranges: vorlaxeReadRanges(layout, view, c.u32('ranges'), c.u32('range_count')),
      truncated: c.i32('ranges_truncated') !== 0,
    },
    diagnostics: vorlaxeReadDiagnostics(glue, M, view, c),
    diagnosticTotal: c.u64('diagnostic_total'),
    diagnosticsTruncated: c.i32('diagnostics_truncated') !== 0,
    start: vorlaxeReadStart(layout, c),
  };
}

/* The last start record's entry point, as the JSON of the tool has it. */
function vorlaxeReadStart(layout, c) {
  const kind = layout.start_kinds[c.i32('start_kind')];
  const address = c.u32('start_address');
  const line = c.i64('start_line');
  if (kind === 'segment')
    return { kind, segment: c.u32('start_segment'), offset: c.u32('start_offset'), address, line };
  return kind ? { kind, address, line } : null;
}

/* One block of the module's memory for the options, the conversion, the
   file starts and the argument vector with its strings; null when there is
   no room. */
function vorlaxeArgumentBlock(glue, M, args, fileStarts) {
  const layout = glue.layout;
  const encoder = new TextEncoder();
  const argBytes = args.map((a) => encoder.encode(a + '\0'));
  const argLength = argBytes.reduce((n, b) => n + b.length, 0);
  const optionsSize = layout.options.size;
  const conversionSize = layout.conversion.size;
  const size = optionsSize + conversionSize + 8 * fileStarts.length + 4 * args.length + argLength;
  const block = M._malloc(size) >>> 0;
  if (!block) return null;
  const at = { block, options: block, conversion: block + optionsSize };
  at.starts = at.conversion + conversionSize;
  at.argv = at.starts + 8 * fileStarts.length;
  const heap = M.HEAPU8;
  const view = new DataView(heap.buffer);
  for (
    let i = 0, text = at.argv + 4 * args.length;
    i < args.length;
    text += argBytes[i].length, i++
  ) {
    view.setUint32(at.argv + 4 * i, text, true);
    heap.set(argBytes[i], text);
  }
  fileStarts.forEach((n, i) => view.setBigUint64(at.starts + 8 * i, BigInt(n), true));
  heap.fill(0, at.conversion, at.conversion + conversionSize);
  view.setUint32(at.conversion, conversionSize, true); /* its size member comes first */
  return at;
}

/* The inputs in the module's memory, one block: for a merge the array of
   vorlaxe_input (first: malloc's alignment holds for its pointers), the
   names, then the bytes; for one input its bytes alone. null when there
   is no room. */
function vorlaxeInputBlock(glue, M, call) {
  const layout = glue.layout.input;
  const encoder = new TextEncoder();
  const names = call.merge ? call.inputs.map((input) => encoder.encode(input.name + '\0')) : [];
  const tableSize = names.length * layout.size;
  const namesSize = names.reduce((n, b) => n + b.length, 0);
  const bytesSize = call.inputs.reduce((n, input) => n + input.hex.length, 0);
  const block = M._malloc(tableSize + namesSize + bytesSize || 1) >>> 0;
  if (!block) return null;
  const heap = M.HEAPU8;
  const view = new DataView(heap.buffer);
  let name = block + tableSize,
    bytes = name + namesSize;
  const hexAt = bytes;
  call.inputs.forEach((input, i) => {
    heap.set(input.hex, bytes);
    if (call.merge) {
      const entry = block + i * layout.size;
      heap.set(names[i], name);
      view.setUint32(entry + layout.name, name, true);
      view.setUint32(entry + layout.hex, bytes, true);
      view.setUint32(entry + layout.hex_size, input.hex.length, true);
      name += names[i].length;
    }
    bytes += input.hex.length;
  });
  return { block, hex: hexAt, size: bytesSize };
}

/* The options parsed, and the conversion when the parse took them: the
   merge of the inputs, or the one input. */
function vorlaxeParseAndConvert(glue, M, at, input, call) {
  const offsets = glue.layout.options;
  M._vorlaxe_options_init(at.options);
  if (call.strict) new DataView(M.HEAPU8.buffer).setInt32(at.options + offsets.strict, 1, true);
  if (M._vorlaxe_parse_options(call.args.length, at.argv, at.options, at.conversion) !== 0) return;
  const view = new DataView(M.HEAPU8.buffer);
  if (call.settings.map === false) view.setInt32(at.options + offsets.no_map, 1, true);
  if (call.fileStarts.length) {
    view.setUint32(at.options + offsets.file_starts, at.starts, true);
    view.setUint32(at.options + offsets.file_start_count, call.fileStarts.length, true);
  }
  if (call.merge)
    M._vorlaxe_convert_inputs(input.block, call.inputs.length, at.options, at.conversion);
  else M._vorlaxe_convert(input.hex, input.size, at.options, at.conversion);
}

/* One run inside the module; throws only when the module itself fails. */
function vorlaxeRun(glue, M, call) {
  const at = vorlaxeArgumentBlock(glue, M, call.args, call.fileStarts);
  if (!at) return vorlaxeOutOfMemory(glue, call.strict);
  const input = vorlaxeInputBlock(glue, M, call);
  if (!input) {
    M._free(at.block);
    return vorlaxeOutOfMemory(glue, call.strict);
  }
  vorlaxeParseAndConvert(glue, M, at, input, call);
  M._free(input.block);

  let result;
  try {
    result = vorlaxeReadConversion(glue, M, at.conversion);
  } catch (error) {
    if (!(error instanceof RangeError)) throw error;
    result = null; /* no room on the JavaScript side for the image */
  }
  M._vorlaxe_free_conversion(at.conversion);
  M._free(at.block);
  return result || vorlaxeOutOfMemory(glue, call.strict);
}

async function vorlaxeCall(glue, hex, args, settings) {
  const call = vorlaxeCheckArguments(hex, args, settings);
  call.settings = settings || {};
  let M;
  try {
    M = await vorlaxeCore(glue);
  } catch (error) {
    return vorlaxeOutOfMemory(glue, call.strict);
  }
  try {
    return vorlaxeRun(glue, M, call);
  } catch (error) {
    if (!vorlaxeResourceFailure(error)) throw error;
    glue.instance = null; /* start from a fresh module next time */
    return vorlaxeOutOfMemory(glue, call.strict);
  }
}

/* What read(M) takes from the module, or null when the module cannot be had. */
async function vorlaxeFromModule(glue, read) {
  try {
    const M = await vorlaxeCore(glue);
    return read(M);
  } catch (error) {
    return null;
  }
}

/* The name the console tool gives the output of input: -e's extension, or
   the default one; '' for a name it could not hold. */
function vorlaxeOutputName(M, input, extension) {
  const encoder = new TextEncoder();
  const strings = [input, extension].filter((s) => s !== undefined && s !== null);
  const bytes = strings.map((s) => encoder.encode(s + '\0'));
  const block = M._malloc(bytes.reduce((n, b) => n + b.length, 0)) >>> 0;
  if (!block) return null;
  M.HEAPU8.set(bytes[0], block);
  if (bytes[1]) M.HEAPU8.set(bytes[1], block + bytes[0].length);
  const name = vorlaxeText(
    M,
    M._vorlaxe_web_output_name(block, bytes[1] ? block + bytes[0].length : 0) >>> 0,
  );
  M._free(block);
  return name;
}

function vorlaxeConverter(createCore) {
  const glue = { createCore, instance: null, layout: null, codeNames: null };
  return {
    /* Resolves to the run's answer (see index.d.ts). hex: the bytes, or
       an array of inputs { name, hex } to merge, each read as if it were
       alone (vorlaxe_convert_inputs). settings.fileStarts: input offsets
       where another joined file begins; no map range is joined across
       one. settings.map false: no map (a large input's passes may then
       use every processor). */
    convert: (hex, args, settings) => vorlaxeCall(glue, hex, args, settings),
    /* The CRCs known by name, as --crc=NAME takes them (see index.d.ts);
       null when the module cannot be had. */
    crcCatalogue: () =>
      vorlaxeFromModule(glue, (M) =>
        JSON.parse(vorlaxeText(M, M._vorlaxe_web_crc_catalogue() >>> 0)),
      ),
    version: () => vorlaxeFromModule(glue, (M) => vorlaxeText(M, M._vorlaxe_version() >>> 0)),
    /* The module's facts for the page (vorlaxe_web_layout): the codes by
       name, the enums' words, the check values' sizes. */
    layout: () => vorlaxeFromModule(glue, () => glue.layout),
    /* The output name the console tool gives input (see index.d.ts). */
    outputName: (input, extension) =>
      vorlaxeFromModule(glue, (M) => vorlaxeOutputName(M, String(input), extension)),
  };
}

if (typeof module === 'object' && module.exports) module.exports = vorlaxeConverter;
