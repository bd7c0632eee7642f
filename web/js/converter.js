/*
 * converter.js - the conversion call over the WebAssembly core, shared by
 * the npm package and the page's worker.
 *
 *   const { convert, crcCatalogue } = vorlaxeConverter(createVorlaxeCore);
 *   const r = await convert(hexBytes, ['-p', '00', '--crc=CRC-32', '--crc-at-end']);
 *   // or ['--strict', '-p', '00']
 *   r.status, r.image, r.stdout, r.stderr, r.baseAddress, r.stored, r.map, r.diagnostics
 *
 * The module is instantiated on the first call and kept; each call copies
 * the HEX bytes in, reads the options with vorlaxe_parse_options (the
 * letters, and the tool's --crc=NAME and --crc-at-end), runs
 * vorlaxe_convert and copies the results out, so nothing returned points
 * into the module's memory. The structs are read at the offsets the module
 * itself reports (vorlaxe_web_layout), never at numbers kept here; each
 * diagnostic carries its code's name as the module gives it (vorlaxe_code_name,
 * through the same layout's table of codes). A module
 * that cannot be instantiated, memory that cannot be had for the input or
 * the results, and a module that died give the core's own answer to memory
 * it could not allocate: status 1 and "Can't allocate memory.", never an
 * exception.
 */
'use strict';

