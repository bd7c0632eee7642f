/*
 * converter.js - the conversion call over the WebAssembly core, shared by
 * the npm package and the page's worker.
 *
 *   const { convert } = vorlaxeConverter(createVorlaxeCore);
 *   const { status, image, stdout, stderr } = await convert(hexBytes, ['-p', '00']);
 *
 * The module is instantiated on the first call and kept; each call copies
 * the HEX bytes in, runs vorlaxe_convert_buffer and copies the results out,
 * so nothing returned points into the module's memory. A module that cannot
 * be instantiated, memory that cannot be had for the input or the results,
 * and a module that died give the core's own answer to memory it could not
 * allocate: status 1 and "Can't allocate memory.", never an exception.
 */
'use strict';

function vorlaxeConverter(createCore) {
  const OUT_OF_MEMORY = "Can't allocate memory.\n";
  const RESULT_SIZE = 20; /* vorlaxe_result on wasm32: int, pointer, size_t, pointer, pointer */
  const MAP_SIZE = 12;    /* vorlaxe_map: pointer, size_t, int */
  let instance = null;

  function core() {
    if (!instance) {
      instance = createCore({ print() {}, printErr() {} });
      instance.catch(() => { instance = null; });
    }
    return instance;
  }

  function outOfMemory(mapped) {
    const result = { status: 1, image: null, stdout: '', stderr: OUT_OF_MEMORY };
    return mapped ? { result, map: { ranges: new Uint32Array(0), truncated: false } } : result;
  }

  /* A failure of the machine rather than of the caller: the module could not
     get memory, or ran into a trap and is no longer usable. */
  function isResourceFailure(error) {
    return error instanceof RangeError ||
      (typeof WebAssembly !== 'undefined' && error instanceof WebAssembly.RuntimeError) ||
      /abort|memory|allocat/i.test(String(error && error.message !== undefined ? error.message : error));
  }

  function checkArguments(hex, args) {
    if (hex instanceof ArrayBuffer) hex = new Uint8Array(hex);
    else if (ArrayBuffer.isView(hex) && !(hex instanceof Uint8Array))
      hex = new Uint8Array(hex.buffer, hex.byteOffset, hex.byteLength);
    if (!(hex instanceof Uint8Array)) throw new TypeError('convert: the HEX input must be a Uint8Array');
    if (args === undefined || args === null) args = [];
    if (!Array.isArray(args) || !args.every((a) => typeof a === 'string'))
      throw new TypeError('convert: the options must be an array of strings');
    return [hex, args];
  }

  function text(M, pointer) {
    if (!pointer) return '';
    const heap = M.HEAPU8;
    let end = heap.indexOf(0, pointer);
    if (end < 0) end = heap.length;
    return new TextDecoder().decode(heap.subarray(pointer, end));
  }

  /* One run inside the module; throws only when the module itself fails. */
  function run(M, hex, args, mapped) {
    const encoder = new TextEncoder();
    const argBytes = args.map((a) => encoder.encode(a + '\0'));
    const argLength = argBytes.reduce((n, b) => n + b.length, 0);
    const block = M._malloc(RESULT_SIZE + MAP_SIZE + 4 * args.length + argLength) >>> 0;
    if (!block) return outOfMemory(mapped);
    const input = M._malloc(hex.length || 1) >>> 0;
    if (!input) {
      M._free(block);
      return outOfMemory(mapped);
    }
    const resultAt = block, mapAt = block + RESULT_SIZE, argvAt = mapAt + MAP_SIZE;
    let heap = M.HEAPU8;
    heap.set(hex, input);
    let view = new DataView(heap.buffer);
    for (let i = 0, at = argvAt + 4 * args.length; i < args.length; at += argBytes[i].length, i++) {
      view.setUint32(argvAt + 4 * i, at, true);
      heap.set(argBytes[i], at);
    }

    if (mapped)
      M._vorlaxe_convert_buffer_mapped(input, hex.length, args.length, argvAt, resultAt, mapAt);
    else
      M._vorlaxe_convert_buffer(input, hex.length, args.length, argvAt, resultAt);
    M._free(input);

    heap = M.HEAPU8; /* the run may have grown the memory */
    view = new DataView(heap.buffer);
    const imageAt = view.getUint32(resultAt + 4, true);
    const imageSize = view.getUint32(resultAt + 8, true);
    let result;
    try {
      result = {
        status: view.getInt32(resultAt, true),
        image: imageAt ? heap.slice(imageAt, imageAt + imageSize) : null,
        stdout: text(M, view.getUint32(resultAt + 12, true)),
        stderr: text(M, view.getUint32(resultAt + 16, true)),
      };
    } catch (error) {
      if (!(error instanceof RangeError)) throw error;
      result = null; /* no room on the JavaScript side for the image */
    }
    let map = null;
    if (mapped) {
      const rangesAt = view.getUint32(mapAt, true);
      const count = view.getUint32(mapAt + 4, true);
      map = {
        /* first, last, kind, line for each range, in the order the run met them */
        ranges: rangesAt ? new Uint32Array(heap.slice(rangesAt, rangesAt + 16 * count).buffer) : new Uint32Array(0),
        truncated: view.getInt32(mapAt + 8, true) !== 0,
      };
      M._vorlaxe_free_map(mapAt);
    }
    M._vorlaxe_free_result(resultAt);
    M._free(block);
    if (!result) return outOfMemory(mapped);
    return mapped ? { result, map } : result;
  }

  async function call(hex, args, mapped) {
    [hex, args] = checkArguments(hex, args);
    let M;
    try {
      M = await core();
    } catch (error) {
      return outOfMemory(mapped);
    }
    try {
      return run(M, hex, args, mapped);
    } catch (error) {
      if (!isResourceFailure(error)) throw error;
      instance = null; /* start from a fresh module next time */
      return outOfMemory(mapped);
    }
  }

  return {
    /* Resolves to { status, image, stdout, stderr }, as vorlaxe_convert_buffer. */
    convert: (hex, args) => call(hex, args, false),
    /* Resolves to { result, map }: map.ranges holds first, last, kind, line
       per range (kind 0 data, 1 overlap, 2 skipped record). */
    convertMapped: (hex, args) => call(hex, args, true),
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