function vorlaxeConverter(createCore) {
  const OUT_OF_MEMORY = "Can't allocate memory.\n";
  /* The code of that answer, by its name, in the module's table; the number
     stands here only for a module that could not be instantiated at all
     (a code keeps its number for good, and the npm test holds the two to
     each other). */
  const OUT_OF_MEMORY_NAME = 'VORLAXE_E_OUT_OF_MEMORY';
  const OUT_OF_MEMORY_CODE_UNLOADED = 15;
  const RANGE_KINDS = ['data', 'overlap', 'skipped'];
  const SEVERITIES = ['trace', 'warning', 'error', 'fatal'];
  const STORED_KINDS = [null, 'check', 'forced'];
  let instance = null;
  let layout = null;
  let codeNames = null; /* the name of each code, by number */

  function core() {
    if (!instance) {
      instance = createCore({ print() {}, printErr() {} }).then((M) => {
        layout = JSON.parse(text(M, M._vorlaxe_web_layout() >>> 0));
        codeNames = new Map(Object.entries(layout.codes).map(([name, code]) => [code, name]));
        if (layout.pointer !== 4 || layout.size_t !== 4)
          throw new Error('vorlaxe: the module is not a 32-bit one');
        return M;
      });
      instance.catch(() => { instance = null; });
    }
    return instance;
  }

  /* A fatal end is status 2 under --strict. */
  function outOfMemory(strict) {
    return {
      status: strict ? 2 : 1, image: null, stdout: '', stderr: OUT_OF_MEMORY, fatal: true, usageRefusal: false,
      baseAddress: 0, hasData: false, lowestAddress: 0, highestAddress: 0, stored: null,
      map: { ranges: [], truncated: false },
      diagnostics: [{
        code: layout ? layout.codes[OUT_OF_MEMORY_NAME] : OUT_OF_MEMORY_CODE_UNLOADED, name: OUT_OF_MEMORY_NAME,
        severity: 'fatal', line: 0, offset: -1, address: null, text: OUT_OF_MEMORY,
      }],
      diagnosticTotal: 1, diagnosticsTruncated: false,
    };
  }

  /* A failure of the machine rather than of the caller: the module could not
     get memory, or ran into a trap and is no longer usable. */
  function isResourceFailure(error) {
    return error instanceof RangeError ||
      (typeof WebAssembly !== 'undefined' && error instanceof WebAssembly.RuntimeError) ||
      /abort|memory|allocat/i.test(String(error && error.message !== undefined ? error.message : error));
  }

  function checkArguments(hex, args, settings) {
    if (hex instanceof ArrayBuffer) hex = new Uint8Array(hex);
    else if (ArrayBuffer.isView(hex) && !(hex instanceof Uint8Array))
      hex = new Uint8Array(hex.buffer, hex.byteOffset, hex.byteLength);
    if (!(hex instanceof Uint8Array)) throw new TypeError('convert: the HEX input must be a Uint8Array');
    if (args === undefined || args === null) args = [];
    if (!Array.isArray(args) || !args.every((a) => typeof a === 'string'))
      throw new TypeError('convert: the options must be an array of strings');
    const fileStarts = (settings && settings.fileStarts) || [];
    if (!Array.isArray(fileStarts) || !fileStarts.every((n) => Number.isSafeInteger(n) && n >= 0))
      throw new TypeError('convert: fileStarts must be an array of input offsets');
    /* --strict, as the console tool takes it anywhere among the options,
       is the typed call's strict: the parse too reads it. */
    const strict = args.includes('--strict');
    return [hex, args.filter((a) => a !== '--strict'), [...fileStarts].sort((a, b) => a - b), strict];
  }

  function text(M, pointer) {
    if (!pointer) return '';
    const heap = M.HEAPU8;
    let end = heap.indexOf(0, pointer);
    if (end < 0) end = heap.length;
    return new TextDecoder().decode(heap.subarray(pointer, end));
  }

  /* The members of one struct at the layout's offsets. */
  function reader(view, at, offsets) {
    return {
      u32: (name) => view.getUint32(at + offsets[name], true),
      i32: (name) => view.getInt32(at + offsets[name], true),
      i64: (name) => Number(view.getBigInt64(at + offsets[name], true)),
      u64: (name) => Number(view.getBigUint64(at + offsets[name], true)),
    };
  }

  function readRanges(view, at, count) {
    const ranges = new Array(count);
    for (let i = 0; i < count; i++) {
      const r = reader(view, at + i * layout.range.size, layout.range);
      const earlierFirst = r.i64('earlier_first');
      ranges[i] = {
        kind: RANGE_KINDS[r.u32('kind')] || 'data', first: r.u32('first'), last: r.u32('last'),
        line: r.i64('line'), firstOffset: r.i64('first_offset'), lastOffset: r.i64('last_offset'),
        earlier: earlierFirst < 0 ? null : { firstOffset: earlierFirst, lastOffset: r.i64('earlier_last') },
      };
    }
    return ranges;
  }

  function readDiagnostics(M, view, at, count) {
    const diagnostics = new Array(count);
    for (let i = 0; i < count; i++) {
      const d = reader(view, at + i * layout.diagnostic.size, layout.diagnostic);
      const code = d.i32('code');
      diagnostics[i] = {
        code, name: codeNames.get(code) || null, severity: SEVERITIES[d.i32('severity')] || 'warning',
        line: d.i64('line'), offset: d.i64('offset'),
        address: d.i32('has_address') ? d.u32('address') : null,
        text: text(M, d.u32('text')),
      };
    }
    return diagnostics;
  }

  /* The conversion struct at at, as the call's answer. */
  function readConversion(M, at) {
    const heap = M.HEAPU8;
    const view = new DataView(heap.buffer);
    const c = reader(view, at, layout.conversion);
    const imageAt = c.u32('image');
    const storedKind = STORED_KINDS[c.i32('stored_kind')] || null;
    return {
      status: c.i32('status'),
      image: imageAt ? heap.slice(imageAt, imageAt + c.u32('image_size')) : null,
      stdout: text(M, c.u32('out_text')),
      stderr: text(M, c.u32('err_text')),
      fatal: c.i32('fatal') !== 0,
      usageRefusal: c.i32('usage_refusal') !== 0,
      baseAddress: c.u32('base_address'),
      hasData: c.i32('has_data') !== 0,
      lowestAddress: c.u32('lowest_address'),
      highestAddress: c.u32('highest_address'),
      stored: storedKind && {
        kind: storedKind, address: c.u32('stored_address'), width: c.u32('stored_width'),
        value: c.u32('stored_value'),
      },
      map: {
        ranges: readRanges(view, c.u32('ranges'), c.u32('range_count')),
        truncated: c.i32('ranges_truncated') !== 0,
      },
      diagnostics: readDiagnostics(M, view, c.u32('diagnostics'), c.u32('diagnostic_count')),
      diagnosticTotal: c.u64('diagnostic_total'),
      diagnosticsTruncated: c.i32('diagnostics_truncated') !== 0,
      start: readStart(c),
    };
  }

  /* The last start record's entry point, as the JSON of the tool has it. */
  function readStart(c) {
    const kind = c.i32('start_kind'), address = c.u32('start_address'), line = c.i64('start_line');
    if (kind === 1) return { kind: 'segment', segment: c.u32('start_segment'), offset: c.u32('start_offset'), address, line };
    return kind === 2 ? { kind: 'linear', address, line } : null;
  }

  /* One run inside the module; throws only when the module itself fails. */
  function run(M, hex, args, fileStarts, settings, strict) {
    const encoder = new TextEncoder();
    const argBytes = args.map((a) => encoder.encode(a + '\0'));
    const argLength = argBytes.reduce((n, b) => n + b.length, 0);
    const optionsSize = layout.options.size, conversionSize = layout.conversion.size;
    const block = M._malloc(optionsSize + conversionSize + 8 * fileStarts.length + 4 * args.length + argLength) >>> 0;
    if (!block) return outOfMemory(strict);
    const input = M._malloc(hex.length || 1) >>> 0;
    if (!input) {
      M._free(block);
      return outOfMemory(strict);
    }
    const optionsAt = block, conversionAt = block + optionsSize;
    const startsAt = conversionAt + conversionSize, argvAt = startsAt + 8 * fileStarts.length;
    let heap = M.HEAPU8;
    heap.set(hex, input);
    let view = new DataView(heap.buffer);
    for (let i = 0, at = argvAt + 4 * args.length; i < args.length; at += argBytes[i].length, i++) {
      view.setUint32(argvAt + 4 * i, at, true);
      heap.set(argBytes[i], at);
    }
    fileStarts.forEach((n, i) => view.setBigUint64(startsAt + 8 * i, BigInt(n), true));
    heap.fill(0, conversionAt, conversionAt + conversionSize);
    view.setUint32(conversionAt, conversionSize, true); /* its size member comes first */
    M._vorlaxe_options_init(optionsAt);
    if (strict) view.setInt32(optionsAt + layout.options.strict, 1, true);

    if (M._vorlaxe_parse_options(args.length, argvAt, optionsAt, conversionAt) === 0) {
      view = new DataView(M.HEAPU8.buffer);
      if (settings.map === false) view.setInt32(optionsAt + layout.options.no_map, 1, true);
      if (fileStarts.length) {
        view.setUint32(optionsAt + layout.options.file_starts, startsAt, true);
        view.setUint32(optionsAt + layout.options.file_start_count, fileStarts.length, true);
      }
      M._vorlaxe_convert(input, hex.length, optionsAt, conversionAt);
    }
    M._free(input);

    let result;
    try {
      result = readConversion(M, conversionAt);
    } catch (error) {
      if (!(error instanceof RangeError)) throw error;
      result = null; /* no room on the JavaScript side for the image */
    }
    M._vorlaxe_free_conversion(conversionAt);
    M._free(block);
    return result || outOfMemory(strict);
  }

  async function call(hex, args, settings) {
    let fileStarts, strict;
    [hex, args, fileStarts, strict] = checkArguments(hex, args, settings);
    let M;
    try {
      M = await core();
    } catch (error) {
      return outOfMemory(strict);
    }
    try {
      return run(M, hex, args, fileStarts, settings || {}, strict);
    } catch (error) {
      if (!isResourceFailure(error)) throw error;
      instance = null; /* start from a fresh module next time */
      return outOfMemory(strict);
    }
  }

  return {
    /* Resolves to the run's answer (see index.d.ts). settings.fileStarts:
       input offsets where another joined file begins; no map range is
       joined across one. settings.map false: no map (a large input's
       passes may then use every processor). */
    convert: (hex, args, settings) => call(hex, args, settings),
    /* The CRCs known by name, as --crc=NAME takes them (see index.d.ts);
       null when the module cannot be had. */
    crcCatalogue: async () => {
      try {
        const M = await core();
        return JSON.parse(text(M, M._vorlaxe_web_crc_catalogue() >>> 0));
      } catch (error) {
        return null;
      }
    },
    version: async () => {
      try {
        const M = await core();
        return text(M, M._vorlaxe_version() >>> 0);
      } catch (error) {
        return null;
      }
    },
  };
}

if (typeof module === 'object' && module.exports) module.exports = vorlaxeConverter;
